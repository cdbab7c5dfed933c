/*
 * Supplies the layout, texts and edits behind a window that puts wave files on the 128 keys. The
 * layout, text and drag functions work purely on the values passed in, while the editing functions
 * change the slot records of the current song. An edit that leaves a file on a key changes the
 * record first and then hands it to WavePlayerAssignKey, whose error code decides what follows. A
 * slot counts as empty when the first byte of its path is zero.
 */
#include "audio/files/wave_player_window_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/platform/alert.h"
#include "audio/files/wave_slot.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

namespace mizar::audio {

namespace {
using platform::le32s;
using platform::put_le32;

constexpr const char* kNotes[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr const char* kRemoveAlert = "[1][Remove File |& ?][OK|Cancel]";

// Holds the one file-asking callback. It is null until SetWavePlayerFileAsk sets it, and
// WavePlayerAskWaveFile then answers as if nothing had been chosen.
WaveFileAsk& AskHook() {
    static WaveFileAsk ask = nullptr;
    return ask;
}

// The keys that share the record's file: key - below .. key + above.
void ClearShared(song::SongArena* s, int key, uint8_t* r) {
    // The spans are signed bytes, and a negative one counts as zero. They are read before the loop
    // because it clears them in the records it visits. Key 2 with 5 below and 1 above covers keys
    // 0 to 3.
    const int below = int8_t(r[waveslot::kBelow]), above = int8_t(r[waveslot::kAbove]);
    for (int k = std::max(0, key - std::max(below, 0)); k <= std::min(127, key + std::max(above, 0)); ++k) {
        WavePlayerAssignKey(k, nullptr, 0);
        if (uint8_t* other = WaveSlotOf(s, k)) {
            other[waveslot::kPath] = 0;
            other[waveslot::kBelow] = other[waveslot::kAbove] = 0;
        }
    }
}
} // namespace

WavePlayerWindowState& WavePlayerWindow() {
    static WavePlayerWindowState s;
    return s;
}

int32_t WavePlayerLeftWidth(uint32_t view) {
    return view & kWpViewKeyboard ? kWpLeftWidth + kWpKeyboardWidth : kWpLeftWidth;
}

std::vector<WpColumnBox> WavePlayerColumns(uint32_t view, int32_t cw, int32_t zoom) {
    std::vector<WpColumnBox> out;
    int32_t x = WavePlayerLeftWidth(view);
    // Each column starts where the previous one ended, so the order of the calls is the order on
    // screen. With cw 8, Tune is 48 pixels wide and Start begins 48 pixels after it.
    auto add = [&](WpColumn k, int32_t w, const char* h) {
        out.push_back({k, x, w, h});
        x += w;
    };
    if (view & kWpViewParameters) {
        add(WpColumn::Tune, 5 * cw + 8, "Tune");
        add(WpColumn::Start, 8 * cw + 8, "Start");
        add(WpColumn::Length, 8 * cw + 8, "Length");
    }
    if (view & kWpViewFileInfo) {
        add(WpColumn::Format, 12 * cw + 8, "Format");
        add(WpColumn::SampleRate, 11 * cw + 8, "Sample Rate");
        add(WpColumn::Size, 9 * cw + 8, "Size");
    }
    // The clamp keeps the divisor between 1 and 16, so the width runs from 1024 down to 64 pixels;
    // zoom 3 gives 256.
    if (view & kWpViewWave) add(WpColumn::Wave, 1024 / (std::clamp(zoom, 0, 15) + 1), "Wave Display");
    add(WpColumn::Trigger, 8 * cw + 8, "Trigger");
    return out;
}

int32_t WavePlayerRowHeight(int32_t line_height) {
    return std::max(14, line_height + 6);
}

int WavePlayerKeyAtRow(int32_t y, int32_t row_height) {
    if (y < 0 || row_height <= 0) return -1;
    // Row 0 shows key 127. With rows of 14 pixels, y 30 lies in row 2 and gives key 125, while y
    // 1792 would be row 128 and gives -1.
    const int key = 127 - y / row_height;
    return key >= 0 ? key : -1;
}

std::string WavePlayerNoteName(int key, int shift) {
    // Key 60 without a shift reads C3 and key 0 reads C-2. The key must not be negative, because
    // the remainder indexes the name table.
    return std::string(kNotes[key % 12]) + std::to_string(key / 12 - 2 + shift);
}

std::string WavePlayerRateText(int32_t rate) {
    char b[32];
    std::snprintf(b, sizeof b, "%5.1f kHz", double(rate) / 1000.0);
    return b;
}

std::string WavePlayerFormatText(int bytes_minus_1, int channels_minus_1) {
    return std::string(bytes_minus_1 ? "16bit" : " 8bit") + " " + (channels_minus_1 ? "Stereo" : " Mono");
}

std::string WavePlayerFileTitle(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A name that starts with its only dot is kept whole; "a.b.wav" loses just the last part and
    // becomes "a.b".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// The scale is samples per pixel and never falls below 256. A total of 1024000 in an item of 204
// gives 1024000 / 200 = 5120; start 51200 and length 102400 then give edges 10 and 30, a narrow
// item with handles of 5 pixels.
WaveDragGeometry WaveDragGeometryOf(int32_t total, int32_t item_width, int32_t start, int32_t length) {
    WaveDragGeometry g;
    const int32_t w = std::max(1, item_width - 4);
    g.scale = std::max(256, total / w);
    g.s = start / g.scale;
    g.e = int32_t((int64_t(start) + length) / g.scale);
    const int32_t real = g.e - g.s;
    g.narrow = real < 30;
    const int32_t width = std::max(real, 10);
    g.handle = width >= 30 ? 10 : width >= 10 ? (width - 10) / 2 : width / 2;
    g.handle = std::max(g.handle, 1);
    return g;
}

// The start marker is tested first and wins where the two overlap. In a narrow item the top third
// skips both markers, which leaves room to grab the range itself.
WaveDragZone WaveDragZoneAt(const WaveDragGeometry& g, int32_t x, int32_t y, int32_t h) {
    const bool markers = !g.narrow || y >= h / 3;
    if (markers && x >= g.s - 10 && x <= g.s + g.handle) return kWaveZoneStart;
    if (markers && x >= g.e - g.handle && x <= g.e + 10) return kWaveZoneEnd;
    if (x >= g.s && x <= std::max(g.e, g.s + 10)) return kWaveZoneRange;
    return kWaveZoneNone;
}

void WaveDragApply(WaveDragZone zone, int32_t dx, const WaveDragGeometry& g, int32_t total, int32_t start0,
                   int32_t length0, int32_t* start, int32_t* length) {
    const int64_t move = int64_t(dx) * g.scale;
    const int64_t end0 = int64_t(start0) + length0;
    int64_t s = start0, l = length0;
    switch (zone) {
    case kWaveZoneStart:
        // The end stays fixed and at least one pixel's worth of samples remains. With scale 256,
        // start 1000 and length 1000, a drag of 10 pixels stops at 1744 and leaves a length of
        // 256.
        s = std::clamp<int64_t>(start0 + move, 0, std::max<int64_t>(0, end0 - g.scale));
        l = end0 - s;
        break;
    case kWaveZoneEnd: {
        // The lower bound is held to total because std::clamp needs its low limit not to exceed
        // its high one, even when the start lies near the end of the file.
        const int64_t e = std::clamp<int64_t>(end0 + move, std::min<int64_t>(start0 + g.scale, total), total);
        l = e - start0;
        break;
    }
    case kWaveZoneRange:
        s = std::clamp<int64_t>(start0 + move, 0, std::max<int64_t>(0, total - length0));
        break;
    default:
        break;
    }
    *start = int32_t(s);
    *length = int32_t(l);
}

void WavePlayerDefaultParameters() {
    song::SongArena* s = song::CurrentSong();
    WavePlayerClearVoices();
    for (int key = 127; key >= 0; --key) {
        uint8_t* r = WaveSlotOf(s, key);
        if (r == nullptr) continue;
        WaveSlotReset(r, 4 + 2 + 1);
        // Empty slots get the reset too, but there is nothing to assign for them.
        if (r[waveslot::kPath] == 0) continue;
        const int32_t e = WavePlayerAssignKey(key, r, 3);
        if (e != kWpNoError) WavePlayerReportError(e, r);
    }
}

void WavePlayerDeleteAllAssignments() {
    song::SongArena* s = song::CurrentSong();
    WavePlayerClearVoices();
    for (int key = 0; key < 128; ++key) {
        WavePlayerAssignKey(key, nullptr, 0);
        if (uint8_t* r = WaveSlotOf(s, key)) r[waveslot::kPath] = 0;
    }
}

void SetWavePlayerFileAsk(WaveFileAsk ask) {
    AskHook() = ask;
}

int32_t WavePlayerAskWaveFile(std::string* path) {
    return AskHook() && AskHook()(path) ? 0 : 1;
}

void WavePlayerFileClick(int key, bool right_button) {
    song::SongArena* s = song::CurrentSong();
    uint8_t* r = WaveSlotOf(s, key);
    // A right click on an empty slot falls through and asks for a file like a left click.
    if (right_button && r && r[waveslot::kPath]) {
        const std::string path = WaveSlotDecode(r).path;
        if (app::ShowAlertFormatted(1, kRemoveAlert, {path.c_str()}) != 1) return;
        ClearShared(s, key, r);
        r = WaveSlotOf(s, key);
        if (r) r[waveslot::kPath] = 0;
        return;
    }
    std::string path;
    if (WavePlayerAskWaveFile(&path) != 0) return;
    r = WavePlayerEnsureSlot(s, key);
    if (r == nullptr) return;
    std::memset(r + waveslot::kPath, 0, waveslot::kPathBytes);
    // The field was zeroed in full and at most kPathBytes - 1 bytes are copied, so the path stays
    // terminated and nothing of a longer old path remains.
    std::memcpy(r + waveslot::kPath, path.data(), std::min<size_t>(path.size(), waveslot::kPathBytes - 1));
    WaveSlotReset(r, 16 + 1);
    const int32_t e = WavePlayerAssignKey(key, r, 3);
    if (e != kWpNoError) {
        WavePlayerReportError(e, r);
        // A file that could not be assigned does not stay in the song: the slot and its sharing
        // keys are emptied again.
        ClearShared(s, key, r);
        if ((r = WaveSlotOf(s, key)) != nullptr) r[waveslot::kPath] = 0;
    }
}

void WavePlayerFieldChanged(int key) {
    uint8_t* r = WaveSlotOf(song::CurrentSong(), key);
    if (r == nullptr || r[waveslot::kPath] == 0) return;
    WaveSlotClamp(r);
    // The key is released before the clamped record is assigned anew.
    WavePlayerAssignKey(key, nullptr, 0);
    const int32_t e = WavePlayerAssignKey(key, r, 3);
    if (e != kWpNoError) {
        WavePlayerReportError(e, r);
        WaveSlotClamp(r);
    }
}

void WavePlayerWaveDragDone(int key) {
    uint8_t* r = WaveSlotOf(song::CurrentSong(), key);
    if (r == nullptr) return;
    // The dragged range is snapped before the assignment, so the player gets the adjusted values.
    WaveSlotSnap(r, key, 3);
    const int32_t e = WavePlayerAssignKey(key, r, 1);
    if (e != kWpNoError) WavePlayerReportError(e, r);
}

} // namespace mizar::audio
