mizar_bench(vst_hosting mizar_audio_mixer_vst mizar_audio_engine)
mizar_path_definitions(bench_vst_hosting
  "VST_BENCH_PLUGIN=${CMAKE_BINARY_DIR}/tests/audio_mixer_vst/plugins/top/Plain.so")
if(TARGET mizar_vsttest_Plain)
  add_dependencies(bench_vst_hosting mizar_vsttest_Plain)
endif()
