mizar_fuzz(sampler_chunk ${CMAKE_CURRENT_LIST_DIR}/sampler_chunk_fuzz.cpp mizar_sampler_plugin)
