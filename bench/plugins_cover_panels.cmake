# The "MUR61" cover animation (one drawing step: two 600 x 369 compositions and the draw into the
# panel window) against the 10 ms heartbeat, and one "ZORV 14 PolySynth" band display update, each
# beside QPainter composing the same images.
find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(plugins_cover_panels mizar_plugins_instruments mizar_plugins_instruments_host Qt6::Gui)
mizar_path_definitions(bench_plugins_cover_panels "MIZAR_IMAGE_KEYS_DIR=${PROJECT_SOURCE_DIR}/imagelib/keys/")
