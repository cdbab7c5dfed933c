find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(graphics_ports mizar_graphics mizar_graphics_builtin Qt6::Gui)
