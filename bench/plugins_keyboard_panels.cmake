# The "TOK9" and "RAK5" panels: one lid frame and one fold frame (snapshot composition and window
# resize) against a 60 Hz frame, and the organ's 22 preview redraws after a settings load, beside
# QPainter drawing the same images.
find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(plugins_keyboard_panels mizar_plugins_instruments mizar_plugins_instruments_host Qt6::Gui)
