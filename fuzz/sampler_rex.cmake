mizar_fuzz(sampler_rex ${CMAKE_CURRENT_LIST_DIR}/sampler_rex_fuzz.cpp mizar_sampler_convert)
# The test loop library, beside the fuzz target where the loader looks first.
add_library(fuzz_sampler_rex_library MODULE ${PROJECT_SOURCE_DIR}/tests/sampler_convert/rex/fake_rex_library.cpp)
target_include_directories(fuzz_sampler_rex_library PRIVATE ${PROJECT_SOURCE_DIR}/platform/vendor/rex/include)
set_target_properties(fuzz_sampler_rex_library PROPERTIES PREFIX "" OUTPUT_NAME "REX Shared Library"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  UNITY_BUILD OFF)
add_dependencies(fuzz_sampler_rex fuzz_sampler_rex_library)
