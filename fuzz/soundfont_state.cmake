mizar_fuzz(soundfont_state ${CMAKE_CURRENT_LIST_DIR}/soundfont_state_fuzz.cpp mizar_app_platform)
# The stand-in SoundFont library beside the target, where the link looks for it.
mizar_sfman32_standin(fuzz_soundfont_state_standin ${CMAKE_BINARY_DIR}/fuzz)
add_dependencies(fuzz_soundfont_state fuzz_soundfont_state_standin)
