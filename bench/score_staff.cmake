find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(score_staff mizar_score_window mizar_score_layout mizar_viewengine mizar_environment mizar_song Qt6::Gui)
