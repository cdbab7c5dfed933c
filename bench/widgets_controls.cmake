find_package(Qt6 REQUIRED COMPONENTS Gui Widgets)
mizar_bench(widgets_controls mizar_widgets_core mizar_graphics_builtin Qt6::Gui Qt6::Widgets)
