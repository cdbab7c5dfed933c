mizar_fuzz(audio_header ${CMAKE_CURRENT_LIST_DIR}/audio_header_fuzz.cpp mizar_audio_files)
