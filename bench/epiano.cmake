# The electric piano's keys per 128-frame block against the real-time deadline, beside FluidSynth
# playing the same notes, and the tone section per sample beside sox's bass, equalizer and treble.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIZAR_EPIANO_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
mizar_bench(epiano mizar_plugins_instrumentdsp mizar_plugins_effectdsp mizar_plugins_framework
            mizar_platform_core PkgConfig::MIZAR_EPIANO_FLUIDSYNTH)
