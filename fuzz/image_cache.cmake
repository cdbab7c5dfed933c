mizar_fuzz(image_cache ${CMAKE_CURRENT_LIST_DIR}/image_cache_fuzz.cpp mizar_graphics)
