mizar_bench(plugins_vocoder_effects mizar_plugins_effects_host mizar_platform_core)
# The drag step counts the flush's allocations where the tests' counter is built.
if(TARGET mizar_test_alloc_counter)
  target_link_libraries(bench_plugins_vocoder_effects PRIVATE mizar_test_alloc_counter)
  target_compile_definitions(bench_plugins_vocoder_effects PRIVATE MIZAR_BENCH_COUNT_ALLOCATIONS)
endif()
