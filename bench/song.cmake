mizar_bench(song mizar_song)
