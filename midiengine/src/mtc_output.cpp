// MIDI time code output.
#include "midiengine/mtc_output.h"

#include "engine_state.h"
#include "midiengine/job_queue.h"
#include "midiengine/routing.h"
#include "midiengine/smpte.h"

namespace mizar::midi {

MtcOutputState& MtcOutput() {
    static MtcOutputState s;
    return s;
}

// Counts in displayed digits, so added frames carry into seconds, minutes and hours, and hour 24
// wraps to 0.
void SmpteTimeAdvance(MtcTime& t, int rate_type, int n) {
    const int fps = SmpteFramesPerSecond(rate_type);
    t.frames = int16_t(t.frames + n);
    while (t.frames >= fps) {
        t.frames = int16_t(t.frames - fps);
        if (++t.seconds < 60) continue;
        t.seconds = 0;
        ++t.minutes;
        // Drop-frame rates skip two frame labels at each new minute except every tenth: at 30
        // frames, 00:00:59:28 plus 2 gives 30, then 0, then 00:01:00:02.
        if (SmpteIsDropFrame(rate_type) && t.minutes % 10 != 0) t.frames = int16_t(t.frames + 2);
        if (t.minutes >= 60) {
            t.minutes = 0;
            if (++t.hours >= 24) t.hours = 0;
        }
    }
}

void MtcPrepare() {
    MtcOutputState& m = MtcOutput();
    song::SongArena* s = detail::EngineSong();
    if (!s || !(SongByte(s, songhdr::kSyncOptions) & kSyncOptionMtcOut)) {
        m.due.store(kMtcOff);
        return;
    }
    int type = SongByte(s, songhdr::kFrameRate);
    if (type > 5) type = 1;
    // Types 4 and 5 fold onto 2 and 3, so the code fits the two bits it gets in the last piece.
    m.rate_code = uint8_t(type > 3 ? type - 2 : type);
    int32_t now = detail::Engine().clock.smpte_now.load();
    // Rounds down to a multiple of 160, which is eight pieces of 20, and adds two such spans: 1000
    // becomes 960 + 320 = 1280. The next line does the same below zero, where % leaves a negative
    // remainder: -50 becomes -160 + 320 = 160.
    int64_t due = int64_t(now) - int64_t(now) % 160 + 320;
    if (now < 0) due = int64_t(now) - ((int64_t(now) % 160) + 160) % 160 + 320;
    if (due < 0) due = 0;
    m.due.store(int32_t(due));
    int64_t at = due + m.offset.load();
    SmpteTime t;
    PositionToSmpte(uint32_t(at < 0 ? 0 : at), m.rate_code, &t);
    m.time.hours = int16_t(t.hours >= 24 ? 0 : t.hours);
    m.time.minutes = int16_t(t.minutes);
    m.time.seconds = int16_t(t.seconds);
    m.time.frames = int16_t(t.frames);
    m.piece = 0;
}

void MtcSendQuarterFrame() {
    MtcOutputState& m = MtcOutput();
    song::SongArena* s = detail::EngineSong();
    if (!s) return;
    ScheduledJobsDirectOn();
    m.due.fetch_add(20);
    const MtcTime& t = m.time;
    uint8_t data = 0;
    // The high nibble is the piece number, the low nibble half of a time field, low half first: 29
    // frames (0x1D) go out as 0x0D and 0x11.
    switch (m.piece) {
    case 0:
        data = uint8_t(t.frames & 15);
        break;
    case 1:
        data = uint8_t(0x10 | (t.frames >> 4 & 15));
        break;
    case 2:
        data = uint8_t(0x20 | (t.seconds & 15));
        break;
    case 3:
        data = uint8_t(0x30 | (t.seconds >> 4 & 15));
        break;
    case 4:
        data = uint8_t(0x40 | (t.minutes & 15));
        break;
    case 5:
        data = uint8_t(0x50 | (t.minutes >> 4 & 15));
        break;
    case 6:
        data = uint8_t(0x60 | (t.hours & 15));
        break;
    default:
        data = uint8_t(0x70 | (m.rate_code * 2) | (t.hours >> 4 & 1));
        break;
    }
    // The time must stay fixed while its eight pieces go out; a full set spans two frames.
    if (++m.piece == 8) {
        m.piece = 0;
        SmpteTimeAdvance(m.time, m.rate_code, 2);
    }
    uint8_t unit[12] = {0xF1, 0, 0, 0, 0, data, 0xff, 0xff, 0xff, 0x7f, 0, 0};
    SendToPortDirect(unit, SongByte(s, kSongMtcPort));
    ++m.sent;
    ScheduledJobsDirectOff();
}

void MtcTickSend() {
    MtcOutputState& m = MtcOutput();
    int32_t due = m.due.load();
    if (due == kMtcOff) return;
    int32_t now = detail::Engine().clock.smpte_now.load();
    // A locate or a stall moved the count away from the pieces: start again from a boundary.
    if (int64_t(now) - due > 160 || int64_t(due) - now > 480) {
        MtcPrepare();
        return;
    }
    // A late tick catches up by at most eight pieces. The limit also ends the loop when there is
    // no song and due does not move.
    for (int i = 0; i < 8 && m.due.load() <= now; ++i)
        MtcSendQuarterFrame();
}

void MtcStop() {
    MtcOutput().due.store(kMtcOff);
}

} // namespace mizar::midi
