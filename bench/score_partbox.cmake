find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(score_partbox mizar_score_window mizar_score_layout mizar_score_fontdata mizar_viewengine mizar_song Qt6::Gui)
