// The rows of the table-driven effects: curve tables, text and mapping routines, state and
// processing routines over the realtime effects library.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/mixer/plugins/table_effect.h"
#include "plugins/effectdsp/rfx.h"

namespace mizar::audio::hosting {
namespace {

namespace rfx = ::mizar::plugins;

// ---- curve tables: piecewise linear between points, rounded to nearest (halves upward) ----

struct Point {
    // The first point must be at 0 and the indices must rise strictly: Curve divides by their
    // difference and leaves slots outside the points at 0.
    int32_t index;
    double value;
};

// Each pair of neighbouring points fills its slots, both ends included, so a shared point is
// written twice with the same value. Between {12, -1200} and {60, 0}, slot 36 is half way and gets
// -600.
template <size_t N> std::array<int32_t, kCurvePoints> Curve(const Point (&points)[N]) {
    std::array<int32_t, kCurvePoints> t{};
    for (size_t p = 0; p + 1 < N; ++p) {
        const Point a = points[p], b = points[p + 1];
        for (int32_t i = a.index; i <= b.index; ++i) {
            const double v = a.value + (b.value - a.value) * double(i - a.index) / double(b.index - a.index);
            // floor, because a plain cast rounds toward zero: -2.7 becomes -2.2 after the addition
            // and then -3, where a cast would give -2.
            t[size_t(i)] = int32_t(std::floor(v + 0.5));
        }
    }
    return t;
}

// The first call for any curve builds all six as function-local statics, and later calls just
// return a reference. The entries are integers in finer units than the mappings give: hundredths
// of a dB for Gain, thousandths for EqFrequency and Mix, hundredths for Filter, tenths of Hz for
// Speed and whole Hz for Sweep.
const std::array<int32_t, kCurvePoints>& CurveOf(TableCurve c) {
    static const std::array<int32_t, kCurvePoints> gain =
        Curve({Point{0, -1800}, {12, -1200}, {60, 0}, {108, 2400}, {122, 3800}, {127, 4800}});
    // Not Hz but a place on a scale of bands 10000 wide, which TextEqFrequency turns into Hz: slot
    // 30 holds 10000, the start of the second band, and reads as 150 Hz.
    static const std::array<int32_t, kCurvePoints> eq = Curve({Point{0, 2000.0 / 9},
                                                               {2, 4000.0 / 9},
                                                               {20, 40000.0 / 9},
                                                               {30, 10000},
                                                               {55, 20000},
                                                               {67, 30000},
                                                               {81, 40000},
                                                               {99, 50000},
                                                               {114, 160000.0 / 3},
                                                               {116, 485000.0 / 9},
                                                               {127, 60000}});
    static const std::array<int32_t, kCurvePoints> sweep = Curve({Point{0, 12},
                                                                  {8, 20},
                                                                  {28, 60},
                                                                  {40, 120},
                                                                  {48, 200},
                                                                  {63, 500},
                                                                  {73, 1000},
                                                                  {83, 2000},
                                                                  {93, 4000},
                                                                  {97, 5000},
                                                                  {127, 20000}});
    static const std::array<int32_t, kCurvePoints> filter = Curve({Point{0, 0},
                                                                   {20, 1000},
                                                                   {40, 3000},
                                                                   {50, 11000.0 / 3},
                                                                   {52, 4000},
                                                                   {62, 5000},
                                                                   {72, 5500},
                                                                   {77, 6000},
                                                                   {102, 7000},
                                                                   {104, 7125},
                                                                   {127, 10000}});
    // The parts have different slopes; the common default 65 lies half way between 55 and 75 and
    // gives 500, shown as 50.0 %.
    static const std::array<int32_t, kCurvePoints> mix =
        Curve({Point{0, 0}, {20, 100}, {55, 450}, {75, 550}, {113, 930}, {127, 1000}});
    static const std::array<int32_t, kCurvePoints> speed = Curve({Point{0, 0}, {54, 54}, {127, 200}});
    switch (c) {
    case TableCurve::Gain:
        return gain;
    case TableCurve::EqFrequency:
        return eq;
    case TableCurve::Sweep:
        return sweep;
    case TableCurve::Filter:
        return filter;
    case TableCurve::Mix:
        return mix;
    case TableCurve::Speed:
    default:
        return speed;
    }
}

int32_t At(TableCurve c, int32_t v) {
    return CurveOf(c)[size_t(std::clamp(v, 0, kCurvePoints - 1))];
}

// ---- mapping routines ----

float MapGain(int32_t v, TableProcessFn*) {
    // In dB: 0 gives -18, 60 gives 0 and 127 gives 48. The second argument goes unused in this and
    // the other plain mappings; the ones that pick a routine write through it.
    return float(At(TableCurve::Gain, v)) / 100.0f;
}
// From about 0.22 to 60, where each ten is one band of TextEqFrequency; the library routine gets
// this scale, not Hz.
float MapEqFrequency(int32_t v, TableProcessFn*) {
    return float(At(TableCurve::EqFrequency, v)) / 1000.0f;
}
float MapQ(int32_t v, TableProcessFn*) {
    return float(v) * 24.0f / 127.0f;
}
float MapSweep(int32_t v, TableProcessFn*) {
    return float(At(TableCurve::Sweep, v));
}
float MapRaw(int32_t v, TableProcessFn*) {
    return float(v);
}
float MapFilter(int32_t v, TableProcessFn*) {
    return float(At(TableCurve::Filter, v)) / 100.0f;
}
float MapSlope(int32_t v, TableProcessFn*) {
    return float(v) * 0.99f / 127.0f;
}
float MapMix(int32_t v, TableProcessFn*) {
    return float(At(TableCurve::Mix, v)) / 1000.0f;
}
// The Mix curve without the division, 0 to 1000, for the chorus and flanger offset; TextMix still
// shows it as 0 to 100 %.
float MapMixRaw(int32_t v, TableProcessFn*) {
    return float(At(TableCurve::Mix, v));
}
float MapWidth500(int32_t v, TableProcessFn*) {
    return 1.0f + float(v) * 499.0f / 127.0f;
}
float MapWidth1000(int32_t v, TableProcessFn*) {
    return 1.0f + float(v) * 999.0f / 127.0f;
}
float MapSpeed(int32_t v, TableProcessFn*) {
    return float(At(TableCurve::Speed, v)) / 10.0f;
}
// Runs from -0.99 to 0.99. Zero would fall at 63.5, so no setting gives exactly 0: 63 gives about
// -0.008 and 64 about 0.008.
float MapFeedbackBipolar(int32_t v, TableProcessFn*) {
    return float(v) * 1.98f / 127.0f - 0.99f;
}
float MapFeedbackUnipolar(int32_t v, TableProcessFn*) {
    return float(v) * 0.99f / 127.0f;
}
// Counts samples at 44.1 kHz, from 1 to 50000; the default 56 gives about 22048, which
// TextDelayTime shows as roughly 500 ms.
float MapDelayTime(int32_t v, TableProcessFn*) {
    return 1.0f + float(v) * 49999.0f / 127.0f;
}
float MapUnit(int32_t v, TableProcessFn*) {
    return float(v) / 127.0f;
}
float MapTen(int32_t v, TableProcessFn*) {
    return float(v) * 10.0f / 127.0f;
}
// Gives 0 to 31; BitReduce takes 31 minus this as its shift, so 31 keeps all the bits and 0 just
// the top one.
float MapBits(int32_t v, TableProcessFn*) {
    return float(v) * 31.0f / 127.0f;
}

// ---- text routines ----

void Print(char* buffer, int32_t length, const char* format, double value) {
    // format must take exactly one double. The longest result is the %f of TextDelayTime,
    // 1133.786848 at most, which fits with room left.
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    PlugCopyText(buffer, length, text);
}
void PrintInt(char* buffer, int32_t length, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    PlugCopyText(buffer, length, text);
}

void TextEmpty(int32_t, int32_t length, char* buffer) {
    PlugCopyText(buffer, length, "");
}
// Positive gains are shown at half the mapped figure and with a plus sign, others in full: 127
// maps to 48 and reads +24.00, 0 reads -18.00, and 60 reads 0.00.
void TextGain(int32_t v, int32_t length, char* buffer) {
    const double db = MapGain(v, nullptr);
    if (db > 0)
        Print(buffer, length, "+%.2f", db * 0.5);
    else
        Print(buffer, length, "%.2f", db);
}
// d picks a band and f the place within it in ten-thousandths. The default 89 gives 44444, so d is
// 4 and f is 4444, and 2400 + 3600 * 0.4444 makes 4000 Hz.
void TextEqFrequency(int32_t v, int32_t length, char* buffer) {
    const int32_t thousandths = At(TableCurve::EqFrequency, v);
    const int32_t d = thousandths / 10000;
    const int32_t f = thousandths - d * 10000;
    static const int32_t base[] = {60, 150, 400, 1000, 2400, 6000};
    static const int32_t span[] = {90, 250, 600, 1400, 3600, 9000};
    int32_t hz = 0;
    // Adding 5000 before the division rounds to the nearest Hz. d is 6 only at exactly 60000, the
    // last slot, where the bands have run out.
    if (d >= 0 && d <= 5)
        hz = base[d] + (span[d] * f + 5000) / 10000;
    else if (d == 6)
        hz = 15000;
    PrintInt(buffer, length, hz);
}
// Same idea with ten bands, but f is cut down to a whole tenth of a band. The default 82 gives
// 6200, so x is 62, d is 6 and f is 2, and 3000 + 1000 makes 4000 Hz.
void TextFilterFrequency(int32_t v, int32_t length, char* buffer) {
    const double x = double(At(TableCurve::Filter, v)) / 100.0;
    const int32_t d = int32_t(x / 10.0);
    const int32_t f = int32_t(x - 10.0 * d);
    static const int32_t base[] = {10, 50, 100, 200, 500, 1000, 3000, 8000, 12000, 16000};
    static const int32_t span[] = {40, 50, 100, 300, 500, 2000, 5000, 4000, 4000, 4000};
    int32_t hz = 0;
    if (d >= 0 && d <= 9)
        hz = base[d] + (span[d] * f + 5) / 10;
    else if (d == 10)
        hz = 20000;
    PrintInt(buffer, length, hz);
}
void TextMix(int32_t v, int32_t length, char* buffer) {
    Print(buffer, length, "%.1f", At(TableCurve::Mix, v) / 10.0);
}
void TextQ(int32_t v, int32_t length, char* buffer) {
    Print(buffer, length, "%.1f", MapQ(v, nullptr));
}
void TextSweep(int32_t v, int32_t length, char* buffer) {
    PrintInt(buffer, length, At(TableCurve::Sweep, v));
}
void TextPlusOne(int32_t v, int32_t length, char* buffer) {
    PrintInt(buffer, length, v + 1);
}
void TextSlope(int32_t v, int32_t length, char* buffer) {
    Print(buffer, length, "%.2f", MapSlope(v, nullptr));
}
void TextWidth500(int32_t v, int32_t length, char* buffer) {
    PrintInt(buffer, length, int32_t(MapWidth500(v, nullptr)));
}
void TextWidth1000(int32_t v, int32_t length, char* buffer) {
    Print(buffer, length, "%.1f", MapWidth1000(v, nullptr) / 10.0);
}
void TextSpeed(int32_t v, int32_t length, char* buffer) {
    Print(buffer, length, "%.1f", MapSpeed(v, nullptr));
}
// The cast drops the fraction toward zero: the chorus default 51 maps to about -0.195 and reads
// -19.
void TextFeedbackBipolar(int32_t v, int32_t length, char* buffer) {
    PrintInt(buffer, length, int32_t(MapFeedbackBipolar(v, nullptr) * 100.0f));
}
void TextFeedbackUnipolar(int32_t v, int32_t length, char* buffer) {
    Print(buffer, length, "%.1f", MapFeedbackUnipolar(v, nullptr) * 100.0);
}
void TextDelayTime(int32_t v, int32_t length, char* buffer) {
    Print(buffer, length, "%f", MapDelayTime(v, nullptr) / 44.1);
}
void TextPreDelay(int32_t v, int32_t length, char* buffer) {
    PrintInt(buffer, length, int32_t(MapUnit(v, nullptr) * 500.0f));
}
void TextTen(int32_t v, int32_t length, char* buffer) {
    Print(buffer, length, "%.2f", MapTen(v, nullptr));
}
void TextUnit(int32_t v, int32_t length, char* buffer) {
    Print(buffer, length, "%.2f", MapUnit(v, nullptr));
}
// Adds 1 because a value of 0 still keeps one bit: 0 reads 1 and 127 reads 32.
void TextBits(int32_t v, int32_t length, char* buffer) {
    PrintInt(buffer, length, int32_t(MapBits(v, nullptr) + 1.0f));
}

// ---- state routines ----

template <class Record> bool MakeStates(TableEffect& e, bool both) {
    // If just one of the two allocations fails, the other record stays in the effect and is
    // released by the row's free routine.
    e.left = new (std::nothrow) Record;
    e.right = both ? new (std::nothrow) Record : nullptr;
    return e.left != nullptr && (!both || e.right != nullptr);
}
// left and right carry no type, so Record must be the one given to MakeStates for the same row, or
// delete would run on the wrong type. Setting both to null makes a second call do nothing.
template <class Record> bool FreeStates(TableEffect& e) {
    delete static_cast<Record*>(e.left);
    delete static_cast<Record*>(e.right);
    e.left = e.right = nullptr;
    return true;
}

bool FilterCreate(TableEffect& e) {
    e.inputScale = 32768.0f;
    return MakeStates<rfx::RFXfiltStruct>(e, true);
}
bool FilterFree(TableEffect& e) {
    return FreeStates<rfx::RFXfiltStruct>(e);
}
bool FilterReset(TableEffect& e) {
    for (void* s : {e.left, e.right})
        if (s != nullptr) rfx::RFXclearRecord(*static_cast<rfx::RFXfiltStruct*>(s));
    return true;
}

// The modulated delays' LFO: a triangle over one period of the phase.
double Triangle(double x) {
    // Turns the phase into a fraction of a period. trunc keeps the sign, so a negative phase is
    // moved up by one period: -pi/2 gives -0.25, then 0.75, and the result is -1.
    double p = x / (2.0 * M_PI);
    p -= std::trunc(p);
    if (p < 0) p += 1.0;
    if (p < 0.25) return 4.0 * p;
    if (p < 0.75) return 2.0 - 4.0 * p;
    return 4.0 * p - 4.0;
}
bool ModCreate(TableEffect& e) {
    return MakeStates<rfx::RFXdelayFxModStruct>(e, true);
}
bool ModFree(TableEffect& e) {
    return FreeStates<rfx::RFXdelayFxModStruct>(e);
}
bool ModReset(TableEffect& e) {
    for (void* s : {e.left, e.right})
        if (auto* r = static_cast<rfx::RFXdelayFxModStruct*>(s)) {
            rfx::RFXclearRecord(*r);
            rfx::RFXinitDelayFxMod(r, &Triangle);
        }
    return true;
}

bool DelayCreate(TableEffect& e) {
    return MakeStates<rfx::RFXdelayStruct>(e, true);
}
bool DelayFree(TableEffect& e) {
    return FreeStates<rfx::RFXdelayStruct>(e);
}
bool DelayReset(TableEffect& e) {
    for (void* s : {e.left, e.right})
        if (auto* r = static_cast<rfx::RFXdelayStruct*>(s)) {
            rfx::RFXclearRecord(*r);
            rfx::RFXinitDelay(r);
        }
    return true;
}

// One record serves both sides, since the reverb routine computes left and right in a single call;
// right stays null.
bool ReverbCreate(TableEffect& e) {
    return MakeStates<rfx::RFXreverbStruct>(e, false);
}
bool ReverbFree(TableEffect& e) {
    return FreeStates<rfx::RFXreverbStruct>(e);
}
bool ReverbReset(TableEffect& e) {
    if (auto* r = static_cast<rfx::RFXreverbStruct*>(e.left)) {
        rfx::RFXclearRecord(*r);
        rfx::RFXinitReverb(r);
    }
    return true;
}

// Serves as create, free and reset alike, as bit reduction keeps nothing between blocks. It must
// return true, or the effect would count as not made.
bool BitsState(TableEffect& e) {
    e.inputScale = 32768.0f;
    return true;
}

// ---- processing routines ----

template <class Record> Record* L(TableEffect& e) {
    return static_cast<Record*>(e.left);
}
template <class Record> Record* R(TableEffect& e) {
    return static_cast<Record*>(e.right);
}
const float* Second(const float* in1, const float* in2) {
    return in2 != nullptr ? in2 : in1;
}

// Left, then the right side when there is a second output.
template <class Record, class Fn>
void EachSide(TableEffect& e, const float* in1, const float* in2, float* out1, float* out2, Fn fn) {
    fn(in1, out1, L<Record>(e));
    if (out2 != nullptr) fn(Second(in1, in2), out2, R<Record>(e));
}

using FilterRoutine3 = void (*)(float, float, float, const float*, float*, int32_t,
                                rfx::RFXfiltStruct*) noexcept;
// The library routine is a template argument, so each instance has the plain TableProcessFn
// signature that a row can hold. mapped follows the row's parameter order: gain, frequency, then Q
// or slope.
template <FilterRoutine3 F>
void ProcessEq3(TableEffect& e, const float* in1, const float* in2, float* out1, float* out2, int32_t n) {
    EachSide<rfx::RFXfiltStruct>(e, in1, in2, out1, out2, [&](const float* in, float* out, auto* s) {
        F(e.mapped[0], e.mapped[1], e.mapped[2], in, out, n, s);
    });
}
void ProcessSweep(TableEffect& e, const float* in1, const float* in2, float* out1, float* out2, int32_t n) {
    EachSide<rfx::RFXfiltStruct>(e, in1, in2, out1, out2, [&](const float* in, float* out, auto* s) {
        rfx::RFXsingleBandpassType2_ffn(e.mapped[0], e.mapped[1], in, out, n, s);
    });
}
using PoleRoutine = void (*)(float, const float*, float*, int32_t, rfx::RFXfiltStruct*) noexcept;
// Both sides in one call where there are two, so that their recursions run side by side.
template <PoleRoutine F, int32_t Poles, bool High>
void ProcessPoles(TableEffect& e, const float* in1, const float* in2, float* out1, float* out2, int32_t n) {
    // mapped[1] is the frequency. mapped[0] belongs to the unnamed first parameter and mapped[2]
    // to the pole count, which has already taken effect through the choice of routine.
    if (out2 == nullptr) return F(e.mapped[1], in1, out1, n, L<rfx::RFXfiltStruct>(e));
    // Poles and High must describe the same filter as F, or mono and stereo would sound different.
    rfx::RFXpoleFilterPair_ffn(Poles, High, e.mapped[1], in1, Second(in1, in2), out1, out2, n,
                               L<rfx::RFXfiltStruct>(e), R<rfx::RFXfiltStruct>(e));
}
// Indexed by the pole count minus one: the setting 0 means one pole and is shown as 1.
constexpr TableProcessFn kLowPass[4] = {ProcessPoles<rfx::RFXlopassShelving1pole_ffn, 1, false>,
                                        ProcessPoles<rfx::RFXlopassShelving2pole_ffn, 2, false>,
                                        ProcessPoles<rfx::RFXlopassShelving3pole_ffn, 3, false>,
                                        ProcessPoles<rfx::RFXlopassShelving4pole_ffn, 4, false>};
constexpr TableProcessFn kHighPass[4] = {ProcessPoles<rfx::RFXhipassShelving1pole_ffn, 1, true>,
                                         ProcessPoles<rfx::RFXhipassShelving2pole_ffn, 2, true>,
                                         ProcessPoles<rfx::RFXhipassShelving3pole_ffn, 3, true>,
                                         ProcessPoles<rfx::RFXhipassShelving4pole_ffn, 4, true>};
// What matters is the write through chosen: TableEffect::SetParameter passes the address of the
// pointer that Process calls, so the new routine runs from the next block. With a null chosen the
// call just returns the number.
float MapLowPoles(int32_t v, TableProcessFn* chosen) {
    if (chosen != nullptr) *chosen = kLowPass[std::clamp(v, 0, 3)];
    return float(v);
}
float MapHighPoles(int32_t v, TableProcessFn* chosen) {
    if (chosen != nullptr) *chosen = kHighPass[std::clamp(v, 0, 3)];
    return float(v);
}

// LFO rates are in Hz at 44.1 kHz inside the library: scaled so they stay in Hz at any rate.
float RateScale(const TableEffect& e) {
    // At 88200 this is 0.5, so a 0.7 Hz setting goes to the library as 0.35. Without a known rate
    // the value passes unchanged.
    return e.sampleRate > 0 ? 44100.0f / float(e.sampleRate) : 1.0f;
}
using ModRoutine = void (*)(float, float, float, float, float, const float*, float*, int32_t,
                            rfx::RFXdelayFxModStruct*) noexcept;
template <ModRoutine F>
void ProcessMod(TableEffect& e, const float* in1, const float* in2, float* out1, float* out2, int32_t n) {
    // Scaled here and not in the mapping, because the constructor maps the defaults before
    // OpenPlugin supplies the sample rate.
    const float speed = e.mapped[3] * RateScale(e);
    EachSide<rfx::RFXdelayFxModStruct>(e, in1, in2, out1, out2, [&](const float* in, float* out, auto* s) {
        F(e.mapped[0], e.mapped[1], e.mapped[2], speed, e.mapped[4], in, out, n, s);
    });
}
float MapChorusQuality(int32_t v, TableProcessFn* chosen) {
    if (chosen != nullptr) *chosen = ProcessMod<rfx::RFXchorus_ffn>;
    return float(v);
}
float MapFlangerQuality(int32_t v, TableProcessFn* chosen) {
    if (chosen != nullptr)
        *chosen = v >= 1 ? ProcessMod<rfx::RFXflanger_ffn> : ProcessMod<rfx::RFXflangerNoIntp_ffn>;
    return float(v);
}
void ProcessStereoChorus(TableEffect& e, const float* in1, const float* in2, float* out1, float* out2,
                         int32_t n) {
    // The row's supports admit just that layout; with another the outputs stay untouched.
    if (in2 != nullptr || out2 == nullptr) return; // only mono in, stereo out
    rfx::RFXstereoChorus_ffn(e.mapped[0], e.mapped[1], e.mapped[2], e.mapped[3] * RateScale(e), e.mapped[4],
                             in1, out1, out2, n, L<rfx::RFXdelayFxModStruct>(e));
}

// Both qualities use the one stereo chorus routine.
float MapStereoChorusQuality(int32_t v, TableProcessFn* chosen) {
    if (chosen != nullptr) *chosen = ProcessStereoChorus;
    return float(v);
}

// Dividing by the scale lengthens the count: 22048 samples at 44100 become 44096 at 88200. The cap
// of 50998 cuts long times at higher rates, where 50000 would become 100000.
void ProcessDelay(TableEffect& e, const float* in1, const float* in2, float* out1, float* out2, int32_t n) {
    // Times are counted in 44.1 kHz samples: scaled so the milliseconds hold at any rate.
    const float time = std::min(e.mapped[1] / RateScale(e), 50998.0f);
    EachSide<rfx::RFXdelayStruct>(e, in1, in2, out1, out2, [&](const float* in, float* out, auto* s) {
        rfx::RFXdelay_ffn(e.mapped[0], time, e.mapped[2], in, out, n, s);
    });
}

using ReverbRoutine = void (*)(float, float, float, float, float, float, const float*, const float*, float*,
                               float*, int32_t, rfx::RFXreverbStruct*) noexcept;
// m[6], the quality, is not passed on, since it has already chosen F. With one output nothing is
// written.
template <ReverbRoutine F>
void ProcessReverb(TableEffect& e, const float* in1, const float* in2, float* out1, float* out2, int32_t n) {
    if (out2 == nullptr) return; // a reverb needs both sides
    const float* m = e.mapped;
    F(m[0], m[1], m[2], m[3], m[4], m[5], in1, Second(in1, in2), out1, out2, n, L<rfx::RFXreverbStruct>(e));
}
// In the order of the Quality setting, 0 to 3; entry 0 is also the row's starting routine and
// matches its default quality.
constexpr TableProcessFn kReverbs[4] = {
    ProcessReverb<rfx::RFXstereoHallReverbLq_ffn>, ProcessReverb<rfx::RFXreflections_ffn>,
    ProcessReverb<rfx::RFXstereoHallReverbMq_ffn>, ProcessReverb<rfx::RFXstereoHallReverbHq_ffn>};
float MapReverbQuality(int32_t v, TableProcessFn* chosen) {
    if (chosen != nullptr) *chosen = kReverbs[std::clamp(v, 0, 3)];
    return float(v);
}

void ProcessBits(TableEffect& e, const float* in1, const float* in2, float* out1, float* out2, int32_t n) {
    const float* m = e.mapped;
    BitReduce(in1, out1, n, m[0], m[1], m[2], m[3], e.inputScale);
    if (out2 != nullptr) BitReduce(Second(in1, in2), out2, n, m[0], m[1], m[2], m[3], e.inputScale);
}

// ---- the rows ----

#define NO_TEXT TextEmpty
// Values are positional, so they must follow the member order of TableEffectDescriptor: after the
// id come the parameter count, channel layouts, names, routines, defaults, parameter names, units,
// step limits, text routines and mappings. The last six lists need one entry per parameter, as
// TableEffect indexes them up to parameterCount.
#define EQ_ROWS(id, lname, sname, fn)                                                                        \
    {                                                                                                        \
        id, 3, {1, 0, 1, 0}, lname, sname, fn, FilterCreate, FilterFree, FilterReset, {60, 89, 0},           \
            {"Gain", "Frequency", "Slope"}, {"dB", "Hz", "S"}, {127, 127, 127},                              \
            {TextGain, TextEqFrequency, TextSlope}, {                                                        \
            MapGain, MapEqFrequency, MapSlope                                                                \
        }                                                                                                    \
    }
// The first parameter has a limit of 0 and an empty name, so it can hold nothing but 0; it keeps
// the frequency in mapped[1].
#define POLE_ROW(id, lname, sname, fn, poles)                                                                \
    {                                                                                                        \
        id, 3, {1, 0, 1, 0}, lname, sname, fn, FilterCreate, FilterFree, FilterReset, {0, 82, 0},            \
            {"", "Frequency", "Poles"}, {"", "Hz", ""}, {0, 127, 3},                                         \
            {NO_TEXT, TextFilterFrequency, TextPlusOne}, {                                                   \
            MapRaw, MapFilter, poles                                                                         \
        }                                                                                                    \
    }
// s0 covers equal channel counts and s1 mono to stereo. Both chorus rows share id 132 and differ
// in their layouts, routines and the defaults for offset and width.
#define CHORUS_ROW(s0, s1, fn, quality, offset, width)                                                       \
    {                                                                                                        \
        132, 7, {s0, s1, s0, 0}, "3.0 Chorus", "Chorus", fn, ModCreate, ModFree, ModReset,                   \
            {65, offset, width, 7, 51, 0, 0},                                                                \
            {"Mix", "Offset", "Width", "Speed", "Feedback", "Quality", ""},                                  \
            {"%", "%", "", "Hz", "%", "", ""}, {127, 127, 127, 127, 127, 1, 0},                              \
            {TextMix, TextMix, TextWidth500, TextSpeed, TextFeedbackBipolar, TextPlusOne, NO_TEXT}, {        \
            MapMix, MapMixRaw, MapWidth500, MapSpeed, MapFeedbackBipolar, quality, MapRaw                    \
        }                                                                                                    \
    }

// The position in this array is the n of TableEffectCreate, separate from the id in the row: the
// flanger is row 9 with id 130. Where one of the mappings writes chosen, the process routine given
// here lasts only until the constructor sets the defaults.
const TableEffectDescriptor kRows[kTableEffectCount] = {
    {0,
     3,
     {1, 0, 1, 0},
     "3.0 HQParametricEQ",
     "HQParEQ",
     ProcessEq3<rfx::RFXsingleBandpassType1_ffn>,
     FilterCreate,
     FilterFree,
     FilterReset,
     {60, 89, 0},
     {"Gain", "Frequency", "Q-Factor"},
     {"dB", "Hz", "Q"},
     {127, 127, 127},
     {TextGain, TextEqFrequency, TextQ},
     {MapGain, MapEqFrequency, MapQ}},
    {1,
     2,
     {1, 0, 1, 0},
     "3.0 HQSweepEQ",
     "HQSwpEQ",
     ProcessSweep,
     FilterCreate,
     FilterFree,
     FilterReset,
     {60, 93},
     {"Gain", "Frequency"},
     {"dB", "Hz"},
     {127, 127},
     {TextGain, TextSweep},
     {MapGain, MapSweep}},
    POLE_ROW(2, "3.0 LowPass", "LoPass", kLowPass[0], MapLowPoles),
    POLE_ROW(3, "3.0 HighPass", "HiPass", kHighPass[0], MapHighPoles),
    EQ_ROWS(4, "3.0 ParametricEQ", "ParEQ", ProcessEq3<rfx::RFXlqBandpass_ffn>),
    EQ_ROWS(5, "3.0 LowShelving", "LoShelv", ProcessEq3<rfx::RFXlqLopassShelving_ffn>),
    EQ_ROWS(6, "3.0 HighShelving", "HiShelv", ProcessEq3<rfx::RFXlqHipassShelving_ffn>),
    CHORUS_ROW(1, 0, ProcessMod<rfx::RFXchorus_ffn>, MapChorusQuality, 1, 38),
    CHORUS_ROW(0, 1, ProcessStereoChorus, MapStereoChorusQuality, 20, 45),
    {130,
     7,
     {1, 0, 1, 0},
     "3.0 Flanger",
     "Flanger",
     ProcessMod<rfx::RFXflangerNoIntp_ffn>,
     ModCreate,
     ModFree,
     ModReset,
     {65, 6, 19, 5, 7, 0, 0},
     {"Mix", "Offset", "Width", "Speed", "Feedback", "Quality", ""},
     {"%", "%", "%", "Hz", "%", "", ""},
     {127, 127, 127, 127, 127, 1, 0},
     {TextMix, TextMix, TextWidth1000, TextSpeed, TextFeedbackUnipolar, TextPlusOne, NO_TEXT},
     {MapMix, MapMixRaw, MapWidth1000, MapSpeed, MapFeedbackUnipolar, MapFlangerQuality, MapRaw}},
    {137,
     4,
     {1, 0, 1, 0},
     "3.0 Delay",
     "Delay",
     ProcessDelay,
     DelayCreate,
     DelayFree,
     DelayReset,
     {65, 56, 50, 0},
     {"Mix", "Time", "Feedback", ""},
     {"%", "ms", "%", ""},
     {127, 127, 127, 0},
     {TextMix, TextDelayTime, TextFeedbackBipolar, NO_TEXT},
     {MapMix, MapDelayTime, MapFeedbackBipolar, MapRaw}},
    {133,
     8,
     {0, 1, 1, 0},
     "3.0 Rev",
     "3.0 Rev",
     kReverbs[0],
     ReverbCreate,
     ReverbFree,
     ReverbReset,
     {31, 62, 80, 41, 74, 0, 0, 0},
     {"Mix", "Roomsize", "Decay", "Density", "HighFreqDamp", "PreDelay", "Quality", ""},
     {"%", "%", "%", "%", "%", "ms", "", ""},
     {127, 127, 127, 127, 127, 127, 3, 0},
     {TextMix, TextMix, TextMix, TextMix, TextMix, TextPreDelay, TextPlusOne, NO_TEXT},
     {MapMix, MapUnit, MapMix, MapMix, MapMix, MapUnit, MapReverbQuality, MapRaw}},
    {138,
     4,
     {1, 0, 1, 0},
     "3.0 DQualificator",
     "DQ",
     ProcessBits,
     BitsState,
     BitsState,
     BitsState,
     {12, 127, 127, 12},
     {"Drive", "ClipLevel", "Bits", "Volume"},
     {"x", "m", "b", "x"},
     {127, 127, 127, 127},
     {TextTen, TextUnit, TextBits, TextTen},
     {MapTen, MapUnit, MapBits, MapTen}},
};

} // namespace

int32_t TableCurveAt(TableCurve curve, int32_t index) {
    return At(curve, index);
}

// The reference stays valid for the whole run, because the rows are constants with static
// lifetime. An n of -1 yields the first row.
const TableEffectDescriptor& TableEffectRow(int32_t n) {
    return kRows[std::clamp(n, 0, kTableEffectCount - 1)];
}

void BitReduce(const float* in, float* out, int32_t frames, float drive, float clip, float bits, float volume,
               float scale) noexcept {
    // A clip level of 0 would make limit 0 and divide by zero below.
    const double k = clip == 0.0f ? 0.01 : double(clip);
    const double limit = double(scale) * k;
    // The number of low bits to drop: bits 31 gives 0 and bits 7 gives 24. The clamp keeps the
    // shift within 0 to 31 for out-of-range input.
    const int32_t shift = std::clamp(int32_t(31.0f - bits), 0, 31);
    // Maps -limit to limit onto the full signed 32-bit range. With scale 32768 and clip 1 the
    // factor is 65536.
    const double to_fixed = 2147483648.0 / limit, from_fixed = limit / 2147483648.0;
    // Dividing by k makes up for the lower limit: clip 0.5 halves the largest level and doubles
    // the gain.
    const double gain = double(volume) / k;
    for (int32_t i = 0; i < frames; ++i) {
        const double x = std::clamp(double(in[i]) * drive, -limit, limit);
        int64_t q = int64_t(x * to_fixed);
        // A sample at +limit gives 2147483648, one more than INT32_MAX, which is why q has 64 bits
        // and is pulled back here.
        q = std::clamp<int64_t>(q, INT32_MIN, INT32_MAX);
        // With shift 24, factor 65536 and x of 1000, q goes from 65536000 to 50331648, which is
        // 768 after scaling back; x of -1000 becomes -1024, since the shift rounds down.
        q = (q >> shift) << shift; // arithmetic: the low bits go, the sign stays
        const double y = std::trunc(double(q) * from_fixed);
        out[i] = float(y * gain);
    }
}

} // namespace mizar::audio::hosting
