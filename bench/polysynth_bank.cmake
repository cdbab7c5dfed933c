# The poly-synth voice bank per 128-frame block with 1, 4, 8 and 32 voices against the real-time
# deadline, scalar and four-lane, the router's rewiring alone, a release tail, and FluidSynth.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIZAR_POLYSYNTH_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
mizar_bench(polysynth_bank mizar_plugins_instrumentdsp mizar_plugins_framework mizar_platform_core
            PkgConfig::MIZAR_POLYSYNTH_FLUIDSYNTH)
