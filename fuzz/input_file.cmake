mizar_fuzz(input_file ${CMAKE_CURRENT_LIST_DIR}/input_file_fuzz.cpp mizar_midiengine mizar_midifunctions)
