find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(audio_render mizar_audio_files Qt6::Gui)
