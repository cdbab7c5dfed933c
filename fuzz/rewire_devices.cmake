mizar_fuzz(rewire_devices ${CMAKE_CURRENT_LIST_DIR}/rewire_devices_fuzz.cpp mizar_audio_engine)
