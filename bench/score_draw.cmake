find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(score_draw mizar_score_draw mizar_score_layout mizar_score_fontdata mizar_viewengine mizar_environment mizar_song Qt6::Gui)
