mizar_bench(dxhost_process mizar_dxhost mizar_platform_store mizar_testsupport)
if(TARGET mizar_dxtest_filters)
  add_dependencies(bench_dxhost_process mizar_dxtest_filters mizar_miz_ds)
endif()
mizar_path_definitions(bench_dxhost_process
  "DXTEST_FILTERS=${CMAKE_BINARY_DIR}/tests/dxhost/filters/dxtest_filters.so"
  "DXTEST_MIZ_DS=${CMAKE_BINARY_DIR}/dsfilters/miz_ds.ax")
