mizar_fuzz(wave_riff ${CMAKE_CURRENT_LIST_DIR}/wave_riff_fuzz.cpp mizar_audio_files)
