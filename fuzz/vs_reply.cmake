mizar_fuzz(vs_reply ${CMAKE_CURRENT_LIST_DIR}/vs_reply_fuzz.cpp mizar_hardware mizar_app_platform mizar_song)
