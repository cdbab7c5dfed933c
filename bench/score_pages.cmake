find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(score_pages mizar_score_page mizar_app mizar_editors mizar_score_fontdata mizar_environment mizar_song Qt6::Gui)
