# The clavinet-type strings per 128-frame block against the real-time deadline, with and without
# tap glides, with the tuning error across the keyboard, beside FluidSynth on the same notes.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIZAR_CLAVINET_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
mizar_bench(clavinet mizar_plugins_instrumentdsp mizar_plugins_framework mizar_platform_core
            PkgConfig::MIZAR_CLAVINET_FLUIDSYNTH)
