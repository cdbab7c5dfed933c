mizar_fuzz(bitmap_file ${CMAKE_CURRENT_LIST_DIR}/bitmap_file_fuzz.cpp mizar_app_platform)
