find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(widgets_panels mizar_plugins_framework_panel mizar_widgets_controls Qt6::Gui)
