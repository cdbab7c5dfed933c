# The tonewheel organ per 128-frame block with all 91 wheels sounding against the real-time
# deadline, per wheel, silent, and beside FluidSynth's organ on the same chord.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIZAR_ORGAN_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
mizar_bench(organ mizar_plugins_instrumentdsp mizar_plugins_effectdsp mizar_plugins_framework
            mizar_platform_core PkgConfig::MIZAR_ORGAN_FLUIDSYNTH)
