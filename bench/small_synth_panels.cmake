# The "VJ P", "VJ E" and "VJ M" panels: their builds and full repaints against a 60 Hz frame beside
# QPainter drawing the same images.
find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(small_synth_panels mizar_plugins_instruments mizar_plugins_instruments_host Qt6::Gui)
mizar_path_definitions(bench_small_synth_panels "MIZAR_IMAGE_KEYS_DIR=${PROJECT_SOURCE_DIR}/imagelib/keys/")
