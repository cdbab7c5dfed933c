mizar_fuzz(song_reader ${CMAKE_CURRENT_LIST_DIR}/song_reader_fuzz.cpp mizar_song_file mizar_song mizar_environment)
