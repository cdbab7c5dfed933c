mizar_bench(play_capture mizar_midiengine mizar_midifunctions mizar_environment mizar_song mizar_song_file
            mizar_platform_midi mizar_testsupport)
