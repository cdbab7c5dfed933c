mizar_fuzz(surface_control ${CMAKE_CURRENT_LIST_DIR}/surface_control_fuzz.cpp mizar_hardware mizar_midiengine
           mizar_app_platform mizar_audio_mixer)
# The program's own surface module, in a module folder of its own.
add_library(fuzz_surface_control_module MODULE ${PROJECT_SOURCE_DIR}/surfacemodule/src/mizar_control.cpp
  ${PROJECT_SOURCE_DIR}/surfacemodule/src/control_display.cpp ${PROJECT_SOURCE_DIR}/surfacemodule/src/control_dispatch.cpp
  ${PROJECT_SOURCE_DIR}/surfacemodule/src/control_connect.cpp)
set_target_properties(fuzz_surface_control_module PROPERTIES PREFIX "" OUTPUT_NAME "Mizar Control"
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz/surface_control/Control Surface Plug-ins 5.5.1"
  CXX_VISIBILITY_PRESET hidden)
target_include_directories(fuzz_surface_control_module PRIVATE ${PROJECT_SOURCE_DIR}/hardware/include)
mizar_path_definitions(fuzz_surface_control
  "SURFACE_CONTROL_FUZZ_ROOT=${CMAKE_BINARY_DIR}/fuzz/surface_control")
add_dependencies(fuzz_surface_control fuzz_surface_control_module)
