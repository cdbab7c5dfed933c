# VJ1 in 128-frame blocks with the "Ens" chorus against the 2.90 ms deadline, beside FluidSynth
# playing the same monophonic line (General MIDI SoundFont, program 39), and its push of all
# parameters per block while one moves.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIZAR_VJ1_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
mizar_bench(vj1 mizar_plugins_instruments mizar_plugins_framework mizar_platform_core
            PkgConfig::MIZAR_VJ1_FLUIDSYNTH)
