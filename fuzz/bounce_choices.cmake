mizar_fuzz(bounce_choices ${CMAKE_CURRENT_LIST_DIR}/bounce_choices_fuzz.cpp mizar_audio_engine_playback
           mizar_midifunctions mizar_audio_engine mizar_app_platform)
