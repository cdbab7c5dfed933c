mizar_fuzz(ds2416_pst ${CMAKE_CURRENT_LIST_DIR}/ds2416_pst_fuzz.cpp mizar_hardware)
