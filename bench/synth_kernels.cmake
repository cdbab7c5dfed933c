# The vocoder, formant filter bank, vocoder synth engine and small synth per sample against the
# real-time deadline, beside sox rendering 16 sawtooth tones through its low-pass.
mizar_bench(synth_kernels mizar_plugins_effectdsp_vocoder mizar_plugins_effectdsp mizar_plugins_instrumentdsp
            mizar_plugins_framework mizar_platform_core)
