/*
 * Presents a PolySynthEngine as an instrument plugin: it builds the parameters, passes their
 * changes to the engine, and saves and loads the sound as a settings chunk. A parameter has an id,
 * which is its slot, and a settings position, which is its place in the chunk; kSettingsOrder
 * joins the two. The vector points travel beside the parameters: a load or full reset stages a
 * whole set under load_lock_, and the next push moves it into the engine and publishes a copy for
 * readers. Pushes only try that lock and leave their work marked when it is taken.
 * BuildParametersAndKernel must run first, since it makes both the engine and the parameters.
 */
#include "plugins/instruments/frontends/poly_synth_plugin.h"

#include "platform/core/byteorder.h"
#include "plugins/framework/parameter_kinds.h"
#include "plugins/instruments/frontends/rate_curve_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace mizar::plugins::instruments {

namespace {

constexpr uint32_t kFlagsPolySynth = kFlagPathIndicator | kFlagInstrument | kFlagPanel;
constexpr int32_t kRouteTargetEntries = 35;
// The vector menus take the first 30 rows of kTargets, so they end at "Lfo1Rate" and lack the
// envelope times and "Glide".
constexpr int32_t kVectorTargetEntries = 30;

// Target menu: text and the router's code, in menu order.
struct MenuEntry {
    const char* text;
    // This is the parameter's value for the entry, not its place in the menu: "Pitch 1" stands
    // third but carries 29.
    float value;
};
// The first 30 rows also serve the vector menus, so a row added or moved across that border
// changes what those menus offer.
constexpr MenuEntry kTargets[kRouteTargetEntries] = {
    {"Off", 0},       {"Pitch123", 1},  {"Pitch 1", 29},  {"Pitch 2", 2},   {"Pitch 3", 3},
    {"Detune", 4},    {"OscWaves", 5},  {"Osc1Wave", 6},  {"Osc2Wave", 7},  {"Osc3Wave", 8},
    {"OscWaveB", 34}, {"Osc1WavB", 31}, {"Osc2WavB", 32}, {"Osc3WavB", 33}, {"SineLevl", 9},
    {"OscLScle", 10}, {"Osc1Levl", 11}, {"Osc2Levl", 12}, {"Osc3Levl", 13}, {"Cutoff 1", 14},
    {"Cutoff 2", 16}, {"Cut 1+2", 19},  {"Cut1inv2", 20}, {"Reso 1", 15},   {"Reso 2", 17},
    {"LPF FM", 18},   {"FltBlend", 30}, {"Amp", 21},      {"Pan", 22},      {"Lfo1Rate", 23},
    {"Env2Dec", 24},  {"Env2Time", 25}, {"Env3Dec", 26},  {"Env3Time", 27}, {"Glide", 28},
};
// The codes differ from those in kVias for the same controller: LFO1 is 0 here and 15 there. A
// value must be looked up in the table of its own parameter.
constexpr MenuEntry kSources[22] = {
    {"LFO1  ", 0},  {"LFO2  ", 1},  {"Env1  ", 2},  {"Env2  ", 3},  {"Env3  ", 4},  {"Pad-X ", 13},
    {"Pad-Y ", 14}, {"Max   ", 5},  {"Kybd  ", 6},  {"Velo  ", 7},  {"Bender", 8},  {"ModWhl", 9},
    {"Touch ", 10}, {"Whl+To", 19}, {"Exp   ", 11}, {"Breath", 12}, {"Ctrl16", 15}, {"Ctrl17", 16},
    {"Ctrl18", 17}, {"Ctrl19", 18}, {"RndNO1", 20}, {"RndNO2", 21},
};
// Only this table has an "Off" entry, and it takes code 0, which as a source means LFO1.
constexpr MenuEntry kVias[22] = {
    {"Off", 0},     {"LFO1  ", 15}, {"LFO2  ", 16}, {"Env1  ", 17}, {"Env2  ", 18}, {"Env3  ", 19},
    {"Pad-X ", 11}, {"Pad-Y ", 12}, {"Kybd  ", 1},  {"Velo  ", 2},  {"Bender", 14}, {"ModWhl", 3},
    {"Touch ", 4},  {"Whl+To", 13}, {"Exp   ", 5},  {"Breath", 6},  {"Ctrl16", 7},  {"Ctrl17", 8},
    {"Ctrl18", 9},  {"Ctrl19", 10}, {"RndNO1", 20}, {"RndNO2", 21},
};
// The index is the parameter value, and the two digits in each text repeat it, so the order here
// is fixed by saved sounds.
constexpr const char* kDigiWaves[100] = {
    "00-sine",  "01-glas1", "02-glas2", "03-glas3", "04-orgn1", "05-wood",  "06-syn1",  "07-syn2",
    "08-clav1", "09-mean1", "10-vox1",  "11-puls1", "12-puls2", "13-saw1",  "14-ring1", "15-thin1",
    "16-puls3", "17-clav2", "18-cold1", "19-ring2", "20-thin2", "21-sqr1",  "22-low1",  "23-puls4",
    "24-mean2", "25-reed",  "26-puls5", "27-sax1",  "28-sax2",  "29-saw2",  "30-mean3", "31-mean4",
    "32-vox2",  "33-orgn2", "34-vox3",  "35-vox4",  "36-saw3",  "37-high1", "38-saw4",  "39-saw5",
    "40-saw6",  "41-saw7",  "42-bell1", "43-bell2", "44-orgn3", "45-bell3", "46-bell4", "47-bell5",
    "48-poor1", "49-bell6", "50-poor2", "51-high2", "52-form1", "53-form2", "54-form3", "55-bell7",
    "56-poor3", "57-dark1", "58-ring3", "59-cry1",  "60-pno1",  "61-pno2",  "62-poor4", "63-sax3",
    "64-rubr1", "65-ring4", "66-pno3",  "67-pno4",  "68-orgn4", "69-clav3", "70-mel",   "71-orgn5",
    "72-orgn6", "73-orgn7", "74-orgn8", "75-orgn9", "76-ring5", "77-soft",  "78-sept",  "79-cold2",
    "80-iron1", "81-thin3", "82-rope",  "83-warm",  "84-orgn0", "85-dark2", "86-high3", "87-dark3",
    "88-puls6", "89-vox5",  "90-vox6",  "91-vox7",  "92-bell8", "93-form4", "94-form5", "95-form6",
    "96-form7", "97-form8", "98-5th",   "99-iron2",
};
constexpr const char* kLfoWaves[7] = {"TRI", "SAW DN", "SAW UP", "RECT1", "RECT2", "S/H", "LAG S/H"};
constexpr const char* kRandomGroupNames[15] = {
    "All",    "All w/o R+P", "All w/o Vec", "Waves",     "DigiWaves", "Filters",  "Envs",      "LFOs",
    "Router", "FX",          "Vector",      "VectorMix", "VectorXY",  "VecTimes", "VecStruct",
};

// The route parameters' names, made once: the parameters keep pointers to their long names.
struct RouteNames {
    // Ten routes of five names, indexed 5 * route + kind. Route 2, kind 3 is entry 13, "R2
    // Intensity Fixed", and belongs to parameter id 41 + 13 = 54.
    std::string longName[50], shortName[50];
    RouteNames() {
        static constexpr const char* kLong[5] = {" Target", " Source", " Via", " Intensity Fixed",
                                                 " Intensity Via"};
        static constexpr const char* kShort[5] = {"Trgt", "Src", "Via", "Int", "IntV"};
        for (int32_t r = 0; r < 10; ++r)
            for (int32_t k = 0; k < 5; ++k) {
                longName[5 * r + k] = "R" + std::to_string(r) + kLong[k];
                shortName[5 * r + k] = "R" + std::to_string(r) + kShort[k];
            }
    }
};
// The static is built on the first call and then shared by all plugin instances. Its strings never
// change afterwards, so pointers from c_str() stay valid beyond the life of one instance.
const RouteNames& Routes() {
    static const RouteNames names;
    return names;
}

// Parameter ids the chunk reader names.
constexpr int32_t kAnalogId = 3;
constexpr int32_t kFilterResetId = 4;
constexpr int32_t kOscStartId = 5;
constexpr int32_t kMixXId = 26;
constexpr int32_t kMixYId = 27;
constexpr int32_t kPadXId = 122;
constexpr int32_t kPadYId = 123;
constexpr int32_t kPointTimeId = 129;

// The parameter id at each settings position; 0 for the empty positions.
constexpr int32_t kSettingsOrder[kPolySynthPositions] = {
    0,   7,   3,   1,   8,   6,   2,   10,  12,  13,  0,   14,  15,  17,  18,  0,   19,  20,  22,  23,
    0,   24,  25,  26,  27,  29,  30,  31,  32,  33,  28,  34,  35,  36,  37,  38,  39,  40,  42,  41,
    43,  44,  45,  47,  46,  48,  49,  50,  52,  51,  53,  54,  55,  57,  56,  58,  59,  60,  62,  61,
    63,  64,  65,  67,  66,  68,  69,  70,  72,  71,  73,  74,  75,  77,  76,  78,  79,  80,  82,  81,
    83,  84,  85,  87,  86,  88,  89,  90,  93,  0,   92,  91,  95,  94,  98,  100, 96,  97,  99,  101,
    103, 104, 105, 106, 102, 107, 108, 110, 111, 112, 113, 109, 114, 117, 118, 119, 120, 121, 122, 123,
    9,   11,  16,  21,  0,   0,   0,   0,   116, 136, 138, 139, 140, 131, 132, 137, 134, 133, 129, 128,
    141, 142, 124, 125, 126, 127, 115, 143, 144, 145, 146, 130, 135, 4,   5,
};

// Every parameter at exactly one position.
constexpr bool OrderHoldsEachParameterOnce() {
    // Evaluated by the compiler, so an id too large for this array also stops the build: reading
    // past its end is not a constant expression.
    int seen[kPolySynthSlots] = {};
    for (int32_t id : kSettingsOrder)
        if (id != 0) ++seen[id];
    for (int32_t id = 1; id < kPolySynthSlots; ++id)
        if (seen[id] != 1) return false;
    return true;
}
// An id left out of the table would not be saved or restored, and one listed twice would take the
// value of its later position on load.
static_assert(OrderHoldsEachParameterOnce());

// Positions the chunk reader names.
constexpr int32_t kPosKeyboardMode = 4;
constexpr int32_t kPosUnison = 120;
constexpr int32_t kPosSustainSeg = 129;
constexpr int32_t kPosLoopMode = 130;
constexpr int32_t kPosLoopSeg = 132;
constexpr int32_t kPosStopMode = 135;
constexpr int32_t kPosSelectPoint = 137;
constexpr int32_t kPosVectorMode = 141;
constexpr int32_t kPosRandomIntensity = 148;
constexpr int32_t kPosDisplay = 150;
constexpr int32_t kPosEndSegment = 152;
// In chunks below version 3 this position is read as half the "Osc Start" value, while the present
// order keeps id 4, "Filter Reset", here.
constexpr int32_t kPosOscStartLegacy = 153;
// Ties six of the positions above to the table, so a shifted row stops the build. The other
// position constants must be compared by hand when the table changes.
static_assert(kSettingsOrder[kPosKeyboardMode] == 8 && kSettingsOrder[kPosUnison] == 9 &&
              kSettingsOrder[kPosSelectPoint] == 133 && kSettingsOrder[kPosVectorMode] == 142 &&
              kSettingsOrder[kPosDisplay] == kPolySynthDisplayId && kSettingsOrder[kPosEndSegment] == 135);

// The mix triangle's band for a mix X, and the tolerance a stored Y may lie outside it.
constexpr float kBandSlope = 0.57735f;
constexpr float kBandTolerance = 0.001f;
constexpr float kMaxPointMs = 10000.0f;

// Truncation toward zero of a stored float; what is no number, or too large, matches no case.
int64_t Whole(float v) {
    // The limit comes before the cast because converting a float that does not fit the integer
    // type is undefined. Fractions are dropped, so 1.9 gives 1 and -0.5 gives 0.
    if (!std::isfinite(v) || std::fabs(v) > 1e9f) return -1;
    return int64_t(v);
}

// The two older vector-envelope layouts: loop mode and stop mode split differently, and the
// vector modes and the random intensity counted from another origin.
void ConvertVersion2Or3(float* stored) {
    // Old loop modes 0 and 1 both mean no loop and differ in how the envelope stops: 0 becomes Off
    // with Normal, 1 becomes Off with Finish.
    const int64_t loop = Whole(stored[kPosLoopMode]);
    if (loop == 0) {
        stored[kPosLoopMode] = 0.0f;
        stored[kPosStopMode] = 0.0f;
    } else if (loop == 1) {
        stored[kPosLoopMode] = 0.0f;
        stored[kPosStopMode] = 1.0f;
    } else {
        // The higher modes move down by one, so an old 3 becomes 2, "Backward". A NaN also takes
        // this branch and stays NaN, which the loader then skips.
        stored[kPosLoopMode] -= 1.0f;
        // A stop mode that was set survives only if the sustain segment lies after the loop
        // segment: sustain 5 with loop 2 gives Finish, sustain 2 with loop 5 gives Normal.
        if (stored[kPosStopMode] != 0.0f)
            stored[kPosStopMode] = stored[kPosSustainSeg] > stored[kPosLoopSeg] ? 1.0f : 0.0f;
    }
    // Old 0 becomes "Mix" and old 1 becomes "Mix+XY"; other values pass unchanged. The mode is
    // read before either write, so a converted 1 is not converted again.
    const int64_t mode = Whole(stored[kPosVectorMode]);
    if (mode == 0)
        stored[kPosVectorMode] = 1.0f;
    else if (mode == 1)
        stored[kPosVectorMode] = 3.0f;
    // The parameter's range starts at 1, so a stored 0 is raised to that lowest value.
    if (stored[kPosRandomIntensity] == 0.0f) stored[kPosRandomIntensity] = 1.0f;
}

PolySynthVectorPoint CurrentMixPadTime(const BuiltinPlugin& p) {
    // The fields come from the parameters and not from the engine, so callers must have set the
    // parameters first. The result then fills all points of a sound that has none of its own.
    PolySynthVectorPoint point;
    point.mixX = p.GetParameter(kMixXId)->GetValue();
    point.mixY = p.GetParameter(kMixYId)->GetValue();
    point.padX = p.GetParameter(kPadXId)->GetValue();
    point.padY = p.GetParameter(kPadYId)->GetValue();
    point.time = p.GetParameter(kPointTimeId)->GetValue();
    return point;
}

// A stored point into `into`: each field clamped into its range, mix Y into the triangle's band
// for its X; a field that is no number keeps the point's current one.
void TakeStoredPoint(const float* f, PolySynthVectorPoint& into) {
    // NaN must be caught first because clamp would hand it through. Infinities need no test: clamp
    // turns them into the nearest limit.
    if (!std::isnan(f[0])) into.mixX = std::clamp(f[0], 0.0f, 1.0f);
    if (!std::isnan(f[1])) {
        // This is X after the line above has taken it, so Y is judged against the X it will be
        // used with, or against the kept X when the stored one was NaN.
        const float x = into.mixX;
        const float upper = kBandSlope * (1.0f + x), lower = kBandSlope * (1.0f - x);
        float y = f[1];
        // A Y within the tolerance is kept exactly as stored, so rounding at the border does not
        // move a saved point. With X = 0, 0.578 stays as it is and 0.6 becomes 0.57735.
        if (y - upper > kBandTolerance)
            y = upper;
        else if (y - lower < -kBandTolerance)
            y = lower;
        into.mixY = y;
    }
    if (!std::isnan(f[2])) into.padX = std::clamp(f[2], -1.0f, 1.0f);
    if (!std::isnan(f[3])) into.padY = std::clamp(f[3], -1.0f, 1.0f);
    if (!std::isnan(f[4])) into.time = std::clamp(f[4], 0.0f, kMaxPointMs);
}

// "VecEnv LoopSmooth": its text is the engine's text of point 0.
class LoopSmoothParameter : public PowerCurveParameter {
public:
    LoopSmoothParameter(BuiltinPlugin* owner, const PolySynthEngine* engine)
        : PowerCurveParameter("VecEnv LoopSmooth", "VLpSmo", "", 0.0f, 10000.0f, 4, 127, owner, false,
                              "#3.2f", 2, 0.000125f),
          engine_(engine) {}
    bool ValueText(char* buffer, int size, int32_t) override {
        // Four is the least that holds one character of the number, a two-character unit and the
        // terminator.
        if (!buffer || size < 4) return false;
        char text[16] = {}, unit[8] = {};
        if (!engine_ || !engine_->FormatPointTime(0, text, unit)) return false;
        // The number is cut first, leaving three bytes for the unit and the terminator, so a short
        // buffer loses digits at the end and not the unit.
        std::string s(text, std::min(std::strlen(text), size_t(size - 3)));
        s += unit;
        // Covers a unit longer than two characters; one byte always remains for the terminator
        // copied below.
        s.resize(std::min(s.size(), size_t(size - 1)));
        std::memcpy(buffer, s.c_str(), s.size() + 1);
        return true;
    }

private:
    // Borrowed: the plugin owns the engine and deletes it.
    const PolySynthEngine* engine_;
};

} // namespace

PolySynthPlugin::PolySynthPlugin() : InstrumentFrontEnd(kPolySynthSlots) {
    // The engine stays null after construction, and BuildParametersAndKernel makes it later. This
    // is why the methods that may be called earlier test engine_.
    InstrumentSetIdentity(*this, "VJ2", "VJ2", kPolySynthId, 10, kFlagsPolySynth);
}

PolySynthPlugin::~PolySynthPlugin() {
    // From here until DeleteSlots returns, the parameters outlive the engine, so nothing run while
    // deleting the slots may ask LoopSmoothParameter for its text.
    delete engine_;
    engine_ = nullptr;
    DeleteSlots();
}

void PolySynthPlugin::NoteParameterChange(int32_t number) {
    if (number >= 1 && number < kPolySynthSlots) {
        // One bit per parameter, 64 to a word: id 70 is bit 6 of word 1. The last change decides,
        // so a change from elsewhere clears a bit that the host had set.
        const uint64_t bit = uint64_t(1) << (number % 64);
        if (state_word.load(std::memory_order_acquire) & kStateHostSetting)
            host_changed_[size_t(number / 64)].fetch_or(bit, std::memory_order_acq_rel);
        else
            host_changed_[size_t(number / 64)].fetch_and(~bit, std::memory_order_acq_rel);
    }
    // The bit is written before the base class notes the change, so a push started by that note
    // already finds the right origin.
    InstrumentFrontEnd::NoteParameterChange(number);
}

void PolySynthPlugin::PushOne(int32_t index) {
    if (!engine_ || index < 1 || index >= kPolySynthSlots) return;
    const uint64_t bit = uint64_t(1) << (index % 64);
    // Reading and clearing is one atomic step, so a host change arriving after it sets the bit
    // anew and is kept for the next push.
    engine_->pushFromHost = (host_changed_[size_t(index / 64)].fetch_and(~bit) & bit) != 0;
    // The voice layout clears the engine: the block's events are kept around it.
    if (index == 1 || index == 8 || index == 9)
        InstrumentPushKeepingEvents(*this, *engine_, index);
    else
        InstrumentPushOne(*this, engine_, index);
    // The flag holds for this one push only. Left set, it would make later engine work look as if
    // the host had caused it.
    engine_->pushFromHost = false;
}

void PolySynthPlugin::StagePoints(const PolySynthVectorPoint* points, bool ordered) {
    // The caller must hold load_lock_. A set that is still waiting is simply replaced, so only the
    // newest one reaches the engine.
    std::copy(points, points + kPolySynthPoints, staged_);
    staged_waiting_ = true;
    // The order request is sticky: if a reset stages its points over a load that was not yet
    // taken, the order is still enforced.
    order_pending_ = order_pending_ || ordered;
    // The flush must run PushParameters even when it would only push de-click parameters.
    immediate_pending.store(true, std::memory_order_release);
    CountChange();
}

// For callers that already hold load_lock_. A waiting set wins because it is the newest state;
// otherwise the copy from the last push is used, since the engine's own points may be changing on
// the audio thread.
void PolySynthPlugin::CopyCurrentPoints(PolySynthVectorPoint* points) const {
    const PolySynthVectorPoint* from = staged_waiting_ ? staged_ : published_;
    std::copy(from, from + kPolySynthPoints, points);
}

void PolySynthPlugin::CurrentPoints(PolySynthVectorPoint* points) const {
    // The mutex is not recursive, so code that already holds it must use CopyCurrentPoints
    // instead.
    const std::lock_guard<std::mutex> lock(load_lock_);
    CopyCurrentPoints(points);
}

// The staged points replace the engine's after the block's pushes, which may have moved the old
// selected point; the parameters then show the selected one of the new points.
void PolySynthPlugin::TakeStagedPoints(int32_t which) {
    if (!staged_waiting_) return;
    // The engine needs no test here: PushParameters returns before this call when there is none.
    std::copy(staged_, staged_ + kPolySynthPoints, engine_->points);
    staged_waiting_ = false;
    engine_->ReloadVectorPoints();
    engine_->ShowSelectedPoint();
    // Only a loaded set asks for this; it comes after the new points and their selected one are in
    // place.
    if (order_pending_) engine_->EnforceOrder();
    order_pending_ = false;
    // A second pass, so that parameter changes made by the calls above reach the engine in the
    // same block. It names the base version because the override would try a lock that this thread
    // already holds.
    InstrumentFrontEnd::PushParameters(which);
}

void PolySynthPlugin::PushParameters(int32_t which) {
    // Trying instead of waiting keeps the audio thread from stalling behind a load or a save.
    const std::unique_lock<std::mutex> lock(load_lock_, std::try_to_lock);
    if (!lock.owns_lock()) {
        // A load is under way: its changes and everything marked stay for the next block.
        immediate_pending.store(true, std::memory_order_release);
        CountChange();
        return;
    }
    // Inserts and deletes act on the points the panel was showing, so they run before a staged set
    // replaces those points.
    RunRequests();
    InstrumentFrontEnd::PushParameters(which);
    if (!engine_) return;
    TakeStagedPoints(which);
    // Copied last, so readers see the points after the requests, the pushes and the staged set
    // have all taken effect.
    std::copy(engine_->points, engine_->points + kPolySynthPoints, published_);
}

// Only a de-click flush pushes one parameter: one that finds a load under way waits, marked, for
// the next faded block.
void PolySynthPlugin::PushParameter(int32_t index) {
    const std::unique_lock<std::mutex> lock(load_lock_, std::try_to_lock);
    if (!lock.owns_lock()) {
        // The base version is called directly because the override would rewrite the host bit from
        // the present state word, losing the origin recorded with the change itself.
        InstrumentFrontEnd::NoteParameterChange(index);
        RequestDeclick();
        CountChange();
        return;
    }
    InstrumentFrontEnd::PushParameter(index);
}

// One writer at a time (the panel's thread) and the audio thread reading.
bool PolySynthPlugin::Request(int32_t kind, int32_t point, float position) {
    const uint32_t w = request_write_.load(std::memory_order_relaxed);
    // Both counters run freely and are reduced only when indexing: write 9 and read 6 mean three
    // waiting. The unsigned difference stays right when a counter wraps, though the slot index
    // stays in step only if kRequests divides 2^32. A full ring refuses the request.
    if (w - request_read_.load(std::memory_order_acquire) >= kRequests) return false;
    requests_[w % kRequests] = {kind, point, position};
    // The release store makes the filled slot visible together with the new count; moved above the
    // slot's write, it could show the reader a half-written request.
    request_write_.store(w + 1, std::memory_order_release);
    CountChange();
    return true;
}

bool PolySynthPlugin::RequestInsertPoint(int32_t after, float position) {
    // Kind 1 inserts and kind 2 deletes; RunRequests tests the same numbers. False means that the
    // ring was full and nothing was queued.
    return Request(1, after, position);
}

bool PolySynthPlugin::RequestDeletePoint(int32_t point) {
    return Request(2, point, 0.0f);
}

void PolySynthPlugin::RunRequests() {
    uint32_t r = request_read_.load(std::memory_order_relaxed);
    // Read once, so requests added during the loop wait for the next push and the loop cannot be
    // kept running by the panel.
    const uint32_t w = request_write_.load(std::memory_order_acquire);
    for (; r != w; ++r) {
        const PointRequest& q = requests_[r % kRequests];
        // Without an engine the request is still consumed, so the ring does not fill up with
        // entries that nobody can serve.
        if (!engine_) continue;
        if (q.kind == 1)
            engine_->InsertVectorPoint(q.point, q.position);
        else if (q.kind == 2)
            engine_->DeleteVectorPoint(q.point);
    }
    // Stored only after the loop, since it hands the slots back to the writer, which may overwrite
    // them at once.
    request_read_.store(r, std::memory_order_release);
}

void PolySynthPlugin::MidiEvent(const PluginMidiEvent& event) {
    // Events that arrive before the engine exists are dropped, not kept for later.
    if (engine_) PluginQueueMidiEvents(*engine_, &event);
}

void PolySynthPlugin::Process(int) {
    if (engine_) KernelProcessBlockAt(*engine_, block_inputs, block_outputs, block_position);
}

bool PolySynthPlugin::Reset(int32_t) {
    // An absent engine counts as success, and the base reset runs even when the engine's own reset
    // reports an error.
    const int r = engine_ ? engine_->InstrumentEngineReset() : 0;
    BuiltinPlugin::Reset(0);
    return r == 0;
}

bool PolySynthPlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return InstrumentLayoutSupports(InstrumentLayout::kMonoToStereo, inputs, outputs);
}

int PolySynthPlugin::BuildParametersAndKernel() {
    // The engine comes first because the "VecEnv LoopSmooth" parameter below stores a pointer to
    // it.
    engine_ = MakeEngine();
    engine_->ProcessorSetOwner(this);
    engine_->hostKnownByPusher = true;
    const int prepared = engine_->EnginePrepare(input_channels, output_channels, sample_rate);

    // All the builders below end here. The flags are added to those the constructor set, and the
    // parameter goes into the slot of its id, to be deleted with the slots.
    auto put = [&](int32_t id, PluginParameter* p, float def, uint32_t flags) {
        p->SetFlags(p->Flags() | flags);
        p->SetDefaultValue(def, kSourceSilent);
        SetSlot(id, p);
        return p;
    };
    auto linear = [&](int32_t id, const char* ln, const char* sn, const char* unit, float lo, float hi,
                      int32_t n, float def, uint32_t flags) {
        return put(id, new LinearParameter(ln, sn, unit, lo, hi, n, this, false, "%f", 0), def, flags);
    };
    auto power = [&](int32_t id, const char* ln, const char* sn, const char* unit, float lo, float hi,
                     int32_t e, int32_t n, const char* format, int precision, float share, float def,
                     uint32_t flags) {
        return put(id,
                   new PowerCurveParameter(ln, sn, unit, lo, hi, e, n, this, false, format, precision, share),
                   def, flags);
    };
    auto frequency = [&](int32_t id, const char* ln, const char* sn, const char* unit, float lo, float hi,
                         int32_t n, const char* format, int precision, float def, uint32_t flags) {
        return put(id, new FrequencyParameter(ln, sn, unit, lo, hi, n, this, false, format, precision), def,
                   flags);
    };
    // The default is an entry's code, not its index, as in the tables above.
    auto menu = [&](int32_t id, const char* ln, const char* sn, int32_t n, const MenuEntry* entries,
                    float def, uint32_t flags) {
        auto* s = new SwitchParameter(ln, sn, "", n, this, flags);
        for (int32_t j = 0; j < n; ++j)
            s->SetEntryWithValue(j, entries[j].text, entries[j].value);
        return put(id, s, def, flags);
    };
    // Here the value equals the index, so a default of 1 selects the second text and the order of
    // the list is part of the saved format.
    auto texts = [&](int32_t id, const char* ln, const char* sn, std::initializer_list<const char*> list,
                     float def, uint32_t flags = 0x1) {
        auto* s = new SwitchParameter(ln, sn, "", int32_t(list.size()), this, flags);
        int32_t j = 0;
        for (const char* t : list)
            s->SetEntryWithValue(j, t, float(j)), ++j;
        return put(id, s, def, flags);
    };
    auto named = [&](int32_t id, const char* ln, const char* sn, int32_t n, const char* const* list,
                     float def, uint32_t flags) {
        auto* s = new SwitchParameter(ln, sn, "", n, this, flags);
        for (int32_t j = 0; j < n; ++j)
            s->SetEntryWithValue(j, list[j], float(j));
        return put(id, s, def, flags);
    };
    auto time = [&](int32_t id, const char* ln, const char* sn, float def) {
        return power(id, ln, sn, "ms", 0.0f, 10000.0f, 4, 127, "#3.2f", 2, 0.000125f, def, 0x400);
    };

    // Voice and keyboard.
    linear(1, "Voices", "Voices", "", 1, 32, 31, 8, 0x80);
    linear(2, "Tune", "Tune", " c", -50, 50, 100, 0, 0xc00);
    power(3, "Analog", "Analog", "", 0, 1, 2, 127, "%f", 3, 0.0f, 0, 0x400);
    texts(4, "Filter Reset", "FltRst", {"OFF", "ON"}, 0);
    texts(5, "Osc Start", "OscSta", {"free", "soft", "hard"}, 0);
    linear(6, "Bender Range", "Bender", "", 0, 36, 36, 2, 0x0);
    power(7, "Glide", "Glide", "ms", 0, 5000, 3, 127, "#3.2f", 2, 0.0f, 0, 0x400);
    texts(8, "Keyboard Mode", "KybdMd", {"Poly", "Mono", "Legato"}, 0);
    texts(9, "Unison", "Unison", {"OFF", "ON"}, 0);
    texts(10, "Const. Beat", "CBD", {"Off", "25%", "50%", "75%", "100%"}, 0);
    // Oscillators and the level mixer.
    static constexpr const char* kOscNames[3][5][2] = {
        {{"Osc1", "Osc1"},
         {"Osc1 Semi", "O1Semi"},
         {"Osc1 Detune", "O1Dtne"},
         {"Osc1 Wave", "O1Wave"},
         {"Osc1 DigiWave", "O1DigW"}},
        {{"Osc2", "Osc2"},
         {"Osc2 Semi", "O2Semi"},
         {"Osc2 Detune", "O2Dtne"},
         {"Osc2 Wave", "O2Wave"},
         {"Osc2 DigiWave", "O2DigW"}},
        {{"Osc3", "Osc3"},
         {"Osc3 Semi", "O3Semi"},
         {"Osc3 Detune", "O3Dtne"},
         {"Osc3 Wave", "O3Wave"},
         {"Osc3 DigiWave", "O3DigW"}},
    };
    // Each oscillator takes five ids in a row, starting at 11, 16 and 21, so "Osc2 Detune" is 16 +
    // 2 = 18.
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t id = 11 + 5 * k;
        texts(id, kOscNames[k][0][0], kOscNames[k][0][1], {"OFF", "ON"}, 1);
        linear(id + 1, kOscNames[k][1][0], kOscNames[k][1][1], " s", -36, 36, 72, 0, 0xc00);
        linear(id + 2, kOscNames[k][2][0], kOscNames[k][2][1], " c", -50, 50, 100, 0, 0xc00);
        linear(id + 3, kOscNames[k][3][0], kOscNames[k][3][1], "", 0, 104, 104, k == 0 ? 2 : 5, 0x0);
        named(id + 4, kOscNames[k][4][0], kOscNames[k][4][1], 100, kDigiWaves, 0, 0x3);
    }
    linear(26, "OscLevelX", "OscLvX", "", 0, 1, 200, kMixCentreX, 0x0);
    linear(27, "OscLevelY", "OscLvY", "", 0, kMixHeight, 200, kMixCentreY, 0x0);
    // Filters, drive and output.
    linear(28, "Drive", "Drive", "", 0, 1, 100, 0, 0x400);
    texts(29, "Filter Struct", "FStruc", {"Serial", "Para"}, 0);
    linear(30, "FilterBlend", "FBlend", "", -1, 1, 100, 0, 0xc00);
    texts(31, "MMF Mode", "F1Mode", {"LP", "HP", "PEAK", "NOTCH", "BP"}, 0);
    linear(32, "MMF Cutoff", "F1Cut", "", 0, 1, 500, 0.5f, 0x400);
    linear(33, "MMF Resonance", "F1Reso", "", 0, 1, 100, 0, 0x400);
    texts(34, "LPF Mode", "F2Mode", {"12 dB", "18 dB", "24 dB"}, 0);
    texts(35, "Fatness", "F2Fat", {"OFF", "ON"}, 0);
    linear(36, "LPF Cutoff", "F2Cut", "", 0, 1, 500, 0.5f, 0x400);
    linear(37, "LPF Resonance", "F2Reso", "", 0, 1, 100, 0, 0x400);
    linear(38, "LPF FM", "F2FM", "", 0, 1, 100, 0, 0x400);
    power(39, "Sine Level", "SineLv", "", 0, 1, 2, 100, "%f", 3, 0.0f, 0, 0x400);
    put(40, new SplitRangeParameter("Level", "Level", "dB", -84, -12, 6, 36, 72, this, false, "%f", 0), 0,
        0x400);
    // The router.
    const RouteNames& rn = Routes();
    // Route r takes ids 41 + 5r to 45 + 5r, in the order of the names in RouteNames, so the ten
    // routes fill 41 to 90.
    for (int32_t r = 0; r < 10; ++r) {
        const int32_t id = 41 + 5 * r, n = 5 * r;
        menu(id, rn.longName[n].c_str(), rn.shortName[n].c_str(), kRouteTargetEntries, kTargets, 0, 0x7);
        // The default 5 is the code of "Max", which stands eighth in the source menu.
        menu(id + 1, rn.longName[n + 1].c_str(), rn.shortName[n + 1].c_str(), 22, kSources, 5, 0x1);
        menu(id + 2, rn.longName[n + 2].c_str(), rn.shortName[n + 2].c_str(), 22, kVias, 0, 0x1);
        linear(id + 3, rn.longName[n + 3].c_str(), rn.shortName[n + 3].c_str(), "", -1, 1, 200, 0, 0xc00);
        linear(id + 4, rn.longName[n + 4].c_str(), rn.shortName[n + 4].c_str(), "", -1, 1, 200, 0, 0xc00);
    }
    // LFOs.
    named(91, "LFO1 Waveform", "L1Wave", 7, kLfoWaves, 0, 0x1);
    frequency(92, "LFO1 Rate", "L1Rate", "Hz", 0.01f, 100.0f, 127, "#4.3f", -2, 6, 0x400);
    put(93,
        new BipolarCurveParameter("LFO1 EG", "L1Env", "ms", 1, 10000, 4, 126, false, true, this, "#3.2f", 2),
        0, 0xc00);
    named(94, "LFO2 Waveform", "L2Wave", 7, kLfoWaves, 0, 0x1);
    put(95, new SyncRateParameter("LFO2 Rate", "L2Rate", "Hz", 0.05f, 20.0f, 105, this, "%3.2f", 3, true), 6,
        0xc00);
    // Envelopes.
    texts(96, "Env1 Mode", "E1Mode", {"Decay", "Release"}, 0);
    texts(97, "Env1 Trigger", "E1Trig", {"Poly", "Mono", "Retrig"}, 0);
    time(98, "Env1 Attack0", "E1Atk0", 1);
    time(99, "Env1 Attack127", "E1AtkF", 1);
    time(100, "Env1 Dec/Rel", "E1DcRe", 100);
    // Both envelopes have the same seven parameters in the same order, from id 101 for Env2 and
    // 108 for Env3. The names are static because they must outlast this call if a parameter keeps
    // the pointer.
    for (int32_t k = 2; k <= 3; ++k) {
        const int32_t id = k == 2 ? 101 : 108;
        static constexpr const char* kEnvNames[2][7][2] = {
            {{"Env2 Attack0", "E2Atk0"},
             {"Env2 Attack127", "E2AtkF"},
             {"Env2 Decay", "E2Dcay"},
             {"Env2 SusTime", "E2SusT"},
             {"Env2 Sustain", "E2Sus"},
             {"Env2 Release", "E2Rel"},
             {"Env2 VeloLevel", "E2LVel"}},
            {{"Env3 Attack0", "E3Atk0"},
             {"Env3 Attack127", "E3AtkF"},
             {"Env3 Decay", "E3Dcay"},
             {"Env3 SusTime", "E3SusT"},
             {"Env3 Sustain", "E3Sus"},
             {"Env3 Release", "E3Rel"},
             {"Env3 VeloLevel", "E3LVel"}},
        };
        const auto& nm = kEnvNames[k - 2];
        time(id, nm[0][0], nm[0][1], 1);
        time(id + 1, nm[1][0], nm[1][1], 1);
        time(id + 2, nm[2][0], nm[2][1], 100);
        put(id + 3,
            new BipolarCurveParameter(nm[3][0], nm[3][1], "ms", 0.01f, 10000, 4, 126, true, true, this,
                                      "#3.2f", 2),
            0, 0xc00);
        power(id + 4, nm[4][0], nm[4][1], "", 0, 1, 2, 127, "%f", 3, 0.0f, 1, 0x400);
        time(id + 5, nm[5][0], nm[5][1], 100);
        linear(id + 6, nm[6][0], nm[6][1], "", 0, 1, 100, 0.5f, 0x400);
    }
    // Effects and the filter bypass.
    texts(115, "Bypass Filter", "FltByp", {"Off", "On"}, 0);
    ParameterSetDeferred(*texts(116, "FX Dist Type", "DistTy", {"SOFT", "HARD"}, 0));
    linear(117, "FX Dist Gain", "DistGn", "dB", 0, 20, 100, 0, 0x400);
    frequency(118, "FX Dist Tone", "DistTn", "Hz", 2000, 20000, 100, "%f", -2, 6000, 0x400);
    ParameterSetDeferred(*texts(119, "FX Mod Type", "ModTyp", {"Chorus", "Flanger", "Phaser"}, 0));
    frequency(120, "FX Mod Rate", "ModRte", "Hz", 0.1f, 10, 100, "%f", -2, 0.7f, 0x400);
    linear(121, "FX Mod Intensity", "ModInt", "", 0, 100, 100, 0, 0x400);
    // The vector section.
    linear(122, "ModPad X", "Mod X", "", -1, 1, 200, 0, 0xc00);
    linear(123, "ModPad Y", "Mod Y", "", -1, 1, 200, 0, 0xc00);
    menu(124, "Vector X Target", "VeXTgt", kVectorTargetEntries, kTargets, 0, 0x7);
    linear(125, "Vector X Amount", "VXAmt", "", -1, 1, 200, 0, 0xc00);
    menu(126, "Vector Y Target", "VeYTgt", kVectorTargetEntries, kTargets, 0, 0x7);
    linear(127, "Vector Y Amount", "VYAmt", "", -1, 1, 200, 0, 0xc00);
    power(128, "VecEnv TimeScale", "VTmScl", "%", 10, 1000, 2, 63, "#3.1f", 2, 0.0f, 100, 0xc00);
    time(129, "VecEnv Time", "VTime", 500);
    time(130, "VecEnv RelTime", "VRTime", 500);
    // Shares the range and curve of `time`, which must be changed along with it. Its unit is empty
    // because ValueText adds the engine's unit itself.
    put(131, new LoopSmoothParameter(this, engine_), 500, 0x400);
    PluginParameter* loop_rate = put(
        132,
        new SyncRateParameter("VecEnv LoopRate", "VLpRte", "Hz", 0.05f, 20.0f, 105, this, "%3.2f", 3, true),
        0, 0xc00);
    // Gives the value 0, which is also the default, a word in place of a number; the loop count
    // below does the same with "infinite".
    ParameterSetDisplayText(*loop_rate, "as set", 0.0f);
    linear(133, "VecEnv SelectPoint", "VSelPt", "", 0, 14, 14, 1, 0x0);
    texts(134, "VecEnv PointSolo", "VPSolo", {"Off", "On"}, 1);
    linear(135, "VecEnv EndSegment", "VEndSg", "", 2, 14, 12, 2, 0x0);
    linear(136, "VecEnv SustainSeg", "VSusSg", "", 0, 14, 14, 1, 0x0);
    texts(137, "VecEnv StopMode", "VStopMd", {"Normal", "Finish"}, 0);
    texts(138, "VecEnv LoopMode", "VLpMod", {"Off", "Forward", "Backward", "Alternate"}, 0);
    ParameterSetDisplayText(*linear(139, "VecEnv LoopCount", "VLpCnt", "", 0, 10, 10, 0, 0x0), "infinite",
                            0.0f);
    linear(140, "VecEnv LoopSeg", "VLpSeg", "", 0, 14, 14, 0, 0x0);
    texts(141, "VecEnv FixTimeScl", "VFixTm", {"Off", "Fix"}, 0);
    texts(142, "Vector Mode", "VeMode", {"Off", "Mix", "XY", "Mix+XY"}, 3);
    // The randomizer and the panel page.
    texts(143, "RND Trigger", "RndTrg", {"Off", "Randomize"}, 0, 0x31);
    linear(144, "RND Intensity", "RndInt", "%", 1, 100, 99, 1, 0x0);
    named(145, "RND Group", "RndGrp", 15, kRandomGroupNames, 0, 0x7);
    texts(146, "Display", "Disply", {"Router", "Vector"}, 0);

    PluginNumberParameters(*this);
    // Needs the slots to be filled, and must come before the reset, which walks through
    // settingsOrder.
    FillSettingsOrder();
    // Step 0, silently: the reset below then changes, and pushes, the voice count and the
    // detunes, while keyboard mode and unison stay with the engine's own setting.
    for (int32_t id : {13, 18, 23, 1, 9, 8})
        GetParameter(id)->SetStep(0, kSourceSilent);
    // "Voices", for instance, goes from step 0, one voice, to its reset value. The initial sound
    // has to follow, because the reset would overwrite it.
    ResetParameters(0);
    SetInitialSound();
    return prepared;
}

PolySynthEngine* PolySynthPlugin::MakeEngine() {
    return new PolySynthEngine(512, kPolySynthVoices);
}

void PolySynthPlugin::SetInitialSound() {
    // Pairs of parameter id and value, with menu codes for the routes. Ids 41 to 45 send LFO2 to
    // "Pitch123" via the mod wheel, and 71 to 75 send the keyboard to "Cut 1+2". These are not
    // defaults, so a later reset does not bring them back.
    static constexpr std::pair<int32_t, float> kInitial[] = {
        {18, 3},    {23, -3},   {30, -1}, {32, 0.5f}, {36, 0}, {105, 0.5f}, {42, 1},
        {41, 1},    {43, 3},    {44, 0},  {45, 0.2f}, {67, 3}, {66, 19},    {68, 0},
        {69, 0.5f}, {70, 0.5f}, {72, 6},  {71, 19},   {73, 0}, {74, 0.25f}, {75, 0.25f},
    };
    for (const auto& [id, value] : kInitial)
        GetParameter(id)->SetValue(value, kSourceNormal);
}

void PolySynthPlugin::FillSettingsOrder() {
    // Empty positions stay null, so code that walks the array must test each entry.
    std::fill(std::begin(settingsOrder), std::end(settingsOrder), nullptr);
    for (int32_t k = 0; k < kPolySynthPositions; ++k)
        if (kSettingsOrder[k] != 0) settingsOrder[k] = GetParameter(kSettingsOrder[k]);
}

void PolySynthPlugin::ResetPosition(int32_t position) {
    // The position is not checked here; the callers keep it in range.
    PluginParameter* p = settingsOrder[position];
    if (!p) return;
    // Factory defaults are indexed by position, not by id. A set shorter than the position falls
    // back to the parameter's own default.
    if (factory_defaults && position < factory_defaults->Count())
        p->SetValue(factory_defaults->Value(position), kSourceNormal);
    else
        p->ResetToDefault(kSourceNormal);
}

void PolySynthPlugin::ResetParameters(int32_t position) {
    // Before the build there is nothing to reset.
    if (position < 0 || position >= kPolySynthPositions || !engine_) return;
    // A single position is reset without the lock and without touching the points.
    // ApplySettingsChunk depends on this: it calls here while holding load_lock_, where position 0
    // would lock the mutex twice.
    if (position > 0) return ResetPosition(position);
    const std::lock_guard<std::mutex> lock(load_lock_);
    // Position 0 holds no parameter; as an argument it stands for all of them.
    for (int32_t k = 1; k < kPolySynthPositions; ++k)
        ResetPosition(k);
    PolySynthVectorPoint points[kPolySynthPoints];
    // Read after the loop, so every point gets the values just reset.
    std::fill(std::begin(points), std::end(points), CurrentMixPadTime(*this));
    StagePoints(points, false);
    PostPanelMessage(kPanelMessageSettingsLoaded);
}

// ---- the settings chunk ----

uint32_t PolySynthPlugin::GetSettingsChunk(uint8_t* buffer) {
    // A null buffer asks only for the size; otherwise the buffer must hold that many bytes.
    if (buffer == nullptr) return kPolySynthChunkSize;
    // Positions without a parameter are never written below, so clearing first gives them a
    // defined value of 0.
    std::memset(buffer, 0, kPolySynthChunkSize);
    InstrumentChunkHead head;
    head.size = kPolySynthChunkSize;
    head.version = kPolySynthChunkVersion;
    head.count = kPolySynthPositions;
    head.id = kPolySynthId;
    InstrumentChunkWriteHead(buffer, head);
    // Under the load lock the values and the points are those of one state, not of a half-done load
    // or flush.
    const std::lock_guard<std::mutex> lock(load_lock_);
    for (int32_t k = 1; k < kPolySynthPositions; ++k)
        if (settingsOrder[k]) InstrumentChunkWriteEntry(buffer, uint32_t(k), settingsOrder[k]->GetValue());
    PolySynthVectorPoint points[kPolySynthPoints];
    CopyCurrentPoints(points);
    // The points follow the last value directly, five floats or 20 bytes each, in the field order
    // that TakeStoredPoint reads.
    uint8_t* at = buffer + kChunkHeadSize + 4 * size_t(kPolySynthPositions);
    for (const PolySynthVectorPoint& p : points)
        for (float f : {p.mixX, p.mixY, p.padX, p.padY, p.time}) {
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            // Written little-endian on every machine, while the reader takes either order
            // according to the head.
            platform::put_le32(at, bits);
            at += 4;
        }
    return kPolySynthChunkSize;
}

// All checks and reads come before the lock and the first parameter change, so a refused chunk
// leaves the present sound untouched.
bool PolySynthPlugin::ApplySettingsChunk(const uint8_t* chunk, size_t held, int32_t, int32_t) {
    if (!engine_) return false; // not built yet: no parameter to take the values
    InstrumentChunkHead head;
    if (!InstrumentChunkReadHead(chunk, held, head)) return false;
    if (head.revision != 0 || !InstrumentChunkHeadNames(head, kPolySynthId, true)) return false;
    // The count is the stored one, whatever it claims: the buffer must hold every value and,
    // from version 2, the points after them, before anything is read.
    const bool has_points = head.version >= 2;
    // Computed in 64 bits because the stored count is not limited yet: 4 * 0x40000000 would wrap
    // to 0 in 32 bits and let a short buffer pass.
    const uint64_t needed =
        uint64_t(kChunkHeadSize) + 4 * uint64_t(head.count) + (has_points ? kPolySynthPointBytes * 15 : 0);
    if (held < needed) return false;
    const uint32_t count = head.count;
    // A chunk may hold more positions than are known here; the extra ones are ignored.
    const uint32_t n = std::min<uint32_t>(count, kPolySynthPositions);
    float stored[kPolySynthPositions] = {};
    if (!InstrumentChunkReadEntries(chunk, held, head, n, stored)) return false;
    float point_fields[5 * kPolySynthPoints] = {};
    if (has_points) {
        // Found from the stored count and not from n, because a longer chunk keeps its points
        // after all of its own values.
        const uint8_t* at = chunk + kChunkHeadSize + 4 * size_t(count);
        for (float& f : point_fields) {
            const uint32_t bits = head.byte_order != 0 ? platform::be32(at) : platform::le32(at);
            std::memcpy(&f, &bits, sizeof bits);
            at += 4;
        }
    }

    // From here the load is whole to the audio thread: no block renders a part of it.
    const std::lock_guard<std::mutex> lock(load_lock_);
    auto held_at = [&](int32_t k) { return uint32_t(k) < count; };
    // An empty position or a value that is not finite is passed over, so that parameter keeps what
    // it has at this moment.
    auto set = [&](int32_t k, int source) {
        if (settingsOrder[k] && std::isfinite(stored[k])) settingsOrder[k]->SetValue(stored[k], source);
    };
    // "Display", then "VecEnv EndSegment".
    for (int32_t k : {kPosDisplay, kPosEndSegment}) {
        // A chunk too short for these two positions gets their reset values at once, so both are
        // settled before the other parameters follow.
        if (held_at(k))
            set(k, kSourceForced);
        else
            ResetParameters(k);
    }
    if (held_at(kPosKeyboardMode)) set(kPosKeyboardMode, kSourceForced);
    if (held_at(kPosUnison)) set(kPosUnison, kSourceForced);
    // Must come before the next line, which already uses the converted vector mode.
    if (head.version == 2 || head.version == 3) ConvertVersion2Or3(stored);
    if (held_at(kPosVectorMode)) set(kPosVectorMode, kSourceForced);
    for (int32_t k = 1; k <= std::min<int32_t>(int32_t(n) - 1, kPolySynthPositions - 1); ++k) {
        // Four of these were set above. The selected point waits until the loaded points are
        // staged.
        if (k == kPosKeyboardMode || k == kPosUnison || k == kPosSelectPoint || k == kPosVectorMode ||
            k == kPosDisplay)
            continue;
        // An empty position is null, which the cast turns into null again; it counts as no switch
        // and `set` then ignores it.
        const bool is_switch = dynamic_cast<SwitchParameter*>(settingsOrder[k]) != nullptr;
        set(k, is_switch ? -kSourceForced : kSourceForced);
    }
    // Positions beyond the stored count take the parameter's own default, not a factory default as
    // in ResetPosition, so nothing of the previous sound remains there.
    for (int32_t k = int32_t(n); k < kPolySynthPositions; ++k)
        if (settingsOrder[k]) settingsOrder[k]->ResetToDefault(kSourceNormal);
    // These chunks have no values of their own for the two switches, so they follow from "Analog":
    // at 0 the filter reset is ON and the oscillators start "hard", above 0 they are OFF and
    // "free". It runs after the loop because it needs the loaded "Analog" and replaces what the
    // loop set.
    if (head.version < 3) {
        const bool analog_off = GetParameter(kAnalogId)->GetValue() <= 0.0f;
        GetParameter(kFilterResetId)->SetValue(analog_off ? 1.0f : 0.0f, kSourceForced);
        GetParameter(kOscStartId)->SetValue(analog_off ? 2.0f : 0.0f, kSourceForced);
        // A value stored at this position overrules the one derived from "Analog": 0 gives 0,
        // "free", and 1 gives 2, "hard".
        if (held_at(kPosOscStartLegacy) && std::isfinite(stored[kPosOscStartLegacy]))
            GetParameter(kOscStartId)->SetValue(2.0f * stored[kPosOscStartLegacy], kSourceNormal);
    }

    PolySynthVectorPoint points[kPolySynthPoints];
    if (!has_points) {
        // Below version 2 there are no points, so each one is made from the mix, pad and time
        // parameters loaded above.
        std::fill(std::begin(points), std::end(points), CurrentMixPadTime(*this));
    } else {
        // Gives TakeStoredPoint something to keep where a stored field is NaN.
        CopyCurrentPoints(points);
        for (int32_t j = 0; j < kPolySynthPoints; ++j)
            TakeStoredPoint(point_fields + 5 * j, points[j]);
    }
    // Marked as ordered, so the engine enforces the order of the loaded points when it takes them.
    StagePoints(points, true);
    // The lock is still held, so no push can run between staging and this: the selection and the
    // new points take effect together.
    if (held_at(kPosSelectPoint)) set(kPosSelectPoint, kSourceForced);
    PostPanelMessage(kPanelMessageSettingsLoaded);
    CountChange();
    return true;
}

BuiltinPlugin* CreatePolySynthPlugin() {
    // The caller owns the result, which has no engine or parameters until BuildParametersAndKernel
    // has run.
    return new PolySynthPlugin();
}

} // namespace mizar::plugins::instruments
