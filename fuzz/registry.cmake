mizar_fuzz(registry ${CMAKE_CURRENT_LIST_DIR}/registry_fuzz.cpp mizar_platform_store)
