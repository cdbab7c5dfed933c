#pragma once
// The fader law (fader value to decibels and back), decibel and controller value texts, the
// abbreviations that make channel names fit, and the level meter's segment logic. Fader values
// are 8.24 fixed point with the 7-bit fader position in the top byte; 90 << 24 is 0 dB. Decibels
// handed between these calls are 16.16 fixed point.
#include <cstdint>
#include <string>

namespace mizar::audio::mixer {

constexpr int kFaderSteps = 1501; // +6.0 dB down to -144.0 dB in 0.1 dB steps
uint32_t FaderLawEntry(int index);
int32_t FaderToDb(uint32_t fader);
uint32_t DbToFader(int32_t db);
// The fader value of dB(a) + dB(c) - dB(b), limited to the table; the 7-bit form takes the top byte.
uint32_t FaderGainSum(uint32_t a, uint32_t b, uint32_t c);
int FaderGainSum7(uint32_t a, uint32_t b, uint32_t c);

// "+6.0", "-12.5", "0.0", "-100", "-oo". Values below 128 are 7-bit positions; full scale 127
// maps the top of the fader travel onto 0 dB.
std::string DecibelText(uint32_t fader, int full_scale = 90);
// The text of a fader controller's value for a family; `db` shows levels as decibels.
std::string AudioFaderValueText(int family, int controller, int32_t value, bool db);
// Family 3's frequency in Hz for an EQ band type (0..2) and a 7-bit value.
int Family3FrequencyHz(int band_type, int value);
// The text of an EQ band's field (0 frequency, 1 Q, 2 gain, 3 bypass) of strip band 0..3: family
// 3's frequencies on the scale of the band's type, everything else as the band's controller reads.
std::string AudioEqValueText(int family, int band, int band_type, int field, int32_t value);

// Applies the first abbreviation rule whose pattern starts the text; whether one applied.
bool Abbreviate(std::string& text);
// Shortens the text until `width_of` of it is at most width - 2 pixels: abbreviations first
// (a leading quote is skipped for matching), then characters from its end.
std::string FitText(const std::string& text, int width, int (*width_of)(const std::string&, intptr_t),
                    intptr_t argument = 0);
// A plug-in field's text: the name with its format suffix when both fit, else the name alone,
// shortened; an abbreviation never takes the whole name, so the suffix never stands for it.
std::string FitPluginText(const std::string& name, const std::string& suffix, int width,
                          int (*width_of)(const std::string&, intptr_t), intptr_t argument = 0);

// The 24-segment level meter: the level rises at once and falls one segment per step; a new
// maximum is held 180 ticks, then the peak drops one segment per tick until it meets the level.
constexpr int kMeterSegments = 24, kMeterHoldTicks = 180;
struct LevelMeter {
    int left = 0, top = 0, width = 0, segment_height = 0;
    int level = 0, peak = 0;
    uint32_t next_fall = 0, hold_end = 0;
};
// Sets the level (a segment count, -1 for all 24) at a tick.
void LevelMeterSet(LevelMeter& m, int segments, uint32_t tick);
// The colour code of segment 1..24, lit or erased.
int LevelMeterSegmentColour(int segment, bool lit);
// Draws the meter's frame and its n segments erased (n up to 24).
void LevelMeterDrawFrame(const LevelMeter& m, int n);
// Sets the level at a tick and redraws the segments whose state changed: segment 1 at the
// bottom, lit up to the level and at the held peak.
void LevelMeterDraw(LevelMeter& m, int segments, uint32_t tick);
// Draws the lit segments of the meter's state over its erased frame.
void LevelMeterDrawLit(const LevelMeter& m);
// Meter scale marks: the -1 to -5 dB points of a linear level range, in 10000ths of the range from
// its full-level end, ended by 0.
extern const int kMeterScaleMarks[6];

// The meter scale beside a meter whose top (y) is full level and whose level falls linearly to
// silence at y + height. Each range has a long tick at its start (0 dB, then -6, -12, ...) and short
// ticks at the marks; its quieter half is the next range, while at least kMeterScaleMinHeight
// pixels high. A tick closer than 2 pixels to the one above is left out; a range start is labelled
// with its level when its range is at least kMeterScaleLabelHeight high.
constexpr int kMeterScaleMinHeight = 8, kMeterScaleLabelHeight = 24;
struct MeterScaleTick {
    int y = 0;
    bool major = false;
    int db = 0;         // the level of a major tick
    bool label = false; // drawn with its level as text
};
// The ticks from the top; at most `max` are stored, the number of ticks is answered.
int MeterScaleLayout(int y, int height, MeterScaleTick* ticks, int max);
// Ticks go right from x (long ones `tick_length`, short ones half that); labels in the `width`
// pixels right of the ticks.
void MeterScaleDraw(int x, int y, int height, int tick_length, int width);

} // namespace mizar::audio::mixer
