/*
 * Runs a tonewheel organ as a plugin front end: it builds the parameter set, passes parameter
 * changes, MIDI and audio blocks to an engine it owns, and saves or restores parameters and preset
 * registrations as one settings chunk. The engine holds the working registrations, while readers
 * go through atomic copies: ApplySettingsChunk stages new ones, PushParameters moves them into the
 * engine, and Publish copies the engine's state back out. BuildParametersAndKernel must come
 * before any of this has an effect, since it creates both the engine and the parameters.
 */
#include "plugins/instruments/frontends/tonewheel_organ_plugin.h"

#include "platform/core/byteorder.h"
#include "plugins/framework/dsp_algorithm.h"
#include "plugins/framework/parameter_kinds.h"
#include "plugins/framework/settings_chunk.h"
#include "plugins/instruments/frontends/stored_value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace mizar::plugins::instruments {

// Position -> parameter index; 0 is an empty position.
const uint8_t kOrganSettingsOrder[kOrganChunkPositions] = {
    0,  104, 103, 2,   3,   4,   5,   0,   0,   12,  13, 14, 15,  16,  17,  18, //   0..15
    19, 20,  22,  23,  24,  25,  26,  27,  28,  29,  30, 32, 33,  36,  37,  38, //  16..31
    47, 50,  86,  95,  99,  96,  87,  0,   0,   94,  0,  39, 97,  98,  102, 88, //  32..47
    51, 52,  75,  76,  77,  80,  83,  81,  82,  55,  56, 57, 58,  34,  0,   0,  //  48..63
    0,  0,   0,   68,  85,  60,  61,  62,  0,   63,  0,  0,  70,  42,  43,  44, //  64..79
    45, 49,  40,  78,  79,  106, 107, 108, 71,  53,  90, 91, 92,  72,  73,  0,  //  80..95
    6,  7,   10,  8,   9,   105, 109, 110, 111, 112, 0,  0,  100, 66,  67,  64, //  96..111
    89, 119, 120, 122, 123, 124, 125, 126, 127, 121, 93, 48, 128, 129,          // 112..125
};

namespace {

// Must follow kOrganSettingsOrder: position 98 there holds parameter 10, "Morph".
constexpr int32_t kOrganMorphPosition = 98;

// The place in this table is the value of a preset key: 0 is no key, 1 to 11 run from C# to B, and
// "Morph" comes last so that a menu can leave it out by being one entry shorter.
constexpr const char* kOrganKeyNames[kOrganPresets] = {"None", "C#", "D", "D#", "E", "F",    "F#",
                                                       "G",    "G#", "A", "A#", "B", "Morph"};
constexpr const char* kOrganPitchNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                              "F#", "G",  "G#", "A",  "A#", "B"};

// Long and short names of the drawbars, 16' first; the long names must outlive the parameters.
constexpr const char* kUpperDrawbarNames[kOrganDrawbars][2] = {
    {"UM 16'", "UM 16'"},    {"UM 5 1/3'", "UM 513"}, {"UM 8'", "UM 8'"},
    {"UM 4'", "UM 4'"},      {"UM 2 2/3'", "UM 223"}, {"UM 2'", "UM 2'"},
    {"UM 1 3/5'", "UM 135"}, {"UM 1 1/3'", "UM 113"}, {"UM 1'", "UM 1'"}};
constexpr const char* kLowerDrawbarNames[kOrganDrawbars][2] = {
    {"LM 16'", "LM 16'"},    {"LM 5 1/3'", "LM 513"}, {"LM 8'", "LM 8'"},
    {"LM 4'", "LM 4'"},      {"LM 2 2/3'", "LM 223"}, {"LM 2'", "LM 2'"},
    {"LM 1 3/5'", "LM 135"}, {"LM 1 1/3'", "LM 113"}, {"LM 1'", "LM 1'"}};
// Listed in the order of the name tables, so the upper manual starts with 16', 5 1/3' and 8' fully
// out, and the lower one with 8' and 4'.
constexpr float kUpperDrawbarDefaults[kOrganDrawbars] = {8, 8, 8, 0, 0, 0, 0, 0, 0};
constexpr float kLowerDrawbarDefaults[kOrganDrawbars] = {0, 0, 8, 8, 0, 0, 0, 0, 0};

// Controllers with a short name in the controller menu.
const char* OrganControllerName(int32_t c) {
    // Controllers without a case give null, and the menu then shows the bare number: 1 reads "1
    // ModWhl", 3 reads "3".
    switch (c) {
    case 1:
        return "ModWhl";
    case 2:
        return "Breath";
    case 4:
        return "Foot";
    case 5:
        return "PrtTim";
    case 6:
        return "Data";
    case 7:
        return "Vol";
    case 8:
        return "Balnce";
    case 10:
        return "Pan";
    case 11:
        return "Exp";
    case 16:
        return "GP1";
    case 17:
        return "GP2";
    case 18:
        return "GP3";
    case 19:
        return "GP4";
    case 70:
        return "SndVar";
    case 71:
        return "HarCnt";
    case 72:
        return "RelTim";
    case 73:
        return "AttTim";
    case 74:
        return "Bright";
    case 80:
        return "GP5";
    case 81:
        return "GP6";
    case 82:
        return "GP7";
    case 83:
        return "GP8";
    case 84:
        return "PrtCtr";
    case 91:
        return "FX1";
    case 92:
        return "FX2";
    case 93:
        return "FX3";
    case 94:
        return "FX4";
    case 95:
        return "PhDpth";
    default:
        return nullptr;
    }
}

// Pushes that clear the engine keep the block's queued events around them.
bool OrganPushClearsEngine(int32_t id) {
    // These are SpeedControl, Basic Midi Ch, Ultra Bass and Keyboard Mode, then the two split
    // points, the three transposes and MIDI to Presetkeys as 122 to 127. The ids are written as
    // plain numbers, so renumbering a parameter in BuildParameterSet means changing them here too.
    return id == 77 || id == 102 || id == 111 || id == 119 || (id >= 122 && id <= 127);
}

uint32_t OrganChunkWord(const uint8_t* at) {
    return platform::le32(at);
}

} // namespace

// Sets up the parameter slots and the identity, but no engine; that waits for
// BuildParametersAndKernel, where the channel counts and sample rate are used.
TonewheelOrganPlugin::TonewheelOrganPlugin() : InstrumentFrontEnd(kOrganParameters) {
    InstrumentSetIdentity(*this, "TOK9", "TOK9", kTonewheelOrganId, 10, kOrganFlags);
}

TonewheelOrganPlugin::~TonewheelOrganPlugin() {
    // The engine reads and sets parameters: it goes first.
    delete engine_;
    engine_ = nullptr;
    DeleteSlots();
}

// The caller takes ownership: BuildParametersAndKernel keeps the result in engine_, and the
// destructor deletes it.
OrganEngine* TonewheelOrganPlugin::MakeEngine() {
    return new OrganEngine();
}

void TonewheelOrganPlugin::PushOne(int32_t index) {
    if (!engine_) return;
    if (OrganPushClearsEngine(index))
        InstrumentPushKeepingEvents(*this, *engine_, index);
    else
        InstrumentPushOne(*this, engine_, index);
}

// Staged registrations enter the engine before the base class pushes parameters, so those pushes
// work on the new drawbars. Suppose stagedCount_ reads 4 and takenCount_ 3: the copy runs and
// takenCount_ becomes 4. If another chunk has raised stagedCount_ to 5 meanwhile, the counts still
// differ and the next call copies again. Storing the current count in place of the one read at the
// start would lose that second chunk.
void TonewheelOrganPlugin::PushParameters(int32_t which) {
    // A chunk staged while these are taken raises the count again: the next flush takes it whole.
    const uint32_t staged = stagedCount_.load(std::memory_order_acquire);
    if (engine_ && staged != takenCount_.load(std::memory_order_relaxed)) {
        for (int32_t m = 0; m < 2; ++m)
            for (int32_t k = 0; k < kOrganPresets; ++k)
                for (int32_t d = 0; d < kOrganDrawbars; ++d)
                    engine_->OrganEngineSetPresetDrawbar(
                        staged_[size_t(RegistrationIndex(m, k, d))].load(std::memory_order_relaxed), m, k, d);
        // Published before the staged copy is let go, so a reader never sees the old ones.
        Publish();
        takenCount_.store(staged, std::memory_order_release);
    }
    InstrumentFrontEnd::PushParameters(which);
}

// Copies the registrations and the rotor mode out of the engine into atomics, so that readers need
// not touch the engine while it processes. It has to follow whatever can change them: the build, a
// staged chunk and each processed block.
void TonewheelOrganPlugin::Publish() {
    if (!engine_) return;
    for (int32_t m = 0; m < 2; ++m)
        for (int32_t k = 0; k < kOrganPresets; ++k)
            for (int32_t d = 0; d < kOrganDrawbars; ++d)
                published_[size_t(RegistrationIndex(m, k, d))].store(
                    engine_->OrganEngineGetPresetDrawbar(m, k, d), std::memory_order_relaxed);
    publishedRotor_.store(engine_->OrganEngineRotorSpeedMode(), std::memory_order_release);
}

int32_t TonewheelOrganPlugin::PublishedRegistration(int32_t manual, int32_t key, int32_t drawbar) const {
    if (manual < 0 || manual > 1 || key < 0 || key >= kOrganPresets || drawbar < 0 ||
        drawbar >= kOrganDrawbars)
        return 0;
    const size_t i = size_t(RegistrationIndex(manual, key, drawbar));
    // While a chunk waits to be taken, the staged values are the truth and the published ones are
    // out of date. Saving or drawing straight after a load therefore already shows the loaded
    // registrations, even if no block has run since.
    const bool pending =
        stagedCount_.load(std::memory_order_acquire) != takenCount_.load(std::memory_order_acquire);
    return pending ? staged_[i].load(std::memory_order_relaxed)
                   : published_[i].load(std::memory_order_relaxed);
}

// The pointer is kept as it is and the destructor here does not delete it, so a display has to be
// taken out, by setting null for its slot, before it goes away. Slots out of range are ignored.
void TonewheelOrganPlugin::SetRegistrationDisplay(int32_t slot, OrganRegistrationDisplay* display) {
    if (slot >= 0 && slot < kOrganPanelSlots) displays_[size_t(slot)] = display;
}

OrganRegistrationDisplay* TonewheelOrganPlugin::RegistrationDisplay(int32_t slot) const {
    return slot >= 0 && slot < kOrganPanelSlots ? displays_[size_t(slot)] : nullptr;
}

void TonewheelOrganPlugin::MidiEvent(const PluginMidiEvent& event) {
    // Events are handed to the engine's queue and not acted on here; without an engine they are
    // dropped.
    if (engine_) PluginQueueMidiEvents(*engine_, &event);
}

void TonewheelOrganPlugin::Process(int) {
    if (!engine_) return;
    // Works on the block's buffers and position held in members, which is why the argument goes
    // unused.
    KernelProcessBlockAt(*engine_, block_inputs, block_outputs, block_position);
    // Controllers and preset keys move registrations and the rotor inside the block.
    Publish();
}

bool TonewheelOrganPlugin::Reset(int32_t) {
    // The engine is cleared before the base class resets. The argument is ignored, and the result
    // is true even without an engine.
    if (engine_) engine_->OrganEngineResetAll();
    BuiltinPlugin::Reset(0);
    return true;
}

bool TonewheelOrganPlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return InstrumentLayoutSupports(InstrumentLayout::kMonoToStereo, inputs, outputs);
}

// The order matters: the engine exists before parameters are reset, the parameters exist before
// settingsOrder looks them up, and Publish comes last so that readers find the engine's starting
// state before the first block. The result of EnginePrepare is returned at the end and does not
// stop the build.
int TonewheelOrganPlugin::BuildParametersAndKernel() {
    engine_ = MakeEngine();
    engine_->ProcessorSetOwner(this);
    const int prepared = engine_->EnginePrepare(input_channels, output_channels, sample_rate);
    BuildParameterSet();
    PluginNumberParameters(*this);
    // Turns the index table into pointers once. Empty positions become null, and both saving and
    // loading skip them.
    for (int32_t pos = 0; pos < kOrganChunkPositions; ++pos)
        settingsOrder[pos] = kOrganSettingsOrder[pos] ? GetParameter(kOrganSettingsOrder[pos]) : nullptr;
    ResetParameters(0);
    Publish();
    return prepared;
}

// Creates the parameters through small helpers, each of which ends in put. The id given to a
// helper is the slot number, and the settings table, OrganPushClearsEngine and the engine pushes
// all rely on it, so an id must keep its meaning. Links, deferral and flags come at the end, once
// the parameters they refer to exist.
void TonewheelOrganPlugin::BuildParameterSet() {
    // The default is set with the silent source before the parameter enters its slot. From then on
    // it belongs to the slots, which the destructor empties after the engine is gone.
    auto put = [&](int32_t id, PluginParameter* p, float def) {
        p->SetDefaultValue(def, kSourceSilent);
        SetSlot(id, p);
        return p;
    };
    // A heading is a parameter with no steps and a range of 0 to 0. None of the heading ids occurs
    // in kOrganSettingsOrder, so headings are not saved.
    auto label = [&](int32_t id, const char* name) {
        put(id, new LinearParameter(name, "", "", 0.0f, 0.0f, 0, this, false, "%f", 0), 0.0f);
    };
    // The step count is the number of intervals, not of positions: -18 to 18 dB in 36 steps moves
    // by 1 dB, and -20 to 20 dB in 80 steps by 0.5 dB. lo belongs to step 0 and may be the larger
    // number, as the drawbars show.
    auto linear = [&](int32_t id, const char* name, const char* shortName, const char* unit, float lo,
                      float hi, int32_t steps, float def, bool plus = false) {
        return put(id, new LinearParameter(name, shortName, unit, lo, hi, steps, this, plus, "%f", 0), def);
    };
    auto frequency = [&](int32_t id, const char* name, const char* shortName, const char* unit, float lo,
                         float hi, int32_t steps, float def) {
        return put(id, new FrequencyParameter(name, shortName, unit, lo, hi, steps, this, false, "%f", -2),
                   def);
    };
    auto power = [&](int32_t id, const char* name, const char* shortName, float lo, float hi, int32_t steps,
                     float def) {
        return put(id,
                   new PowerCurveParameter(name, shortName, "", lo, hi, 2, steps, this, false, "%f", 3, 0.0f),
                   def);
    };
    // Entries as (text, value).
    struct Entry {
        const char* text;
        float value;
    };
    // Each entry names its own value, so the order on screen is free of the stored number:
    // "ResoLP" is the second wah entry but stands for 3, and "ModWhl Toggle" is the third speed
    // entry but stands for 5. Entries can be moved, but changing a value changes what saved chunks
    // mean.
    auto menu = [&](int32_t id, const char* name, const char* shortName, std::initializer_list<Entry> list,
                    float def) {
        auto* s = new SwitchParameter(name, shortName, "", int32_t(list.size()), this, 0);
        int32_t j = 0;
        for (const Entry& e : list) {
            s->SetEntryWithValue(j, e.text, e.value);
            ++j;
        }
        return put(id, s, def);
    };
    // The value is the place in the list, so new texts belong at the end; one put in the middle
    // would shift the meaning of stored values after it.
    auto texts = [&](int32_t id, const char* name, const char* shortName,
                     std::initializer_list<const char*> list, float def) {
        auto* s = new SwitchParameter(name, shortName, "", int32_t(list.size()), this, 0);
        int32_t j = 0;
        for (const char* t : list) {
            s->SetEntryWithValue(j, t, float(j));
            ++j;
        }
        return put(id, s, def);
    };
    // first is an offset into kOrganKeyNames and first + count must stay within that table. A
    // non-null none replaces the text of entry 0 and leaves its value at 0.
    auto keys = [&](int32_t id, const char* name, const char* shortName, int32_t first, int32_t count,
                    const char* none, float def) {
        auto* s = new SwitchParameter(name, shortName, "", count, this, 0);
        for (int32_t j = 0; j < count; ++j)
            s->SetEntryWithValue(j, j == 0 && none ? none : kOrganKeyNames[first + j], float(j));
        return put(id, s, def);
    };
    // off (-1), the controllers 1..31, 70..95 and 102..119, channel pressure "Touch" (128).
    auto controllers = [&](int32_t id, const char* name, const char* shortName, float def) {
        // 77 is 1 for "off", 31 + 26 + 18 for the three ranges and 1 for "Touch"; it has to change
        // along with the ranges below.
        auto* s = new SwitchParameter(name, shortName, "", 77, this, 0);
        s->SetEntryWithValue(0, "off", -1.0f);
        int32_t j = 1;
        char text[16];
        for (auto [lo, hi] : {std::pair{1, 31}, {70, 95}, {102, 119}})
            for (int32_t c = lo; c <= hi; ++c) {
                const char* named = OrganControllerName(c);
                if (named)
                    std::snprintf(text, sizeof text, "%d %s", int(c), named);
                else
                    std::snprintf(text, sizeof text, "%d", int(c));
                // j runs on across the ranges and leaves no gaps: controller 70 is entry 32,
                // controller 102 is entry 58, and "Touch" ends up as entry 76. The value remains
                // the controller number.
                s->SetEntryWithValue(j++, text, float(c));
            }
        s->SetEntryWithValue(j, "Touch", 128.0f);
        return put(id, s, def);
    };
    // MIDI notes 21..108 by pitch name and octave.
    auto notes = [&](int32_t id, const char* name, const char* shortName, float def) {
        auto* s = new SwitchParameter(name, shortName, "", 88, this, 0);
        char text[16];
        for (int32_t n = 21; n <= 108; ++n) {
            const char* pitch = kOrganPitchNames[n % 12];
            // A natural gets a blank so that the octaves line up with the sharps. Note 60 has
            // pitch 60 % 12 = 0 and octave 60 / 12 - 2 = 3, giving "C 3"; 61 gives "C#3", and 21
            // gives "A -1".
            std::snprintf(text, sizeof text, "%s%s%d", pitch, pitch[1] ? "" : " ", int(n / 12 - 2));
            s->SetEntryWithValue(n - 21, text, float(n));
        }
        return put(id, s, def);
    };
    // Bits are added to those the parameter already has, so flags set by its constructor or by
    // ParameterSetDeferred survive.
    auto addFlags = [](PluginParameter* p, uint32_t bits) { p->SetFlags(p->Flags() | bits); };

    // Preset keys and morph.
    label(1, "Preset");
    texts(2, "UM Cancel", "UM Ccl", {"--", "Cancel"}, 0.0f);
    keys(3, "UM Preset", "UM Pst", 0, kOrganPresets, nullptr, float(kOrganPresetB));
    texts(4, "LM Cancel", "LM Ccl", {"--", "Cancel"}, 0.0f);
    // One entry shorter than the upper menu, which leaves out "Morph": the morph settings below
    // move the upper drawbars.
    keys(5, "LM Preset", "LM Pst", 0, kOrganPresets - 1, nullptr, float(kOrganPresetB));
    texts(6, "Morph Range", "MphRng", {"off", "A#", "A", "G#", "G", "F#", "F", "E", "D#", "D", "C#"}, 10.0f);
    controllers(7, "Morph #CC", "Mph#CC", 2.0f);
    texts(8, "Morph Mode", "MrphMd", {"linear", "step"}, 0.0f);
    // Entry 0 reads "--" in place of "None" and stands for no target key.
    keys(9, "Save Morph To", "SvMrph", 0, kOrganPresets - 1, "--", 0.0f);
    linear(10, "Morph", "Morph", "", 0.0f, 1.0f, 2047, 0.0f);

    // Drawbars: 8 at step 0 (fully out) down to 0 at step 8.
    label(11, "Upper Drawbars");
    for (int32_t d = 0; d < kOrganDrawbars; ++d)
        linear(kOrganUpperDrawbar + d, kUpperDrawbarNames[d][0], kUpperDrawbarNames[d][1], "", 8.0f, 0.0f, 8,
               kUpperDrawbarDefaults[d]);
    label(21, "Lower Drawbars");
    for (int32_t d = 0; d < kOrganDrawbars; ++d)
        linear(kOrganLowerDrawbar + d, kLowerDrawbarNames[d][0], kLowerDrawbarNames[d][1], "", 8.0f, 0.0f, 8,
               kLowerDrawbarDefaults[d]);
    label(31, "Pedal Drawbars");
    linear(32, "Pedal 16'", "Ped 16'", "", 8.0f, 0.0f, 8, 8.0f);
    linear(33, "Pedal 8'", "Ped 8'", "", 8.0f, 0.0f, 8, 0.0f);
    frequency(34, "Bass Filter", "Bass", "", 60.0f, 600.0f, 100, 150.0f);

    label(35, "Vibrato");
    texts(36, "Vibrato Upper", "Vib UM", {"Off ", "On"}, 1.0f);
    texts(37, "Vibrato Lower", "Vib LM", {"Off ", "On"}, 1.0f);
    texts(38, "Vibrato", "Vib", {"C0", "V1", "C1", "V2", "C2", "V3", "C3"}, 6.0f);
    linear(39, "Chorus Int", "ChInt", "", -1.0f, 1.0f, 100, 0.0f);
    linear(40, "Vibrato Rate", "VibRt", "", 1.0f, 8.0f, 140, 6.86f);

    label(41, "Envelope");
    frequency(42, "UM Sustain", "UM Sus", "ms", 5.0f, 5000.0f, 100, 5.0f);
    frequency(43, "LM Sustain", "LM Sus", "ms", 5.0f, 5000.0f, 100, 5.0f);
    frequency(44, "Pedal Sustain", "Pd Sus", "ms", 5.0f, 5000.0f, 100, 10.0f);
    texts(45, "Sustain Mode", "Sus Md", {"normal", "smart"}, 1.0f);

    label(46, "Percussion");
    texts(47, "Percussion", "Perc", {"Off ", "On"}, 1.0f);
    texts(48, "Percussion Mode", "PercMd", {"Always", "Only B"}, 1.0f);
    linear(49, "UpperLevel", "UM Lvl", "dB", -20.0f, 0.0f, 100, 0.0f);
    texts(50, "Perc. Harmonic", "PerHar", {"2nd", "3rd"}, 1.0f);
    PluginParameter* percTime = linear(51, "Perc Time", "PrcTim", "ms", 0.0f, 1000.0f, 100, 200.0f);
    // The top step, 1000 ms, shows this word in place of a number.
    ParameterSetDisplayText(*percTime, "Paradise", 1000.0f);
    power(52, "Perc Volume", "PrcVol", 0.0f, 5.0f, 100, 1.0f);
    linear(53, "Perc Velocity", "PrcVel", "", 0.0f, 1.0f, 100, 0.0f);

    label(54, "Equalizer");
    linear(55, "EQ Low", "EQ Low", "dB", -18.0f, 18.0f, 36, 0.0f, true);
    linear(56, "EQ Mid", "EQ Mid", "dB", -18.0f, 18.0f, 36, 0.0f, true);
    linear(57, "EQ High", "EQ Hi", "dB", -18.0f, 18.0f, 36, 0.0f, true);
    linear(58, "EQ Level", "EQ Lev", "dB", -18.0f, 18.0f, 36, 0.0f, true);

    label(59, "Wah");
    PluginParameter* wahMode = menu(60, "Wah Mode", "WahMde",
                                    {{"Off", -1.0f},
                                     {"ResoLP", 3.0f},
                                     {"ResoHP", 4.0f},
                                     {"Peak", 5.0f},
                                     {"VurA", 0.0f},
                                     {"Varo1", 1.0f},
                                     {"Zadi2", 2.0f}},
                                    -1.0f);
    linear(61, "Wah Range", "WRange", "", 0.1f, 4.0f, 39, 1.0f);
    linear(62, "Bite", "Bite", "", -1.0f, 1.0f, 100, 0.0f);
    controllers(63, "Wah #CC", "Wah#CC", 12.0f);
    linear(64, "Wah Pedal Angle", "WahPdl", "", 0.0f, 1.0f, 2047, 0.5f);

    label(65, "Distortion");
    PluginParameter* distType = texts(66, "Dist Type", "DstTyp", {"Growl", "Bity", "Nasty"}, 0.0f);
    linear(67, "Dist Drive", "DDrive", "", 0.0f, 1.0f, 100, 0.0f);
    linear(68, "Dist Tone", "D Tone", "dB", -10.0f, 10.0f, 80, 0.0f);

    label(69, "Effects");
    PluginParameter* fxChain = texts(
        70, "FX Chain", "FxCh", {"EQ-Wah-Dist", "EQ-Dist-Wah", "Wah-Dist-EQ", "Dist-EQ-Wah", "Bypass"}, 0.0f);
    PluginParameter* fxBypass = texts(71, "Effect Bypass", "FX Byp", {"None", "Pedal"}, 0.0f);
    linear(72, "Reverb", "Rev", "%", 0.0f, 200.0f, 200, 25.0f);
    texts(73, "Reverb Mode", "RevMde", {"Box", "Small", "Medium", "Large", "Big", "Spring", "Bypass"}, 3.0f);

    label(74, "Rotor Cabinet");
    PluginParameter* cabinet =
        texts(75, "Cabinet", "Cabinet", {"Off", "Wood", "Vuridid", "Single", "Split"}, 1.0f);
    PluginParameter* rotorSpeed = texts(76, "Rotor Speed", "Speed", {"Chorale", "Brake", "Tremolo"}, 0.0f);
    PluginParameter* speedControl = menu(77, "SpeedControl", "SpdCtl",
                                         {{"Off", 0.0f},
                                          {"ModWheel", 1.0f},
                                          {"ModWhl Toggle", 5.0f},
                                          {"ModWhl Temp", 6.0f},
                                          {"Touch", 2.0f},
                                          {"Touch Temp", 7.0f},
                                          {"SusPdl Toggle", 3.0f},
                                          {"SusPdl Temp", 4.0f}},
                                         1.0f);
    linear(78, "Rotor Fast Rate", "Fst Rt", "", 0.0f, 8.0f, 160, 6.2f);
    linear(79, "Acc/Dec Scale", "A/DScl", "", 0.0f, 4.0f, 80, 1.0f);
    // "On" is value 0 here, the reverse of the vibrato and percussion switches; "MIDI to
    // Presetkeys" further down runs the same way round.
    texts(80, "Horn Deflector", "Defl", {"On", "Off"}, 0.0f);
    linear(81, "Mic Distance", "MicDst", "", 0.0f, 1.0f, 100, 0.5f);
    linear(82, "Mic Angle", "MicAng", "", 0.0f, 180.0f, 18, 120.0f);
    texts(83, "Motor Control", "MtrCtl", {"normal", "inv", "910", "Sync"}, 0.0f);

    label(84, "Organ");
    linear(85, "Drawbar Leak", "DBLeak", "", 0.0f, 1.0f, 100, 1.0f);
    linear(86, "Leakage", "Leak", "", 0.0f, 1.0f, 100, 0.2f);
    power(87, "Crosstalk", "Xtalk", 0.0f, 1.0f, 1000, 0.044f);
    linear(88, "Tonal Balance", "Tn Bal", "", 0.0f, 1.0f, 100, 0.5f);
    linear(89, "Filter Age", "Age", "", -1.0f, 1.0f, 100, 0.0f);
    linear(90, "Upper stretch", "UppStr", "", 0.0f, 2.0f, 100, 0.0f);
    linear(91, "Lower stretch", "LowStr", "", 0.0f, 2.0f, 100, 0.0f);
    linear(92, "Warmth", "Warmth", "", 0.0f, 1.0f, 100, 0.0f);
    linear(93, "Shape", "Shape", "", -1.0f, 1.0f, 100, 0.0f);
    linear(94, "RandomFM", "Rnd FM", "", 0.0f, 1.0f, 100, 0.2f);
    linear(95, "Click On", "ClckOn", "", 0.0f, 10.0f, 100, 3.0f);
    power(96, "Click Off", "ClckOf", 0.0f, 1.0f, 100, 0.2f);
    linear(97, "Click Min", "ClkMin", "ms", 0.0f, 20.0f, 100, 2.0f);
    linear(98, "Click Max", "ClkMax", "ms", 0.0f, 20.0f, 100, 8.0f);
    frequency(99, "Click Color", "ClkCol", "Hz", 600.0f, 6000.0f, 100, 1800.0f);
    linear(100, "Pedal Click", "PdlClk", "", 0.0f, 1.0f, 100, 0.0f);

    label(101, "General");
    linear(102, "Basic Midi Ch", "UM Ch", "", 1.0f, 16.0f, 15, 1.0f);
    linear(103, "Tune", "Tune", "c", -50.0f, 50.0f, 100, 0.0f);
    linear(104, "max. Wheels", "maxWhl", "", 1.0f, 91.0f, 90, 91.0f);
    linear(105, "Expression", "Expr", "", 0.0f, 1.0f, 2047, 1.0f);
    linear(106, "Volume", "Volume", "dB", -100.0f, 20.0f, 120, 0.0f, true);
    linear(107, "Lower Volume", "LM Vol", "dB", -20.0f, 20.0f, 80, 0.0f, true);
    linear(108, "Pedal Volume", "PedVol", "dB", -20.0f, 20.0f, 80, 0.0f, true);
    linear(109, "Pitchbend Up", "PB UP", "", 0.0f, 12.0f, 12, 0.0f);
    // For 0 to 12 the value equals the number shown; "Brake" follows as 13.
    texts(110, "Pitchbend Down", "PB DN",
          {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "Brake"}, 0.0f);
    texts(111, "Ultra Bass", "UtBass", {"Off", "On"}, 0.0f);
    linear(112, "MIDI Mode", "Md Md", "", 0.0f, 1.0f, 1, 0.0f);

    // Ids 113 to 118 get no parameter, and the settings table does not refer to them.
    texts(119, "Keyboard Mode", "KeyMde", {"Multi", "Split"}, 0.0f);
    texts(120, "Set Ped/LM Split", "StLMSP", {"--", "Set"}, 0.0f);
    texts(121, "Set LM/UM Split", "StUMMSP", {"--", "Set"}, 0.0f);
    PluginParameter* splitLower = notes(122, "Split Point Pd/LM", "SpPdLM", 36.0f);
    PluginParameter* splitUpper = notes(123, "Split Point LM/UM", "SpUMLM", 60.0f);
    linear(124, "Transpose UM", "TrspUM", "Oct", -2.0f, 2.0f, 4, 0.0f, true);
    linear(125, "Transpose LM", "TrspLM", "Oct", -2.0f, 2.0f, 4, 0.0f, true);
    linear(126, "Transpose Pedal", "TrspPd", "Oct", -2.0f, 2.0f, 4, 1.0f, true);
    PluginParameter* presetKeys = texts(127, "MIDI to Presetkeys", "Pstkys", {"on", "off"}, 0.0f);
    texts(128, "Cover", "Cover", {"Closed", "Open"}, 1.0f);
    linear(129, "Velo to Click", "VelClk", "", 0.0f, 1.0f, 100, 1.0f);

    // The lower split never lies above the upper one.
    splitLower->SetLink(splitUpper, 0);
    splitUpper->SetLink(splitLower, 1);
    // Changes that rebuild the effect chain or the cabinet fade the output out and in.
    for (PluginParameter* p : {cabinet, speedControl, distType, wahMode, fxChain, fxBypass})
        ParameterSetDeferred(*p);
    addFlags(rotorSpeed, 0x80);
    addFlags(speedControl, 0x02 | 0x04);
    addFlags(fxChain, 0x02 | 0x04);
    addFlags(distType, 0x02 | 0x80);
    addFlags(wahMode, 0x02 | 0x80);
    addFlags(presetKeys, 0x02);
}

// Called with null it returns the size needed; otherwise the buffer must hold kOrganChunkSize
// bytes. The layout is the head, then the registrations as 32-bit integers, then one 32-bit word
// per settings position, with the words written in little-endian order.
uint32_t TonewheelOrganPlugin::GetSettingsChunk(uint8_t* buffer) {
    if (buffer == nullptr) return kOrganChunkSize;
    // Clearing first gives the empty positions, which the loops below skip, a defined value of
    // zero.
    std::memset(buffer, 0, kOrganChunkSize);
    InstrumentChunkHead head;
    head.size = kOrganChunkSize;
    head.version = 0;
    head.revision = 0;
    head.count = uint32_t(kOrganChunkPositions);
    head.id = kTonewheelOrganId;
    InstrumentChunkWriteHead(buffer, head);
    // Read through PublishedRegistration and not from the engine, so a chunk that was loaded but
    // not yet flushed is saved back unchanged.
    for (int32_t m = 0; m < 2; ++m)
        for (int32_t k = 0; k < kOrganPresets; ++k)
            for (int32_t d = 0; d < kOrganDrawbars; ++d)
                platform::put_le32(buffer + kChunkHeadSize + 4 * size_t(RegistrationIndex(m, k, d)),
                                   uint32_t(PublishedRegistration(m, k, d)));
    for (int32_t pos = 1; pos < kOrganChunkPositions; ++pos)
        if (PluginParameter* p = settingsOrder[pos]) {
            const float v = p->GetValue();
            uint32_t bits;
            // The float's bit pattern is stored, not a converted number: 1.0 is 0x3F800000 and
            // lands in the chunk as the bytes 00 00 80 3F.
            std::memcpy(&bits, &v, sizeof bits);
            platform::put_le32(buffer + kOrganChunkValuesAt + 4 * size_t(pos), bits);
        }
    return kOrganChunkSize;
}

// Checks the head, the id and the length before changing anything, so a false result leaves
// parameters and registrations as they were. After that come the defaults for positions a short
// chunk lacks, the staged registrations, the stored values and the displays, in that order.
bool TonewheelOrganPlugin::ApplySettingsChunk(const uint8_t* chunk, size_t held, int32_t, int32_t) {
    InstrumentChunkHead head;
    if (!engine_ || !InstrumentChunkReadHead(chunk, held, head)) return false;
    if (head.revision != 0 || !InstrumentChunkHeadNames(head, kTonewheelOrganId, false)) return false;
    // A count above the known positions is cut down, and words past the last known position are
    // ignored. The cut also bounds the loops over values and keeps the size computed next from
    // overflowing.
    const uint32_t n = std::min<uint32_t>(head.count, uint32_t(kOrganChunkPositions));
    // The registrations and every value the count names must be there before anything is read.
    const size_t needed = size_t(kOrganChunkValuesAt) + 4 * size_t(n);
    if (held < needed) return false;

    // A chunk of the other byte order is read through a converted copy.
    uint8_t copy[kOrganChunkSize];
    const uint8_t* body = chunk;
    if (head.byte_order != 0) {
        // The head has a layout of its own, while everything after it is swapped as 32-bit words.
        // Reading stops at needed, so the rest of copy stays unset and must not be read.
        PluginSwapBytesByLayout(copy, chunk, kChunkHeaderLayout, kChunkHeadSize);
        for (size_t at = kChunkHeadSize; at < needed; at += 4)
            PluginSwapBytesByLayout(copy + at, chunk + at, kChunkWordLayout, 4);
        body = copy;
    }
    float values[kOrganChunkPositions] = {};
    for (uint32_t pos = 0; pos < n; ++pos) {
        const uint32_t bits = OrganChunkWord(body + kOrganChunkValuesAt + 4 * size_t(pos));
        // Copies the bits into the float, the counterpart of the saving side; positions from n on
        // keep the zero from the initialiser and are never loaded.
        std::memcpy(&values[pos], &bits, sizeof bits);
    }

    // A shorter chunk of an older layout leaves the newer parameters at their defaults.
    if (n < uint32_t(kOrganChunkPositions))
        for (uint32_t pos = n == 0 ? 0 : n - 1; pos < uint32_t(kOrganChunkPositions); ++pos)
            if (settingsOrder[pos]) ResetParameters(settingsOrder[pos]->Number());

    // Registrations are drawn by the panel and recalled onto the drawbars: held to 0..8.
    for (int32_t i = 0; i < kOrganRegistrations; ++i) {
        // The word is read as signed, so 0xFFFFFFFF becomes -1 and is held to 0, while 12 is held
        // to 8.
        const int32_t v = int32_t(OrganChunkWord(body + kChunkHeadSize + 4 * size_t(i)));
        staged_[size_t(i)].store(std::clamp(v, 0, 8), std::memory_order_relaxed);
    }
    // Raising the count after the relaxed stores is what hands them over: a thread that sees the
    // new count through its acquire load also sees the staged values written before it.
    stagedCount_.fetch_add(1, std::memory_order_acq_rel);
    // The next block's flush takes them, also when no parameter changes.
    CountChange();

    // Empty positions are skipped. The result is not looked at, so a value that
    // InstrumentSetStoredValue refuses, such as NaN, leaves that parameter as it is while the rest
    // still loads.
    auto load = [&](uint32_t pos) {
        PluginParameter* p = settingsOrder[pos];
        if (p) InstrumentSetStoredValue(*p, values[pos], kSourceNormal);
    };
    // "Morph" first: it moves the upper drawbars, which the chunk then sets as stored.
    if (n > uint32_t(kOrganMorphPosition)) load(kOrganMorphPosition);
    for (uint32_t pos = 1; pos < n; ++pos)
        load(pos);

    // Runs after the count was raised, so the displays draw the chunk's registrations whether or
    // not a flush has already taken them.
    RefreshRegistrationDisplays();

    // A rotor that a controller moved away from the stored speed is sent the speed again.
    if (PluginParameter* speed = GetParameter(kOrganRotorSpeed))
        if (int32_t(speed->GetValue()) != PublishedRotorState())
            speed->SetValue(speed->GetValue(), kSourceForced);
    return true;
}

void TonewheelOrganPlugin::RefreshRegistrationDisplays() {
    // Keys 1 to 11 are C# to B; "None" at 0 has no display here, and neither has "Morph" behind B.
    for (int32_t key = 1; key <= 11; ++key) {
        int32_t upper[kOrganDrawbars], lower[kOrganDrawbars];
        for (int32_t d = 0; d < kOrganDrawbars; ++d) {
            upper[d] = PublishedRegistration(0, key, d);
            lower[d] = PublishedRegistration(1, key, d);
        }
        // A slot without a display is skipped. The array is local to this pass of the loop, so a
        // display must not hold on to the pointer after the call.
        if (OrganRegistrationDisplay* shown = RegistrationDisplay(kOrganUpperDisplaySlot + key))
            shown->ShowRegistration(upper, kOrganDrawbars);
        if (OrganRegistrationDisplay* shown = RegistrationDisplay(kOrganLowerDisplaySlot + key))
            shown->ShowRegistration(lower, kOrganDrawbars);
    }
}

// The caller receives a plugin without engine or parameters; BuildParametersAndKernel supplies
// both.
BuiltinPlugin* CreateTonewheelOrganPlugin() {
    return new TonewheelOrganPlugin();
}

} // namespace mizar::plugins::instruments
