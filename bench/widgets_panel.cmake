find_package(Qt6 REQUIRED COMPONENTS Gui Widgets)
mizar_bench(widgets_panel mizar_widgets_core Qt6::Gui Qt6::Widgets)
