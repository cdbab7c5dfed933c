# The device scan of one model over 8 ports and 128 device IDs with one device present: queries
# made by the search against one per port and ID, and the time on the virtual ports.
mizar_bench(surface_scan mizar_hardware mizar_midiengine mizar_platform_midi mizar_app_platform mizar_audio_mixer
            mizar_testsupport)
mizar_path_definitions(bench_surface_scan
  "SURFACE_BENCH_ROOT=${CMAKE_BINARY_DIR}/tests/hardware_surface/modroot/scan")
add_dependencies(bench_surface_scan surface_tm_scan)
