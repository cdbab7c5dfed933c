find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(widgets_synth_controls mizar_widgets_instruments Qt6::Gui)
