find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(channel_strips mizar_audio_mixer_windows mizar_viewengine mizar_audio_mixer mizar_song mizar_environment
            Qt6::Gui)
