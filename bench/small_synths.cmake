# "VJ E", "VJ M" and "VJ P" at their full voice counts on the instrument test host, beside
# FluidSynth's General MIDI programs; VJ P's recompute under automation.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIZAR_SMALLSYNTH_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
mizar_bench(small_synths mizar_plugins_instruments mizar_plugins_instruments_host
            PkgConfig::MIZAR_SMALLSYNTH_FLUIDSYNTH)
