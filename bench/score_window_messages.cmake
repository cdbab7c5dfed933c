find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(score_window_messages mizar_score_draw mizar_score_fontdata mizar_editors mizar_app mizar_midifunctions Qt6::Gui)
