mizar_fuzz(rtf_reader ${CMAKE_CURRENT_LIST_DIR}/rtf_reader_fuzz.cpp mizar_viewengine)
