# MUR61 through its engine: 88 keys of model 0 with the effect chain per 128-frame block beside
# FluidSynth's piano on the same notes, the idle engine after the tails, and the model rule per push.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIZAR_EPIANO_ENGINE_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
mizar_bench(epiano_engine mizar_plugins_instruments_frontends mizar_plugins_instrumentdsp mizar_plugins_framework
            mizar_platform_core PkgConfig::MIZAR_EPIANO_ENGINE_FLUIDSYNTH)
