# The vocoder's blocks per 128-frame block against the real-time deadline: the 20-band analysis
# bank, two synthesis banks and the pitch tracker, per band and four bands at a time; the 16-note
# carrier synth beside FluidSynth on the same notes; each also on silence after a loud passage.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIZAR_VOCODER_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
mizar_bench(vocoder mizar_plugins_instrumentdsp mizar_plugins_framework mizar_platform_core
            PkgConfig::MIZAR_VOCODER_FLUIDSYNTH)
