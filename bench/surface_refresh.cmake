# The surface refresh queue: queueing and merging neighbouring ranges (allocations counted), and a
# refresh run over 8 device windows of 1,000 elements against the 30 ms update cycle.
mizar_bench(surface_refresh mizar_hardware mizar_midiengine mizar_app_platform mizar_testsupport
            mizar_test_alloc_counter)
mizar_path_definitions(bench_surface_refresh
  "SURFACE_BENCH_ROOT=${CMAKE_BINARY_DIR}/tests/hardware_surface/modroot/files")
add_dependencies(bench_surface_refresh surface_tm_files)
