# TOK9 and MUR61 through their front-ends (block entry, flush, engine, gain stage) per 128-frame
# block against the deadline beside FluidSynth's organ and piano, and the organ's chunk read.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIZAR_FRONTENDS_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
mizar_bench(instrument_frontends mizar_plugins_instruments_frontends mizar_plugins_instrumentdsp
            mizar_plugins_framework mizar_platform_core PkgConfig::MIZAR_FRONTENDS_FLUIDSYNTH)
