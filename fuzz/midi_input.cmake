mizar_fuzz(midi_input ${CMAKE_CURRENT_LIST_DIR}/midi_input_fuzz.cpp mizar_midiengine mizar_environment mizar_song)
