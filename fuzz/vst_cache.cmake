mizar_fuzz(vst_cache ${CMAKE_CURRENT_LIST_DIR}/vst_cache_fuzz.cpp mizar_audio_mixer_vst)
