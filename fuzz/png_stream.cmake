mizar_fuzz(png_stream ${CMAKE_CURRENT_LIST_DIR}/png_stream_fuzz.cpp mizar_graphics)
