find_library(MIZAR_SNDFILE_LIBRARY sndfile REQUIRED)
mizar_bench(sampler mizar_sampler mizar_testsupport ${MIZAR_SNDFILE_LIBRARY})
