find_package(PkgConfig REQUIRED)
pkg_check_modules(MIZAR_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
pkg_check_modules(MIZAR_SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
mizar_bench(sampler_render mizar_sampler_plugin PkgConfig::MIZAR_FLUIDSYNTH PkgConfig::MIZAR_SAMPLERATE)
# The streamed case loads the stand-in sample-memory manager.
mizar_path_definitions(bench_sampler_render "MIZAR_VSM_MODULE=$<TARGET_FILE:vsm_manager>")
add_dependencies(bench_sampler_render vsm_manager)
