# The drum voice "PochKobold" in 128-frame blocks against the real-time deadline, beside FluidSynth
# playing the same pattern on its drum channel; its MIDI intake and flush per event.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIZAR_DRUM_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
mizar_bench(drum_voice mizar_plugins_instruments_frontends mizar_test_alloc_counter PkgConfig::MIZAR_DRUM_FLUIDSYNTH)
