# The "VJ2" panel: its build (about 180 controls) and full repaint against a 60 Hz frame beside
# QPainter drawing the same images, and one vector display update after a point insert.
find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(plugins_vj2_panel mizar_plugins_instruments mizar_plugins_instruments_host Qt6::Gui)
