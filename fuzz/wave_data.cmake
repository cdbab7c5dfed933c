mizar_fuzz(wave_data ${CMAKE_CURRENT_LIST_DIR}/wave_data_fuzz.cpp mizar_platform_audio)
