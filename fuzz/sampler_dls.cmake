mizar_fuzz(sampler_dls ${CMAKE_CURRENT_LIST_DIR}/sampler_dls_fuzz.cpp mizar_sampler_convert)
