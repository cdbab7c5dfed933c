# The "KVQ36 2" and "VJ1" panels: their builds (184 slots; five rendered faces) and full repaints
# against a 60 Hz frame beside QPainter drawing the same images, and one refresh of the sampler
# panel's matrix rows.
find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(plugins_synth_panels mizar_plugins_instruments mizar_plugins_instruments_host Qt6::Gui)
mizar_path_definitions(bench_plugins_synth_panels "MIZAR_IMAGE_KEYS_DIR=${PROJECT_SOURCE_DIR}/imagelib/keys/")
