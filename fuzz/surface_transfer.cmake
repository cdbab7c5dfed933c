# The surface transfer readers: serialized element records read back (the clipboard and files
# hand them over), and MIDI identity replies as the device scan reads them.
foreach(name surface_records surface_identity)
  mizar_fuzz(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzz.cpp mizar_hardware mizar_midiengine mizar_app_platform
             mizar_audio_mixer)
endforeach()
