find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(graphics_lines mizar_graphics Qt6::Gui)
