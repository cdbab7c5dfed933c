#pragma once
// The audio quantize's time correction rendered by splicing: every slice of the move list is
// brought to its target by one splice in the segment before it (frames inserted or removed where
// the material repeats best, with a short crossfade); the result goes to the clipboard files and is
// pasted back over the selection, so the selection keeps its length and Undo restores it. The
// source is read as 16-bit frames of one channel; a stereo file's second channel is rendered with
// the same slices. GUI thread only.
#include <cstdint>
#include <vector>

#include "audio/files/audio_quantize.h"

namespace mizar::audio::files {

constexpr int32_t kSpliceRenderFrames = 60000;
constexpr int32_t kSliceLead = 900;       // a slice's segment ends this many frames before it
constexpr int32_t kSpliceCrossfade = 200; // frames
constexpr int32_t kSpliceSearch = 80;     // frames either side of the exact splice
constexpr int32_t kSpliceWindow = 300;    // frames compared by the splice search

// The render's flags.
namespace splice_stop {
constexpr uint8_t kReadEnd = 1, kWriteEnd = 2, kTooLong = 4;
}

struct SpliceRenderState {
    uint8_t* entry = nullptr;
    int32_t start = 0, length = 0, channel = 1;
    std::vector<int16_t> buffer;
    std::vector<uint32_t> results; // the splice search's scores
    int32_t capacity = 0;
    uint8_t errorFlags = 0, stopFlags = 0;
};
SpliceRenderState& SpliceRenderOf();

// The command on the sample editor: renders the quantize state's moves over the selection and
// pastes them back. The paste's result (1 pasted) becomes the quantize state's processed flag;
// 0 when nothing was rendered.
int32_t RenderTimeCorrection();
// One channel through the moves (source frames ascending, a negative source ends them): 1, or 0
// when the buffer could not be had.
int32_t RenderTimeCorrectionChannel(uint8_t* entry, const std::vector<QuantizeMove>& moves, int32_t start,
                                    int32_t length, int32_t channel);

bool SpliceRenderBegin(uint8_t* entry, int32_t start, int32_t length, int32_t channel);
void SpliceRenderEnd();
// Positions are frames from the selection start; the source is the file, the destination the
// clipboard file.
int32_t SpliceRenderCopy(int32_t source, int32_t dest, int32_t count);
int32_t SpliceRenderRead(int16_t* buffer, int32_t position, int32_t count);
int32_t SpliceRenderWrite(const int16_t* buffer, int32_t position, int32_t count);
int32_t SpliceRenderSegment(int32_t source, int32_t dest, int32_t length, int32_t delta, int32_t crossfade,
                            int32_t search);

} // namespace mizar::audio::files
