mizar_fuzz(surface_match ${CMAKE_CURRENT_LIST_DIR}/surface_match_fuzz.cpp mizar_hardware mizar_midiengine mizar_app_platform
           mizar_audio_mixer)
# The module whose dispatcher hands out the records: the assignment tests' module.
add_library(fuzz_surface_dispatch_module MODULE ${PROJECT_SOURCE_DIR}/tests/hardware_surface/modules/dispatch_module.cpp)
set_target_properties(fuzz_surface_dispatch_module PROPERTIES PREFIX "" OUTPUT_NAME "Dispatch Surface"
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz/surface_match/Control Surface Plug-ins 5.5.1"
  CXX_VISIBILITY_PRESET hidden)
target_include_directories(fuzz_surface_dispatch_module PRIVATE ${PROJECT_SOURCE_DIR}/hardware/include)
mizar_path_definitions(fuzz_surface_match "SURFACE_MATCH_FUZZ_ROOT=${CMAKE_BINARY_DIR}/fuzz/surface_match")
add_dependencies(fuzz_surface_match fuzz_surface_dispatch_module)
