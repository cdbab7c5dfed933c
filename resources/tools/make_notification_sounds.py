#!/usr/bin/env python3
# Writes the two notification sounds (WAVE resources 128 and 129): short 16-bit mono tones.
import math, struct, sys

def wav(path, parts, rate=22050):
    samples = []
    for freq, ms in parts:
        n = int(rate * ms / 1000)
        for i in range(n):
            env = min(1.0, i / (rate * 0.004), (n - i) / (rate * 0.012))
            samples.append(int(0.35 * 32767 * env * math.sin(2 * math.pi * freq * i / rate)))
    data = b''.join(struct.pack('<h', s) for s in samples)
    header = (b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVE' + b'fmt ' +
              struct.pack('<IHHIIHH', 16, 1, 1, rate, rate * 2, 2, 16) + b'data' + struct.pack('<I', len(data)))
    open(path, 'wb').write(header + data)

folder = sys.argv[1] if len(sys.argv) > 1 else 'resources/raw/WAVE'
wav(folder + '/128.wav', [(880, 70)])
wav(folder + '/129.wav', [(660, 60), (990, 90)])
