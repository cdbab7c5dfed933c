find_package(Qt6 REQUIRED COMPONENTS Gui)
find_package(Freetype REQUIRED)
mizar_bench(graphics_paths mizar_graphics Qt6::Gui Freetype::Freetype)
