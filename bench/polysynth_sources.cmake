# The synth's sound sources in ns per sample per voice, one lane and four, beside sox's synth.
mizar_bench(polysynth_sources mizar_plugins_instrumentdsp mizar_plugins_framework mizar_platform_core)
