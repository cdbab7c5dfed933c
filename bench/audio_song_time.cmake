mizar_bench(audio_song_time mizar_audio_engine_playback mizar_audio_engine mizar_audio_files mizar_song
            mizar_song_file mizar_environment mizar_app_platform mizar_platform_core)
