// The displays of the unit: an image of everything it shows, writers that change the image, and
// the sender that puts only changed bytes on the wire.
#include <algorithm>

#include "control.h"

namespace mizar::control {

bool HasLed(int note) {
    return (note >= 0 && note <= 45) || note == 50 || note == 51 || (note >= 74 && note <= 81) ||
           (note >= 84 && note <= 95) || note == 100 || note == 101 || (note >= 113 && note <= 115);
}

namespace {

bool before(uint32_t now, uint32_t when) {
    return int32_t(now - when) < 0;
}

void send_lcd(int first, int end) {
    if (first >= end) return;
    uint8_t* s = Image();
    SysExHeader(0x12);
    Out().Append(uint8_t(first));
    for (int p = first; p < end; ++p)
        Out().Append(uint8_t(s[p] & 0x7F));
    Out().Append(0xF7);
}

void hold_lcd(uint8_t* d, int first, int end) {
    const int16_t pf = Get16(d, hdr::kPendingFirst);
    if (pf < 0) {
        Put16(d, hdr::kPendingFirst, int16_t(first));
        Put16(d, hdr::kPendingEnd, int16_t(end));
    } else {
        Put16(d, hdr::kPendingFirst, int16_t(std::min<int>(pf, first)));
        Put16(d, hdr::kPendingEnd, int16_t(std::max<int>(Get16(d, hdr::kPendingEnd), end)));
    }
    WakeAt(Get32(d, hdr::kLcdHold));
}

int16_t& owner_of(uint8_t* d, int line) {
    return *reinterpret_cast<int16_t*>(d + hdr::kOwner0 + 2 * line);
}

} // namespace

uint8_t SevenSegmentCode(uint8_t ch) {
    uint8_t c = ch & 0x7F;
    if (c >= 0x60) c = uint8_t(c - 0x20);
    if (c & 0x40) c &= uint8_t(~0x40);
    if (ch & 0x80) c |= 0x40;
    return c;
}

void Snapshot() {
    uint8_t* d = Device();
    uint8_t* s = Image();
    if (!d || !s) return;
    const uint8_t f = d[hdr::kDisplayFlags];
    if ((f & 2) && !(f & 1)) {
        std::memcpy(s + img::kHalf, s, img::kHalf);
        d[hdr::kDisplayFlags] = uint8_t(f | 1);
    }
}

void SurfaceWriteDisplay(int first, int end) {
    uint8_t* d = Device();
    uint8_t* s = Image();
    if (!d || !s) return;
    if (!d[hdr::kConnected]) {
        if (d[hdr::kFirmware] == 0) StartVersionQuery();
        return;
    }
    if (d[hdr::kDisplayFlags] & 2) return;
    first = std::max(first, 0);
    end = std::min(end, int(img::kFaderLow));
    if (first < img::kLcdEnd) {
        int e = std::min(end, int(img::kLcdEnd));
        // Vertical meters use the lower line: what is written there waits in the image.
        if (s[img::kMeterMode] == 7) e = std::min(e, kLineChars);
        if (first < e) {
            if (before(Ticks(), Get32(d, hdr::kLcdHold)))
                hold_lcd(d, first, e);
            else
                send_lcd(first, e);
        }
        first = img::kLcdEnd;
    }
    const bool main = d[hdr::kModel] == 0;
    for (int p = first; p < end; ++p) {
        if (p < img::kAssign) {
            if (main) {
                Out().Append(0xB0);
                Out().Append(uint8_t(0x49 - (p - img::kTimecode)));
                Out().Append(SevenSegmentCode(s[p]));
            }
        } else if (p < img::kLed) {
            if (main) {
                Out().Append(0xB0);
                Out().Append(uint8_t(0x4B - (p - img::kAssign)));
                Out().Append(SevenSegmentCode(s[p]));
            }
        } else if (p < img::kFaderHigh) {
            const int note = p - img::kLed;
            if (HasLed(note)) {
                Out().Append(0x90);
                Out().Append(uint8_t(note));
                Out().Append(uint8_t(s[p] & 0x7F));
            }
        } else if (p < img::kRing) {
            const int i = p - img::kFaderHigh;
            Out().Append(uint8_t(0xE0 + i));
            Out().Append(uint8_t(s[img::kFaderLow + i] & 0x7F));
            Out().Append(uint8_t(s[p] & 0x7F));
        } else if (p < img::kJog) {
            Out().Append(0xB0);
            Out().Append(uint8_t(0x30 + p - img::kRing));
            Out().Append(uint8_t(s[p] & 0x7F));
        } else if (p >= img::kMeterMode && p < img::kMeterMode + 8) {
            const int i = p - img::kMeterMode;
            Out().Append(0xD0);
            Out().Append(uint8_t(i << 4));
            if (i == 0 && (s[p] & 4)) {
                const uint8_t orientation = uint8_t(s[p] >> 7);
                SendSysEx(0x21, &orientation, 1);
                Put32(d, hdr::kLcdHold, Ticks() + 600);
            }
            const uint8_t mode[2] = {uint8_t(i), uint8_t(s[p] & 7)};
            SendSysEx(0x20, mode, 2);
        }
    }
    Out().Flush();
}

void SendPendingLcd(bool force) {
    uint8_t* d = Device();
    if (!d || !Image()) return;
    const int16_t pf = Get16(d, hdr::kPendingFirst);
    if (pf < 0) return;
    const uint32_t hold = Get32(d, hdr::kLcdHold);
    if (!force && before(Ticks(), hold)) {
        WakeAt(hold);
        return;
    }
    const int16_t pe = Get16(d, hdr::kPendingEnd);
    Put16(d, hdr::kPendingFirst, -1);
    Put32(d, hdr::kLcdHold, Ticks());
    SurfaceWriteDisplay(pf, pe);
}

void DisplayPeriodic() {
    SendPendingLcd(false);
}

void SurfaceWriteLcdText(int line, int column, const char* text, int length, int width, int owner) {
    uint8_t* d = Device();
    uint8_t* s = Image();
    if (!d || !s) return;
    line = std::clamp(line, 0, 1);
    column = std::clamp(column, 0, kLineChars - 1);
    width = std::clamp(width, 0, kLineChars - column);
    length = text ? std::clamp(length, 0, width) : 0;
    char work[kLineChars];
    std::memset(work, ' ', sizeof work);
    for (int i = 0; i < length && text[i]; ++i)
        work[i] = text[i];
    const int live = line * kLineChars + column;
    uint8_t* target = s + (owner < 0 ? live : img::kSaved + live);
    int a = 0, b = width;
    while (a < b && target[a] == uint8_t(work[a]))
        ++a;
    while (b > a && target[b - 1] == uint8_t(work[b - 1]))
        --b;
    if (a >= b) return;
    Snapshot();
    for (int i = a; i < b; ++i)
        target[i] = uint8_t(work[i]);
    if (owner < 0) {
        SurfaceWriteDisplay(live + a, live + b);
        ReportImage(live + a, b - a);
        return;
    }
    // Under a temporary text only the columns it does not cover show at once.
    for (int i = a; i < b; ++i) {
        if (s[img::kCover + live + i]) continue;
        s[live + i] = uint8_t(work[i]);
        SurfaceWriteDisplay(live + i, live + i + 1);
        ReportImage(live + i, 1);
    }
}

void WriteTimecode(const char* text, int length) {
    uint8_t* s = Image();
    if (!s) return;
    static const int kLeft[5] = {7, 5, 3, 1, 0}, kRight[5] = {9, 6, 4, 2, 0};
    char work[10];
    std::memset(work, ' ', sizeof work);
    int group = 0, pos = 9;
    bool open = false, mark = false;
    auto close_group = [&](bool pad) {
        if (pad)
            for (; pos >= kLeft[group] && pos >= 0; --pos)
                work[pos] = ' ';
        open = false;
        if (group < 4) ++group;
        pos = std::min(pos, kRight[group]);
    };
    if (!text) length = 0;
    for (int i = length - 1; i >= 0 && pos >= 0; --i) {
        const uint8_t c = uint8_t(text[i]);
        if (c == '.' || c == ':') {
            close_group(true);
            mark = true;
        } else if (c == ' ' || c == '/' || (c & 0x80)) {
            if (!open) continue;
            if (pos < kLeft[group]) {
                mark = true;
                close_group(false);
            } else {
                work[pos--] = '/';
                close_group(true);
                mark = false;
            }
        } else {
            open = true;
            work[pos--] = char(mark ? (c | 0x80) : c);
            mark = false;
        }
    }
    for (int p = 0; p < 10; ++p) {
        if (s[img::kTimecode + p] == uint8_t(work[p])) continue;
        Snapshot();
        s[img::kTimecode + p] = uint8_t(work[p]);
        SurfaceWriteDisplay(img::kTimecode + p, img::kTimecode + p + 1);
    }
}

void WriteAssignmentDisplay(const char* text, int length) {
    uint8_t* s = Image();
    if (!s) return;
    uint8_t two[2] = {0, 0};
    int n = 0;
    for (int i = 0; text && i < length && n <= 2; ++i) {
        if (text[i] == '.') {
            if (n > 0) two[n - 1] |= 0x80;
            continue;
        }
        if (n == 2 || text[i] == 0) break;
        two[n++] = uint8_t(text[i]);
    }
    if (s[img::kAssign] == two[0] && s[img::kAssign + 1] == two[1]) return;
    Snapshot();
    s[img::kAssign] = two[0];
    s[img::kAssign + 1] = two[1];
    SurfaceWriteDisplay(img::kAssign, img::kAssign + 2);
    ReportImage(img::kAssign, 2);
}

void WriteMeterMode(int channel, uint8_t mode) {
    uint8_t* s = Image();
    if (!s || channel < 0 || channel > 7) return;
    if (s[img::kMeterMode + channel] == mode) return;
    Snapshot();
    s[img::kMeterMode + channel] = mode;
    SurfaceWriteDisplay(img::kMeterMode + channel, img::kMeterMode + channel + 1);
    if (!(mode & 4) || (mode & 0x80)) {
        // The channel's meter leaves the lower line: its characters come back.
        const int first = kLineChars + 7 * channel;
        SurfaceWriteDisplay(first, first + 7);
        std::memset(s + img::kHalf + first, 0, 7);
    }
}

namespace {
int channel_of(int32_t e) {
    if (e >= 0 && e <= 39) return e & 7;
    if (e >= 104 && e <= 111) return e - 104;
    if (e >= 128 && e <= 135) return e - 128;
    if (e >= 138 && e <= 145) return e - 138;
    if (e >= 166 && e <= 173) return e - 166;
    return 7;
}
} // namespace

void ShowTemporaryText(int line, int32_t element, const char* text, int length) {
    uint8_t* d = Device();
    uint8_t* s = Image();
    if (!d || !s || element == 146) return;
    line = std::clamp(line, 0, 1);
    length = text ? std::clamp(length, 0, kLineChars - 1) : 0;
    int width = (length / 7 + 1) * 7;
    width = std::min(std::max(width, int(d[hdr::kTempWidth])), kLineChars);
    d[hdr::kTempWidth] = uint8_t(width);
    const int column = channel_of(element) * 7;
    int16_t& owner = owner_of(d, line);
    if (owner < 0) std::memcpy(s + img::kSaved + line * kLineChars, s + line * kLineChars, kLineChars);
    owner = int16_t(element);
    char work[kLineChars];
    std::memset(work, ' ', sizeof work);
    int start = column, columns = width;
    if (column + width <= kLineChars) {
        std::memcpy(work, text, size_t(std::min(length, width)));
    } else {
        // Near the right edge the text moves left; the last column stays untouched.
        start = kLineChars - width;
        columns = width - 1;
        const int room = kLineChars - column;
        const int lead = length > room ? columns - length : column + width - kLineChars;
        const int at = std::max(lead, 0);
        std::memcpy(work + at, text, size_t(std::max(0, std::min(length, columns - at))));
    }
    SurfaceWriteLcdText(line, start, work, columns, columns, -1);
    std::memset(s + img::kCover + line * kLineChars + start, 1, size_t(columns));
}

void RestoreTemporaryTexts() {
    uint8_t* d = Device();
    uint8_t* s = Image();
    if (!d || !s) return;
    for (int line = 0; line < 2; ++line) {
        int16_t& owner = owner_of(d, line);
        if (owner < 0) continue;
        char saved[kLineChars];
        std::memcpy(saved, s + img::kSaved + line * kLineChars, kLineChars);
        SurfaceWriteLcdText(line, 0, saved, kLineChars, kLineChars, -1);
        owner = -1;
        std::memset(s + img::kCover + line * kLineChars, 0, kLineChars);
        d[hdr::kTempWidth] = 0;
    }
}

void FullRefresh() {
    uint8_t* s = Image();
    if (!s) return;
    const uint8_t* was = s + img::kHalf;
    ++Out().batching;
    auto runs = [&](int first, int end, int gap) {
        int start = -1, last = -1;
        for (int p = first; p < end; ++p) {
            if (s[p] != was[p]) {
                if (start < 0) start = p;
                last = p;
            } else if (start >= 0 && p - last >= gap) {
                SurfaceWriteDisplay(start, last + 1);
                start = -1;
            }
        }
        if (start >= 0) SurfaceWriteDisplay(start, last + 1);
    };
    runs(img::kMeterMode, img::kMeterMode + 8, 1);
    runs(img::kLcd, img::kLcdEnd, 7);
    runs(img::kTimecode, img::kFaderHigh, 1);
    for (int p = img::kFaderHigh; p < img::kFaderHigh + 9; ++p) {
        const int low = img::kFaderLow + p - img::kFaderHigh;
        if (s[p] != was[p] || s[low] != was[low]) SurfaceWriteDisplay(p, p + 1);
    }
    runs(img::kFaderHigh + 9, img::kMeterMode, 1);
    --Out().batching;
    Out().Flush();
    std::memcpy(s + img::kHalf, s, img::kHalf); // what the unit shows now
}

void ResetDisplayFields() {
    uint8_t* d = Device();
    if (!d) return;
    Put16(d, hdr::kOwner0, -1);
    Put16(d, hdr::kOwner0 + 2, -1);
    Put32(d, hdr::kLcdHold, 0);
    Put16(d, hdr::kPendingFirst, -1);
    Put16(d, hdr::kPendingEnd, 0);
    d[hdr::kTempWidth] = 0;
}

} // namespace mizar::control
