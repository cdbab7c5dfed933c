# The polyphonic synthesizer "VJ2": 32 voices with all four effects in 128-frame blocks against the
# real-time deadline, beside FluidSynth playing the same 32 notes; the idle engine once its tail ran
# out; the "All" randomizer per push.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIZAR_VJ2_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
mizar_bench(polysynth_engine mizar_plugins_instruments_frontends mizar_test_alloc_counter PkgConfig::MIZAR_VJ2_FLUIDSYNTH)
