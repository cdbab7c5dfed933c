# The vocoder's blocks per 128-frame block against the real-time deadline: the 20-band analysis
# bank, two synthesis banks and the pitch tracker, per band and four bands at a time, also on
# silence after a loud passage.
mizar_bench(vocoder mizar_plugins_instrumentdsp mizar_plugins_framework mizar_platform_core)
