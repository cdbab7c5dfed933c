find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(graphics_images mizar_graphics Qt6::Gui)
