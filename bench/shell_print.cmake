find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(shell_print mizar_app mizar_viewengine mizar_score Qt6::Gui)
