# The surface file readers: the preferences file, chunk files in any byte order, and the import
# feed of MIDI tracks and SysEx files. The module the devices bind to is the surface fuzz module.
foreach(name surface_prefs surface_chunks surface_import)
  mizar_fuzz(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzz.cpp mizar_hardware mizar_midiengine mizar_app_platform
             mizar_audio_mixer)
  mizar_path_definitions(fuzz_${name} "SURFACE_FUZZ_ROOT=${CMAKE_BINARY_DIR}/fuzz/surface")
  add_dependencies(fuzz_${name} fuzz_surface_module)
endforeach()
