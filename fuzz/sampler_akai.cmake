mizar_fuzz(sampler_akai ${CMAKE_CURRENT_LIST_DIR}/sampler_akai_fuzz.cpp mizar_sampler_convert)
