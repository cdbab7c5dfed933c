# TOK9 through its engine per 128-frame block against the real-time deadline: full registration
# on three manuals with leakage and the rotary cabinet beside FluidSynth's organ on the same notes,
# a thousand pitch bends a second, and blocks split at every event.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIZAR_ORGAN_ENGINE_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
mizar_bench(organ_engine mizar_plugins_instruments_frontends mizar_plugins_instrumentdsp mizar_plugins_framework
            mizar_platform_core PkgConfig::MIZAR_ORGAN_ENGINE_FLUIDSYNTH)
