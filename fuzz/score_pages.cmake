mizar_fuzz(score_pages ${CMAKE_CURRENT_LIST_DIR}/score_pages_fuzz.cpp mizar_score_page mizar_score_layout mizar_song)
