find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(graphics_lighting mizar_graphics Qt6::Gui)
