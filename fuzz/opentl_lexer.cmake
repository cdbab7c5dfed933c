mizar_fuzz(opentl_lexer ${CMAKE_CURRENT_LIST_DIR}/opentl_lexer_fuzz.cpp mizar_interchange)
