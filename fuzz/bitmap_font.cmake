mizar_fuzz(bitmap_font ${CMAKE_CURRENT_LIST_DIR}/bitmap_font_fuzz.cpp mizar_graphics)
