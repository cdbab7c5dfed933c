find_package(Qt6 REQUIRED COMPONENTS Gui)
mizar_bench(sampler_editor mizar_sampler_windows mizar_viewengine mizar_sampler Qt6::Gui)
