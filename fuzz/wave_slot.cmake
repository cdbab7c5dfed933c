mizar_fuzz(wave_slot ${CMAKE_CURRENT_LIST_DIR}/wave_slot_fuzz.cpp mizar_audio_files)
