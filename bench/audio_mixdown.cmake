mizar_bench(audio_mixdown mizar_audio_engine_playback mizar_audio_engine mizar_audio_files mizar_song mizar_song_file
            mizar_midifunctions mizar_environment mizar_platform_audio mizar_app_platform mizar_platform_core
            mizar_testsupport)
