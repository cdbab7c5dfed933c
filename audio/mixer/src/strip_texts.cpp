/*
 * Formats mixer values as text, shortens names to a pixel width, and runs and paints level meters
 * with their scale. Fader values and decibels convert through one falling table in tenths of a dB:
 * LevelIndex searches it by value, DbToFader reads it by index. AudioEqValueText turns a band and
 * field into a controller number and hands over to AudioFaderValueText, which picks the scale by
 * family. Meter state lives in the caller's LevelMeter; LevelMeterDraw advances it and repaints
 * just the segments that changed, so the frame and the lit segments must already be on screen.
 */
#include "audio/mixer/strip_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/platform/gdi.h"
#include "audio/mixer/eq_texts.h"

namespace mizar::audio::mixer {

namespace {

// Index i stands for 6.0 - i/10 dB, so 0 dB is index 60 and holds 90 << 24. Dividing by 40 in the
// exponent means that halving a fader value costs about 12 dB, not 6.
struct FaderLaw {
    uint32_t entry[kFaderSteps];
    FaderLaw() {
        for (int i = 0; i < kFaderSteps; ++i) {
            double db = 6.0 - i / 10.0;
            entry[i] = uint32_t(90.0 * 16777216.0 * std::pow(10.0, db / 40.0));
        }
        // Round positions the fader travel is marked at.
        entry[0] = 127u << 24;
        // The formula gives about 63.7 here. The rounded 64 still lies between its neighbours
        // (about 64.1 and 63.4), so the table keeps falling and the binary search stays valid.
        entry[120] = 64u << 24;
        entry[240] = 32u << 24;
        // The closing zero guarantees that LevelIndex finds an entry for every value, including 0.
        entry[kFaderSteps - 1] = 0;
    }
};
// Built on the first call and constant from then on.
const FaderLaw& Law() {
    static const FaderLaw law;
    return law;
}

// The first entry not above the value (entries fall with the index).
int LevelIndex(uint32_t fader) {
    // Binary search for the lower bound: hi is always an entry that qualifies or the last one, so
    // the loop needs no "not found" case. Values above the top entry give index 0.
    const uint32_t* e = Law().entry;
    int lo = 0, hi = kFaderSteps - 1;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (e[mid] <= fader)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

} // namespace

// Out-of-range indices are pulled to the nearest end of the table.
uint32_t FaderLawEntry(int index) {
    if (index < 0) index = 0;
    if (index >= kFaderSteps) index = kFaderSteps - 1;
    return Law().entry[index];
}

// The result is 16.16 fixed point, truncated towards zero: index 61 gives -65536 / 10 = -6553,
// which DbToFader rounds back to index 61.
int32_t FaderToDb(uint32_t fader) {
    return int32_t((60 - LevelIndex(fader)) * 65536 / 10);
}

uint32_t DbToFader(int32_t db) {
    // To the nearest tenth: 16.16 texts of a tenth are truncated, and rounding down would land
    // positive levels one step too low.
    int64_t tenths = (int64_t(db) * 10 + 32768) >> 16;
    int64_t i = 60 - tenths;
    // Levels below the table become silence, levels above it the top entry.
    if (i >= kFaderSteps) return 0;
    if (i < 0) return Law().entry[0];
    return Law().entry[i];
}

// Adds a and c in decibels and takes b off as the reference. With a and c at 64 << 24 (-6 dB each)
// and b at 90 << 24 (0 dB), the sum is -12 dB, index 180, about 45.1 << 24. A silent a or c has to
// be caught first, because the table would otherwise give it a finite level that a low b could
// lift back up.
uint32_t FaderGainSum(uint32_t a, uint32_t b, uint32_t c) {
    if (a == 0 || c == 0) return 0;
    return DbToFader(FaderToDb(a) + FaderToDb(c) - FaderToDb(b));
}
// The top byte alone, on the 0..127 scale; the example above gives 45.
int FaderGainSum7(uint32_t a, uint32_t b, uint32_t c) {
    return int(FaderGainSum(a, b, c) >> 24);
}

std::string DecibelText(uint32_t fader, int full_scale) {
    // Values under 128 are taken as 7-bit positions and moved to the top byte, so both forms of a
    // fader can be passed in.
    if (fader < 128) fader <<= 24;
    // Scales the range so that 127 instead of 90 reads as 0 dB: 127 * 200 / 281 is about 90.4,
    // which falls on index 60. The product needs 64 bits.
    if (full_scale == 127) fader = uint32_t(uint64_t(fader) * 200 / 281);
    int level = 60 - LevelIndex(fader); // tenths of dB
    if (level <= -1440) return "-oo";
    char out[16];
    int whole = std::abs(level) / 10, tenth = std::abs(level) % 10;
    // The sign is kept apart from the digits, since -0.5 dB has a whole part of 0 and would lose
    // its minus.
    const char* sign = level > 0 ? "+" : level < 0 ? "-" : "";
    // From 100 dB on the decimal is dropped to keep the text short.
    if (std::abs(level) >= 1000)
        std::snprintf(out, sizeof out, "%s%d", sign, whole);
    else
        std::snprintf(out, sizeof out, "%s%d.%d", sign, whole, tenth);
    return out;
}

namespace {

// Indexed by v * 60 / 127, so 0..127 covers all 61 entries: 64 gives index 30, 560 Hz.
const int kFamily2Hz[61] = {18,   20,   22,   25,    28,    32,    36,    40,    45,   50,   56,   63,   70,
                            80,   90,   100,  110,   125,   140,   160,   180,   200,  220,  250,  280,  315,
                            355,  400,  450,  500,   560,   630,   700,   800,   900,  1000, 1100, 1200, 1400,
                            1600, 1800, 2000, 2200,  2500,  2800,  3200,  3600,  4000, 4500, 5000, 5600, 6300,
                            7000, 8000, 9000, 10000, 11000, 12000, 14000, 16000, 18000};
// One row per band type, with 25 steps of Family3Step(v) / 5 each.
const int kFamily3Hz[3][25] = {{40,  50,  60,  70,  80,  90,  100,  120,  140,  160,  180,  200, 300,
                                400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500},
                               {200,  300,  400,  500,  600,  700,  800,  900,  1000, 1100, 1200, 1300, 1400,
                                1500, 1600, 1700, 1800, 1900, 2000, 3000, 4000, 5000, 6000, 7000, 8000},
                               {500,   600,   700,   800,   900,   1000,  1200, 1400, 1600,
                                1800,  2000,  3000,  4000,  5000,  6000,  7000, 8000, 9000,
                                10000, 11000, 12000, 13000, 14000, 16000, 18000}};

std::string Num(int v) {
    return std::to_string(v);
}
std::string Signed(int v) {
    return v > 0 ? "+" + Num(v) : Num(v);
}
int Clamp127(int v) {
    return v < 0 ? 0 : v > 127 ? 127 : v;
}
// Family 3's scales skip three values from 63 on.
int Family3Step(int v) {
    return v >= 63 ? v - 3 : v;
}

} // namespace

int Family3FrequencyHz(int band_type, int value) {
    // An unknown band type uses the first row.
    if (band_type < 0 || band_type > 2) band_type = 0;
    int step = Family3Step(Clamp127(value)) / 5;
    if (step > 24) step = 24;
    return kFamily3Hz[band_type][step];
}

// The switch deals with switches and centred values first, then come faders, then the equalizer
// groups; any other controller shows its plain number. Switches count every nonzero value as on.
std::string AudioFaderValueText(int family, int controller, int32_t value, bool db) {
    auto on_off = [&](const char* on) { return value ? std::string(on) : std::string("--"); };
    switch (controller) {
    case 3:
        return on_off("Solo'd");
    case 9:
        return on_off("Muted");
    case 19:
    case 23:
    case 51:
    case 55:
    case 56:
    case 57:
    case 58:
    case 59:
    case 60:
    case 61:
    case 62:
    case 63:
        return on_off("Bypassed");
    case 8:
    case 10:
        return Signed(value - 64);
    default:
        break;
    }
    if (controller == 7 || (controller >= 28 && controller <= 35)) {
        if (db) return DecibelText(uint32_t(value), (family == 2 || family == 7) ? 127 : 90);
        // A value of 128 or more is a full 32-bit fader, of which the top byte is shown.
        return Num(uint32_t(value) >= 128 ? int(uint32_t(value) >> 24) : value);
    }
    // Each equalizer band occupies three numbers from its first controller: frequency, Q and gain.
    // The fourth one (19, 23, 51, 55) is the bypass and has already returned above.
    int eq = -1;
    for (int first : {16, 20, 48, 52})
        if (controller >= first && controller < first + 3) eq = controller - first;
    int v = Clamp127(value);
    if (eq == 0 && family == 2) return Num(kFamily2Hz[v * 60 / 127]);
    if (eq == 0 && family == 3) return Num(Family3FrequencyHz(0, v));
    if (eq == 1 && family == 2) {
        // Runs from 0.1 to 5.0: 64 gives 24 + 1 = 25 tenths, shown as "2.5".
        int tenths = v * 49 / 127 + 1;
        return Num(tenths / 10) + "." + Num(tenths % 10);
    }
    if (eq == 1 && family == 3) {
        static const char* const q[6] = {"0.5", "1", "2", "4", "8", "16"};
        // 126 and 127 would give step 6, hence the cap at the last entry.
        int step = v / 21;
        return q[step > 5 ? 5 : step];
    }
    // 0..127 becomes -15..+15, with 64 giving 0 and 63 giving -1.
    if (eq == 2 && family == 2) return Signed(v * 30 / 127 - 15);
    // Runs from -12 to +12, with 60..67 all showing 0.
    if (eq == 2 && family == 3) return Signed(Family3Step(v) / 5 - 12);
    if (eq == 0) return config::EqFrequencyText(v);
    if (eq == 1) return config::EqQText(v);
    if (eq == 2) return config::EqGainText(v);
    return Num(value);
}

std::string AudioEqValueText(int family, int band, int band_type, int field, int32_t value) {
    static constexpr int kFirstController[4] = {16, 20, 48, 52};
    if (band < 0 || band > 3 || field < 0 || field > 3) return {};
    // Handled here because AudioFaderValueText has no band type and would use the first row.
    if (family == 3 && field == 0) return Num(Family3FrequencyHz(band_type, Clamp127(value)));
    return AudioFaderValueText(family, kFirstController[band] + field, value, false);
}

namespace {
// Each pattern is replaced by the entry behind it; entries shorter than 2 characters only serve
// as replacements, so each line acts as its own chain.
const char* const kChain[] = {
    "Output ", "Out ", "Out",  "",       "Instrument ", "Inst ", "Inst",   "I ",   "I",   "Input ", "In ",
    "In",      "",     "Bus ", "Bus",    "B ",          "B",     "Track ", "Trk ", "Trk", "T ",     "T",
    "Effect ", "Eff ", "Eff",  "E ",     "E",           "",      "Chan ",  "Cha ", "Ch ", "C",      "ReWire:",
    "RW:",     "R:",   "",     "KVQP36", "KVQP",        "",      "KVQ36",  "KVQ",  ""};
// "Track 12" goes through "Trk 12", "Trk12" and "T 12" to "T12", one step per call. Within a chain
// the longer pattern stands first, and each replacement is shorter than its pattern; FitText
// relies on that to come to an end.
constexpr int kChainSize = int(sizeof kChain / sizeof kChain[0]);

// Applies the first matching pattern at the given position and reports whether the text changed.
// The position must not lie beyond the end of the text, or compare throws.
bool AbbreviateFrom(std::string& text, size_t from) {
    for (int i = 0; i + 1 < kChainSize; ++i) {
        size_t n = std::strlen(kChain[i]);
        if (n < 2 || text.compare(from, n, kChain[i]) != 0) continue;
        text.replace(from, n, kChain[i + 1]);
        return true;
    }
    return false;
}
} // namespace

bool Abbreviate(std::string& text) {
    return AbbreviateFrom(text, 0);
}

// Abbreviates the start of the text as long as a pattern matches, then drops characters from the
// end. Two units of the width stay free as a margin, and the result is empty if not even one
// character fits. An opening quote is stepped over so that the word behind it can still match.
std::string FitText(const std::string& text, int width, int (*width_of)(const std::string&, intptr_t),
                    intptr_t argument) {
    std::string t = text;
    while (!t.empty() && width_of(t, argument) > width - 2) {
        size_t from = (t[0] == '"') ? 1 : 0;
        if (!AbbreviateFrom(t, from)) t.pop_back();
    }
    return t;
}

// The suffix is all or nothing: unless name and suffix fit together, the name is shortened alone.
std::string FitPluginText(const std::string& name, const std::string& suffix, int width,
                          int (*width_of)(const std::string&, intptr_t), intptr_t argument) {
    if (name.empty()) return FitText(suffix, width, width_of, argument);
    if (width_of(name + suffix, argument) <= width - 2) return name + suffix;
    std::string t = name;
    while (!t.empty() && width_of(t, argument) > width - 2) {
        std::string shorter = t;
        // An abbreviation that would leave nothing of the name is refused and a character dropped
        // instead: "Out" becomes "Ou", not an empty text.
        if (AbbreviateFrom(shorter, t[0] == '"' ? 1 : 0) && shorter.size() > (t[0] == '"' ? 1u : 0u))
            t = shorter;
        else
            t.pop_back();
    }
    return t;
}

// Rises at once, but falls by one segment per call, at the earliest 3 ticks after a rise and then
// 2 ticks apart. The peak follows a rise at once, holds for kMeterHoldTicks, then drops one
// segment per call and never goes below the level. A segment count out of range, negative ones
// included, counts as full scale.
void LevelMeterSet(LevelMeter& m, int segments, uint32_t tick) {
    if (segments < 0 || segments > kMeterSegments) segments = kMeterSegments;
    if (segments > m.level) {
        m.level = segments;
        m.next_fall = tick + 3;
    } else if (segments < m.level && tick >= m.next_fall) {
        --m.level;
        m.next_fall = tick + 2;
    }
    if (m.level > m.peak) {
        m.peak = m.level;
        m.hold_end = tick + kMeterHoldTicks;
    } else if (m.peak > m.level && tick >= m.hold_end) {
        --m.peak;
    }
}

int LevelMeterSegmentColour(int segment, bool lit) {
    if (!lit) return 11;
    if (segment >= 24) return 527;
    if (segment >= 20) return 2831;
    return 2575;
}

// Positions within one 6 dB range in ten-thousandths of its height, ended by the 0: 1087 in a
// height of 200 lies 21 rows down.
const int kMeterScaleMarks[6] = {1087, 2056, 2921, 3690, 4377, 0};

namespace {

bool SegmentLit(const LevelMeter& m, int segment) {
    return segment <= m.level || segment == m.peak;
}

// Segments count from 1 at the bottom. One row is left free between them unless they are a single
// row high. The text colour is changed, so callers save and restore it.
void DrawSegment(const LevelMeter& m, int segment, bool lit) {
    app::SetTextColorIndexed(uint32_t(LevelMeterSegmentColour(segment, lit)));
    app::FillBox(m.left, m.top + (kMeterSegments - segment) * m.segment_height, m.width,
                 std::max(1, m.segment_height - 1));
}

} // namespace

// Frames and paints only the lowest n segments, all unlit; LevelMeterDrawLit then adds the current
// state on top.
void LevelMeterDrawFrame(const LevelMeter& m, int n) {
    n = std::clamp(n, 0, kMeterSegments);
    app::PushTextColor();
    app::SetTextColorIndexed(0);
    app::FrameBoxOutside(m.left, m.top + (kMeterSegments - n) * m.segment_height, m.width,
                         n * m.segment_height);
    for (int s = 1; s <= n; ++s)
        DrawSegment(m, s, false);
    app::PopTextColor();
}

void LevelMeterDrawLit(const LevelMeter& m) {
    app::PushTextColor();
    for (int s = 1; s <= kMeterSegments; ++s)
        if (SegmentLit(m, s)) DrawSegment(m, s, true);
    app::PopTextColor();
}

void LevelMeterDraw(LevelMeter& m, int segments, uint32_t tick) {
    // The copy must be taken before LevelMeterSet, as the comparison below needs the old level and
    // peak.
    const LevelMeter before = m;
    LevelMeterSet(m, segments, tick);
    app::PushTextColor();
    for (int s = 1; s <= kMeterSegments; ++s) {
        const bool lit = SegmentLit(m, s);
        if (lit != SegmentLit(before, s)) DrawSegment(m, s, lit);
    }
    app::PopTextColor();
}

namespace {

constexpr uint32_t kScaleColour = 0x100; // black

// Position of the last tick and the count are shared through the recursion, so spacing is checked
// across ranges too. Ticks less than 2 rows after the last one are dropped. Counting goes on
// beyond max without writing.
void ScaleRange(int y, int height, int db, int* last, MeterScaleTick* ticks, int max, int* n) {
    auto add = [&](int at, bool major, bool label) {
        if (*n > 0 && at - *last < 2) return;
        if (*n < max) ticks[*n] = MeterScaleTick{at, major, db, label};
        ++*n;
        *last = at;
    };
    add(y, true, height >= kMeterScaleLabelHeight);
    for (const int* mark = kMeterScaleMarks; *mark != 0; ++mark)
        add(y + int(int64_t(height) * *mark / 10000), false, false);
    // Halving the level halves the distance to silence: the lower half repeats the scale 6 dB down.
    if (height / 2 >= kMeterScaleMinHeight)
        ScaleRange(y + height / 2, height - height / 2, db - 6, last, ticks, max, n);
}

} // namespace

// Returns the number of ticks the scale has, which can exceed max; only the first max are stored.
// A height below the minimum gives none.
int MeterScaleLayout(int y, int height, MeterScaleTick* ticks, int max) {
    int n = 0, last = y;
    if (height >= kMeterScaleMinHeight) ScaleRange(y, height, 0, &last, ticks, max, &n);
    return n;
}

void MeterScaleDraw(int x, int y, int height, int tick_length, int width) {
    MeterScaleTick ticks[64];
    const int n = std::min(MeterScaleLayout(y, height, ticks, 64), 64);
    app::PushTextColor();
    app::SetTextColorIndexed(kScaleColour);
    for (int i = 0; i < n; ++i) {
        const MeterScaleTick& t = ticks[i];
        app::FillBox(x, t.y, t.major ? tick_length : std::max(1, tick_length / 2), 1);
        if (t.label) {
            char text[8];
            std::snprintf(text, sizeof text, "%d", t.db);
            // A label wider than the space is left out, but its tick stays.
            if (app::TextWidth(text) > width) continue;
            app::DrawStringSmall(x + tick_length + 1, t.y + 3, text);
        }
    }
    app::PopTextColor();
}

} // namespace mizar::audio::mixer
