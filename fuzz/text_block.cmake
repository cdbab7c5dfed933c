mizar_fuzz(text_block ${CMAKE_CURRENT_LIST_DIR}/text_block_fuzz.cpp mizar_app_platform)
