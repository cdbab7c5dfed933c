mizar_fuzz(vs_sysex ${CMAKE_CURRENT_LIST_DIR}/vs_sysex_fuzz.cpp mizar_hardware mizar_midiengine mizar_app_platform)
