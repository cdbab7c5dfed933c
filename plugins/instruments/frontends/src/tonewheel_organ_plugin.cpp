#include "plugins/instruments/frontends/tonewheel_organ_plugin.h"

#include "plugins/framework/dsp_algorithm.h"
#include "plugins/framework/parameter_kinds.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace mizar::plugins::instruments {
namespace {

constexpr const char* kPresetNames[kOrganPresets] = {"None", "C#", "D", "D#", "E", "F",    "F#",
                                                     "G",    "G#", "A", "A#", "B", "Morph"};
constexpr const char* kDrawbarNames[kOrganDrawbars] = {"16'", "5 1/3'", "8'",     "4'", "2 2/3'",
                                                       "2'",  "1 3/5'", "1 1/3'", "1'"};
constexpr int32_t kUpperDefaults[kOrganDrawbars] = {0, 0, 8, 7, 4, 0, 0, 0, 0};
constexpr int32_t kLowerDefaults[kOrganDrawbars] = {0, 0, 4, 5, 4, 5, 4, 4, 0};

// Pushes that clear the engine keep the block's queued events around them.
bool PushClearsEngine(int32_t id) {
    return id == 77 || id == 102 || id == 111 || id == 119 || (id >= 122 && id <= 127);
}

} // namespace

TonewheelOrganPlugin::TonewheelOrganPlugin() : InstrumentFrontEnd(kOrganParameters) {
    InstrumentSetIdentity(*this, "TOK9", "TOK9", kTonewheelOrganId, 10, kFlagInstrument);
}

TonewheelOrganPlugin::~TonewheelOrganPlugin() {
    delete engine_;
    engine_ = nullptr;
    DeleteSlots();
}

void TonewheelOrganPlugin::PushOne(int32_t index) {
    if (!engine_) return;
    if (PushClearsEngine(index))
        InstrumentPushKeepingEvents(*this, *engine_, index);
    else
        InstrumentPushOne(*this, engine_, index);
}

void TonewheelOrganPlugin::PushParameters(int32_t which) {
    if (engine_ && stagedPending_.exchange(false, std::memory_order_acq_rel))
        for (int32_t m = 0; m < 2; ++m)
            for (int32_t p = 0; p < kOrganPresets; ++p)
                for (int32_t d = 0; d < kOrganDrawbars; ++d)
                    engine_->OrganEngineSetPresetDrawbar(
                        staged_[size_t(PresetIndex(m, p, d))].load(std::memory_order_relaxed), m, p, d);
    InstrumentFrontEnd::PushParameters(which);
    Publish();
}

void TonewheelOrganPlugin::Publish() {
    if (!engine_) return;
    for (int32_t m = 0; m < 2; ++m)
        for (int32_t p = 0; p < kOrganPresets; ++p)
            for (int32_t d = 0; d < kOrganDrawbars; ++d)
                published_[size_t(PresetIndex(m, p, d))].store(engine_->OrganEngineGetPresetDrawbar(m, p, d),
                                                               std::memory_order_relaxed);
}

int32_t TonewheelOrganPlugin::PublishedPresetDrawbar(int32_t manual, int32_t preset, int32_t drawbar) const {
    if (manual < 0 || manual > 1 || preset < 0 || preset >= kOrganPresets || drawbar < 0 ||
        drawbar >= kOrganDrawbars)
        return 0;
    const size_t i = size_t(PresetIndex(manual, preset, drawbar));
    return stagedPending_.load(std::memory_order_acquire) ? staged_[i].load(std::memory_order_relaxed)
                                                          : published_[i].load(std::memory_order_relaxed);
}

void TonewheelOrganPlugin::MidiEvent(const PluginMidiEvent& event) {
    if (engine_) PluginQueueMidiEvents(*engine_, &event);
}

void TonewheelOrganPlugin::Process(int) {
    if (engine_) KernelProcessBlockAt(*engine_, block_inputs, block_outputs, block_position);
}

bool TonewheelOrganPlugin::Reset(int32_t) {
    const int r = engine_ ? engine_->OrganEngineResetAll() : 0;
    BuiltinPlugin::Reset(0);
    return r == 0;
}

bool TonewheelOrganPlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return InstrumentLayoutSupports(InstrumentLayout::kMonoToStereo, inputs, outputs);
}

int TonewheelOrganPlugin::BuildParametersAndKernel() {
    engine_ = new OrganEngine();
    engine_->ProcessorSetOwner(this);
    const int prepared = engine_->EnginePrepare(input_channels, output_channels, sample_rate);

    auto put = [&](int32_t id, PluginParameter* p, float def) {
        p->SetDefaultValue(def, kSourceSilent);
        SetSlot(id, p);
    };
    auto linear = [&](int32_t id, const char* name, const char* unit, float lo, float hi, int32_t steps,
                      float def) {
        put(id, new LinearParameter(name, name, unit, lo, hi, steps, this, false, "%f", 0), def);
    };
    auto frequency = [&](int32_t id, const char* name, float lo, float hi, int32_t steps, float def) {
        put(id, new FrequencyParameter(name, name, "Hz", lo, hi, steps, this, false, "%f", 0), def);
    };
    auto texts = [&](int32_t id, const char* name, std::initializer_list<const char*> list, float def,
                     float first = 0.0f) {
        auto* s = new SwitchParameter(name, name, "", int32_t(list.size()), this, 0);
        int32_t j = 0;
        for (const char* t : list) {
            s->SetEntryWithValue(j, t, first + float(j));
            ++j;
        }
        put(id, s, def);
    };
    auto controller = [&](int32_t id, const char* name) {
        // off (-1), controllers 1..119, channel pressure (128).
        auto* s = new SwitchParameter(name, name, "", 121, this, 0);
        s->SetEntryWithValue(0, "off", -1.0f);
        char text[8];
        for (int32_t c = 1; c <= 119; ++c) {
            std::snprintf(text, sizeof text, "%d", int(c));
            s->SetEntryWithValue(c, text, float(c));
        }
        s->SetEntryWithValue(120, "Touch", 128.0f);
        put(id, s, -1.0f);
    };
    auto header = [&](int32_t id, const char* name) { texts(id, name, {"-"}, 0.0f); };
    auto presets = [&](int32_t id, const char* name, int32_t count) {
        auto* s = new SwitchParameter(name, name, "", count, this, 0);
        for (int32_t j = 0; j < count; ++j)
            s->SetEntryWithValue(j, kPresetNames[j], float(j));
        put(id, s, 1.0f);
    };
    char name[32];

    header(1, "Preset");
    texts(2, "UM Cancel", {"off", "on"}, 0.0f);
    presets(3, "UM Preset", kOrganPresets);
    texts(4, "LM Cancel", {"off", "on"}, 0.0f);
    presets(5, "LM Preset", kOrganPresets - 1);
    texts(6, "Morph Range", {"off", "A#", "A", "G#", "G", "F#", "F", "E", "D#", "D", "C#"}, 0.0f);
    controller(7, "Morph #CC");
    texts(8, "Morph Mode", {"linear", "step"}, 0.0f);
    texts(9, "Save Morph To", {"--", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}, 0.0f);
    linear(10, "Morph", "", 0.0f, 1.0f, 100, 0.0f);
    header(11, "Upper Drawbars");
    for (int32_t d = 0; d < kOrganDrawbars; ++d) {
        std::snprintf(name, sizeof name, "UM %s", kDrawbarNames[d]);
        linear(kOrganUpperDrawbar + d, name, "", 0.0f, 8.0f, 8, float(kUpperDefaults[d]));
    }
    header(21, "Lower Drawbars");
    for (int32_t d = 0; d < kOrganDrawbars; ++d) {
        std::snprintf(name, sizeof name, "LM %s", kDrawbarNames[d]);
        linear(kOrganLowerDrawbar + d, name, "", 0.0f, 8.0f, 8, float(kLowerDefaults[d]));
    }
    header(31, "Pedal Drawbars");
    linear(32, "Pedal 16'", "", 0.0f, 8.0f, 8, 6.0f);
    linear(33, "Pedal 8'", "", 0.0f, 8.0f, 8, 3.0f);
    frequency(34, "Bass Filter", 50.0f, 2000.0f, 100, 600.0f);
    header(35, "Vibrato");
    texts(36, "Vibrato Upper", {"off", "on"}, 1.0f);
    texts(37, "Vibrato Lower", {"off", "on"}, 0.0f);
    texts(38, "Vibrato", {"C0", "V1", "C1", "V2", "C2", "V3", "C3"}, 6.0f);
    linear(39, "Chorus Int", "", 0.0f, 1.0f, 100, 0.5f);
    linear(40, "Vibrato Rate", "Hz", 5.0f, 9.0f, 80, 6.8f);
    header(41, "Envelope");
    linear(42, "UM Sustain", "ms", 0.0f, 500.0f, 500, 10.0f);
    linear(43, "LM Sustain", "ms", 0.0f, 500.0f, 500, 10.0f);
    linear(44, "Pedal Sustain", "ms", 0.0f, 500.0f, 500, 50.0f);
    texts(45, "Sustain Mode", {"normal", "smart"}, 0.0f);
    header(46, "Percussion");
    texts(47, "Percussion", {"off", "on"}, 0.0f);
    texts(48, "Percussion Mode", {"Always", "Only B"}, 0.0f);
    linear(49, "UpperLevel", "dB", -24.0f, 0.0f, 48, -3.0f);
    texts(50, "Perc. Harmonic", {"2nd", "3rd"}, 1.0f);
    linear(51, "Perc Time", "ms", 0.0f, 1000.0f, 200, 300.0f);
    linear(52, "Perc Volume", "", 0.0f, 1.0f, 100, 0.5f);
    linear(53, "Perc Velocity", "", 0.0f, 1.0f, 100, 0.0f);
    header(54, "Equalizer");
    linear(55, "EQ Low", "dB", -12.0f, 12.0f, 48, 0.0f);
    linear(56, "EQ Mid", "dB", -12.0f, 12.0f, 48, 0.0f);
    linear(57, "EQ High", "dB", -12.0f, 12.0f, 48, 0.0f);
    linear(58, "EQ Level", "dB", -12.0f, 12.0f, 48, 0.0f);
    header(59, "Wah");
    texts(60, "Wah Mode", {"off", "VurA", "Varo1", "Zadi2", "ResoLP", "ResoHP", "Peak"}, -1.0f, -1.0f);
    linear(61, "Wah Range", "", 0.0f, 1.0f, 100, 1.0f);
    linear(62, "Bite", "", -1.0f, 1.0f, 100, 0.0f);
    controller(63, "Wah #CC");
    linear(64, "Wah Pedal Angle", "", 0.0f, 1.0f, 127, 0.5f);
    header(65, "Distortion");
    texts(66, "Dist Type", {"Growl", "Bity", "Nasty"}, 0.0f);
    linear(67, "Dist Drive", "", 0.0f, 1.0f, 100, 0.0f);
    linear(68, "Dist Tone", "dB", -12.0f, 12.0f, 48, 0.0f);
    header(69, "Effects");
    texts(70, "FX Chain", {"EQ-Wah-Dist", "EQ-Dist-Wah", "Wah-Dist-EQ", "Dist-EQ-Wah", "Bypass"}, 0.0f);
    texts(71, "Effect Bypass", {"none", "pedal"}, 0.0f);
    linear(72, "Reverb", "%", 0.0f, 200.0f, 200, 20.0f);
    texts(73, "Reverb Mode", {"Box", "Small", "Medium", "Large", "Big", "Spring", "Bypass"}, 2.0f);
    header(74, "Rotor Cabinet");
    texts(75, "Cabinet", {"Off", "Wood", "Vuridid", "Single", "Split"}, 1.0f);
    texts(76, "Rotor Speed", {"Chorale", "Brake", "Tremolo"}, 0.0f);
    texts(77, "SpeedControl",
          {"Off", "ModWheel", "Touch", "SusPdl Toggle", "SusPdl Temp", "ModWhl Toggle", "ModWhl Temp",
           "Touch Temp"},
          1.0f);
    linear(78, "Rotor Fast Rate", "Hz", 4.0f, 8.0f, 80, 6.7f);
    linear(79, "Acc/Dec Scale", "", 0.5f, 2.0f, 150, 1.0f);
    texts(80, "Horn Deflector", {"on", "off"}, 0.0f);
    linear(81, "Mic Distance", "", 0.0f, 1.0f, 100, 0.5f);
    linear(82, "Mic Angle", "deg", 0.0f, 180.0f, 180, 90.0f);
    texts(83, "Motor Control", {"normal", "inv", "910", "Sync"}, 0.0f);
    header(84, "Organ");
    linear(85, "Drawbar Leak", "", 0.0f, 1.0f, 100, 0.5f);
    linear(86, "Leakage", "", 0.0f, 1.0f, 100, 0.2f);
    linear(87, "Crosstalk", "", 0.0f, 1.0f, 100, 0.3f);
    linear(88, "Tonal Balance", "", 0.0f, 1.0f, 100, 0.5f);
    linear(89, "Filter Age", "", 0.0f, 1.0f, 100, 0.0f);
    linear(90, "Upper stretch", "", 0.0f, 1.0f, 100, 0.5f);
    linear(91, "Lower stretch", "", 0.0f, 1.0f, 100, 0.5f);
    linear(92, "Warmth", "", 0.0f, 1.0f, 100, 0.3f);
    linear(93, "Shape", "", -1.0f, 1.0f, 100, 0.0f);
    linear(94, "RandomFM", "", 0.0f, 1.0f, 100, 0.2f);
    linear(95, "Click On", "", 0.0f, 1.0f, 100, 0.3f);
    linear(96, "Click Off", "", 0.0f, 1.0f, 100, 0.2f);
    linear(97, "Click Min", "ms", 0.0f, 20.0f, 200, 1.0f);
    linear(98, "Click Max", "ms", 0.0f, 20.0f, 200, 8.0f);
    frequency(99, "Click Color", 200.0f, 10000.0f, 100, 2000.0f);
    linear(100, "Pedal Click", "", 0.0f, 1.0f, 100, 0.3f);
    header(101, "General");
    linear(102, "Basic Midi Ch", "", 1.0f, 16.0f, 15, 1.0f);
    linear(103, "Tune", "ct", -100.0f, 100.0f, 200, 0.0f);
    linear(104, "max. Wheels", "", 1.0f, 91.0f, 90, 91.0f);
    linear(105, "Expression", "", 0.0f, 1.0f, 127, 1.0f);
    linear(106, "Volume", "dB", -40.0f, 6.0f, 46, 0.0f);
    linear(107, "Lower Volume", "dB", -40.0f, 6.0f, 46, 0.0f);
    linear(108, "Pedal Volume", "dB", -40.0f, 6.0f, 46, 0.0f);
    linear(109, "Pitchbend Up", "", 0.0f, 12.0f, 12, 2.0f);
    texts(110, "Pitchbend Down",
          {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "Brake"}, 2.0f);
    texts(111, "Ultra Bass", {"off", "on"}, 0.0f);
    texts(112, "MIDI Mode", {"normal", "drawbars"}, 0.0f);
    texts(119, "Keyboard Mode", {"Multi", "Split"}, 0.0f);
    texts(120, "Set Ped/LM Split", {"off", "on"}, 0.0f);
    texts(121, "Set LM/UM Split", {"off", "on"}, 0.0f);
    linear(122, "Split Point Pd/LM", "", 21.0f, 108.0f, 87, 48.0f);
    linear(123, "Split Point LM/UM", "", 21.0f, 108.0f, 87, 60.0f);
    linear(124, "Transpose UM", "oct", -2.0f, 2.0f, 4, 0.0f);
    linear(125, "Transpose LM", "oct", -2.0f, 2.0f, 4, 0.0f);
    linear(126, "Transpose Pedal", "oct", -2.0f, 2.0f, 4, 0.0f);
    texts(127, "MIDI to Presetkeys", {"on", "off"}, 0.0f);
    texts(128, "Cover", {"Closed", "Open"}, 0.0f);
    linear(129, "Velo to Click", "", 0.0f, 1.0f, 100, 0.5f);

    PluginNumberParameters(*this);
    ResetParameters(0);
    Publish();
    return prepared;
}

uint32_t TonewheelOrganPlugin::GetSettingsChunk(uint8_t* buffer) {
    if (buffer == nullptr) return kOrganChunkSize;
    std::memset(buffer, 0, kOrganChunkSize);
    InstrumentChunkHead head;
    head.size = kOrganChunkSize;
    head.revision = kOrganChunkRevision;
    head.count = uint32_t(kOrganParameters);
    head.id = kTonewheelOrganId;
    InstrumentChunkWriteHead(buffer, head);
    for (int32_t i = 1; i < kOrganParameters; ++i)
        if (PluginParameter* p = GetParameter(i))
            InstrumentChunkWriteEntry(buffer, uint32_t(i), p->GetValue());
    for (int32_t m = 0; m < 2; ++m)
        for (int32_t p = 0; p < kOrganPresets; ++p)
            for (int32_t d = 0; d < kOrganDrawbars; ++d)
                InstrumentChunkWriteEntry(buffer, uint32_t(kOrganParameters + PresetIndex(m, p, d)),
                                          float(PublishedPresetDrawbar(m, p, d)));
    return kOrganChunkSize;
}

bool TonewheelOrganPlugin::ApplySettingsChunk(const uint8_t* chunk, size_t held, int32_t, int32_t) {
    InstrumentChunkHead head;
    if (!engine_ || !InstrumentChunkReadHead(chunk, held, head)) return false;
    if (!InstrumentChunkHeadNames(head, kTonewheelOrganId, false) || head.count != uint32_t(kOrganParameters))
        return false;
    constexpr uint32_t kEntries = uint32_t(kOrganParameters + kOrganPresetValues);
    float entries[kEntries] = {};
    if (!InstrumentChunkReadEntries(chunk, held, head, kEntries, entries)) return false;
    for (int32_t m = 0; m < 2; ++m)
        for (int32_t p = 0; p < kOrganPresets; ++p)
            for (int32_t d = 0; d < kOrganDrawbars; ++d) {
                const size_t i = size_t(PresetIndex(m, p, d));
                const float v = entries[size_t(kOrganParameters) + i];
                // A damaged position is held to the drawbar's travel; one that is no number keeps
                // the current position.
                const int32_t current = PublishedPresetDrawbar(m, p, d);
                const int32_t kept =
                    std::isfinite(v) ? int32_t(std::fmin(std::fmax(v, 0.0f), 8.0f)) : current;
                staged_[i].store(kept, std::memory_order_relaxed);
            }
    stagedPending_.store(true, std::memory_order_release);
    for (int32_t i = 1; i < kOrganParameters; ++i)
        if (PluginParameter* p = GetParameter(i); p && std::isfinite(entries[i]))
            p->SetValue(entries[i], kSourceForced);
    return true;
}

BuiltinPlugin* CreateTonewheelOrganPlugin() {
    return new TonewheelOrganPlugin();
}

} // namespace mizar::plugins::instruments
