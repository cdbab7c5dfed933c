# RAK5 and the ZORV 14 PolySynth through their front-ends on the instrument test host, per
# 128-frame block against the real-time deadline, beside FluidSynth; a RAK5 model change.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIZAR_CLAVOC_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
mizar_bench(clavinet_vocoder_frontends mizar_plugins_instruments mizar_plugins_instruments_host
            PkgConfig::MIZAR_CLAVOC_FLUIDSYNTH)
