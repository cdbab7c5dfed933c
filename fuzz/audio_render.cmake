mizar_fuzz(audio_render ${CMAKE_CURRENT_LIST_DIR}/audio_render_fuzz.cpp mizar_audio_files)
