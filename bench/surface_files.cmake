# The surface preferences file written and read (8 devices, 8,000 assignments) against copying a
# file of its size, and the import feed of a MIDI file against midicsv reading it.
mizar_bench(surface_files mizar_hardware mizar_midiengine mizar_app_platform mizar_testsupport)
mizar_path_definitions(bench_surface_files
  "SURFACE_BENCH_ROOT=${CMAKE_BINARY_DIR}/tests/hardware_surface/modroot/files")
add_dependencies(bench_surface_files surface_tm_files surface_tm_generic)
