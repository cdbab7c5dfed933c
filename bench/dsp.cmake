# The shared DSP blocks in ns per sample, scalar against SSE2; FFTW is linked here only, as the
# reference for the 1024-point FFT.
mizar_bench(dsp mizar_plugins_framework mizar_plugins_instrumentdsp mizar_platform_core)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(MIZAR_FFTW3F QUIET IMPORTED_TARGET fftw3f)
endif()
if(MIZAR_FFTW3F_FOUND)
  target_link_libraries(bench_dsp PRIVATE PkgConfig::MIZAR_FFTW3F)
  target_compile_definitions(bench_dsp PRIVATE MIZAR_BENCH_FFTW=1)
endif()
