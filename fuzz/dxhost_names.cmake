mizar_fuzz(dxhost_names ${CMAKE_CURRENT_LIST_DIR}/dxhost_names_fuzz.cpp mizar_dxhost)
