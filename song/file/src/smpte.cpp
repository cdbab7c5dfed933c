// SMPTE splitting of times in bits (eightieths of a frame), with drop-frame counting.
#include "song/file/smpte.h"

namespace mizar::midi {

namespace {
constexpr int32_t kBitsPerFrame = 80;
constexpr int64_t kDropFramesPerMinute = 30 * 60 - 2;
constexpr int64_t kDropFramesPer10Minutes = 10 * kDropFramesPerMinute + 2;
} // namespace

int32_t SmpteFramesPerSecond(int type) {
    switch (type) {
    case 0:
        return 24;
    case 1:
        return 25;
    default:
        return 30;
    }
}

bool SmpteIsDropFrame(int type) {
    return type == 2 || type == 4;
}

void PositionToSmpte(uint32_t time, int type, SmpteTime* out) {
    const int64_t fps = SmpteFramesPerSecond(type);
    int64_t frames = time / kBitsPerFrame;
    out->bits = int32_t(time % kBitsPerFrame);
    if (SmpteIsDropFrame(type)) {
        // Frame numbers as the time code shows them: two more for every minute not a multiple of ten.
        int64_t tens = frames / kDropFramesPer10Minutes, rest = frames % kDropFramesPer10Minutes;
        frames += 18 * tens + (rest >= 2 ? 2 * ((rest - 2) / kDropFramesPerMinute) : 0);
    }
    out->frames = int32_t(frames % fps);
    int64_t seconds = frames / fps;
    out->seconds = int32_t(seconds % 60);
    out->minutes = int32_t(seconds / 60 % 60);
    out->hours = int32_t(seconds / 3600);
}

int64_t SmpteToTime(const SmpteTime& t, int type) {
    const int64_t fps = SmpteFramesPerSecond(type);
    int64_t minutes = int64_t(t.hours) * 60 + t.minutes;
    int64_t frames = (minutes * 60 + t.seconds) * fps + t.frames;
    if (SmpteIsDropFrame(type)) frames -= 2 * (minutes - minutes / 10);
    return frames * kBitsPerFrame + t.bits;
}

} // namespace mizar::midi
