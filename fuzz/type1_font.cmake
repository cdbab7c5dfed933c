mizar_fuzz(type1_font ${CMAKE_CURRENT_LIST_DIR}/type1_font_fuzz.cpp mizar_graphics)
