# The Install window's model list built and sorted over 2,000 offered models.
mizar_bench(surface_install mizar_hardware mizar_midiengine mizar_app_platform mizar_testsupport)
mizar_path_definitions(bench_surface_install
  "SURFACE_BENCH_ROOT=${CMAKE_BINARY_DIR}/tests/hardware_surface/modroot/files")
add_dependencies(bench_surface_install surface_tm_files surface_tm_generic)
