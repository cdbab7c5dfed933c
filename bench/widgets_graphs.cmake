find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(widgets_graphs mizar_widgets_controls Qt6::Gui)
