mizar_fuzz(io_labels ${CMAKE_CURRENT_LIST_DIR}/io_labels_fuzz.cpp mizar_audio_mixer mizar_song mizar_environment)
