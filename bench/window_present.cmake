find_package(Qt6 REQUIRED COMPONENTS Gui Widgets)
mizar_bench(window_present mizar_platform_gui Qt6::Gui Qt6::Widgets)
