#pragma once
// A timing context for block tests and a guard that puts a DSP code path in force for one test.
#include "plugins/framework/dsp_algorithm.h"
#include "plugins/framework/dsp_path.h"

namespace mizar::plugins::test {

inline DspAlgorithm MakeDspEngine(float rate = 44100.0f, int32_t frames = 64, int32_t control_block = 16,
                                  int32_t max_frames = 1024) {
    DspAlgorithm e(max_frames);
    DspAlgorithmSetSampleRate(e, rate);
    DspAlgorithmSetControlBlock(e, control_block);
    e.pieceFrames = frames;
    return e;
}

class ScopedDspPath {
public:
    explicit ScopedDspPath(int32_t path) { DspPathForceForTesting(path); }
    ~ScopedDspPath() { DspPathRestoreForTesting(); }
    ScopedDspPath(const ScopedDspPath&) = delete;
    ScopedDspPath& operator=(const ScopedDspPath&) = delete;
};

} // namespace mizar::plugins::test
