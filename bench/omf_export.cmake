mizar_bench(omf_export mizar_interchange mizar_audio_engine mizar_audio_files mizar_audio_mixer_dither mizar_testsupport)
# The export runs against the test host, whose RE_MizarFun the library binds.
target_sources(bench_omf_export PRIVATE ${PROJECT_SOURCE_DIR}/tests/interchange/fake_host.cpp)
target_include_directories(bench_omf_export PRIVATE ${PROJECT_SOURCE_DIR}/tests/interchange)
set_target_properties(bench_omf_export PROPERTIES ENABLE_EXPORTS ON)
