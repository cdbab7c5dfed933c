mizar_fuzz(dialog_template ${CMAKE_CURRENT_LIST_DIR}/dialog_template_fuzz.cpp mizar_platform_gui)
