find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(plugins_multiband_panel mizar_plugins_effects Qt6::Gui)
