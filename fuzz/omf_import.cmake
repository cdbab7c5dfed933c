mizar_fuzz(omf_import ${CMAKE_CURRENT_LIST_DIR}/omf_import_fuzz.cpp mizar_interchange)
