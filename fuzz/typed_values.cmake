mizar_fuzz(typed_values ${CMAKE_CURRENT_LIST_DIR}/typed_values_fuzz.cpp mizar_audio_mixer)
