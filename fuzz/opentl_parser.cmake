mizar_fuzz(opentl_parser ${CMAKE_CURRENT_LIST_DIR}/opentl_parser_fuzz.cpp mizar_interchange)
