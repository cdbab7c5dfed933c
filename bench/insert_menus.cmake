mizar_bench(insert_menus mizar_audio_mixer_windows mizar_audio_mixer mizar_audio_engine mizar_song mizar_environment
            mizar_platform_gui)
