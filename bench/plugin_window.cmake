find_package(Qt6 REQUIRED COMPONENTS Gui Widgets)
mizar_bench(plugin_window mizar_audio_mixer_windows mizar_platform_gui Qt6::Gui Qt6::Widgets)
