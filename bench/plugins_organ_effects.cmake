mizar_bench(plugins_organ_effects mizar_plugins_effects_host mizar_platform_core)
# The block benchmarks count their allocations where the tests' counter is built.
if(TARGET mizar_test_alloc_counter)
  target_link_libraries(bench_plugins_organ_effects PRIVATE mizar_test_alloc_counter)
  target_compile_definitions(bench_plugins_organ_effects PRIVATE MIZAR_BENCH_COUNT_ALLOCATIONS)
endif()
