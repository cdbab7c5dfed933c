mizar_fuzz(surface_input ${CMAKE_CURRENT_LIST_DIR}/surface_input_fuzz.cpp mizar_hardware mizar_midiengine mizar_app_platform
           mizar_audio_mixer)
# The module the input goes to: the control-surface tests' module, in a module folder of its own.
add_library(fuzz_surface_module MODULE ${PROJECT_SOURCE_DIR}/tests/hardware_surface/modules/test_module.cpp)
set_target_properties(fuzz_surface_module PROPERTIES PREFIX "" OUTPUT_NAME "Fuzz Surface"
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz/surface/Control Surface Plug-ins 5.5.1"
  CXX_VISIBILITY_PRESET hidden)
target_include_directories(fuzz_surface_module PRIVATE ${PROJECT_SOURCE_DIR}/hardware/include)
mizar_path_definitions(fuzz_surface_input "SURFACE_FUZZ_ROOT=${CMAKE_BINARY_DIR}/fuzz/surface")
add_dependencies(fuzz_surface_input fuzz_surface_module)
