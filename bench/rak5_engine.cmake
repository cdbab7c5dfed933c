# RAK5 through its engine: 24 voices per 128-frame block on the four-lane and the generic path
# beside FluidSynth's clavinet on the same notes, and the idle engine after the tail.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIZAR_RAK5_ENGINE_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
mizar_bench(rak5_engine mizar_plugins_instruments_frontends mizar_plugins_instrumentdsp mizar_plugins_framework
            mizar_platform_core PkgConfig::MIZAR_RAK5_ENGINE_FLUIDSYNTH)
