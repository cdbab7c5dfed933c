# The synth voice's filter section and vector envelope, per sample and voice, beside sox's lowpass.
mizar_bench(polysynth_voice mizar_plugins_instrumentdsp mizar_plugins_framework mizar_platform_core)
