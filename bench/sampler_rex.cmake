mizar_bench(sampler_rex mizar_sampler_convert mizar_testsupport)
target_include_directories(bench_sampler_rex PRIVATE ${PROJECT_SOURCE_DIR}/tests/sampler_convert/rex)
# The test loop library beside the benchmark, where the loader looks first.
add_library(bench_sampler_rex_library MODULE ${PROJECT_SOURCE_DIR}/tests/sampler_convert/rex/fake_rex_library.cpp)
target_link_libraries(bench_sampler_rex_library PRIVATE mizar_warnings)
target_include_directories(bench_sampler_rex_library PRIVATE ${PROJECT_SOURCE_DIR}/platform/vendor/rex/include)
set_target_properties(bench_sampler_rex_library PROPERTIES PREFIX "" OUTPUT_NAME "REX Shared Library"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_dependencies(bench_sampler_rex bench_sampler_rex_library)
