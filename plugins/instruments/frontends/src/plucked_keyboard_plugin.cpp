#include "plugins/instruments/frontends/plucked_keyboard_plugin.h"

#include "plugins/framework/dsp_algorithm.h"
#include "plugins/framework/parameter_kinds.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <utility>

namespace mizar::plugins::instruments {
namespace {

constexpr float kKeep = std::numeric_limits<float>::quiet_NaN();

// A model: every value kept but the per-key string curves, which give a light loss, no tension,
// some stiffness and a damped release.
PluckedModelRecord MakeModel(const char* name, float filter_damping, float gain_damping, float release) {
    PluckedModelRecord r{name, {}};
    for (float& v : r.values)
        v = kKeep;
    for (int32_t k = 0; k < 10; ++k) {
        r.values[93 + k - 57] = 0.0f;            // tension
        r.values[103 + k - 57] = filter_damping; // filter damping
        r.values[113 + k - 57] = gain_damping;   // gain damping
        r.values[123 + k - 57] = 0.5f;           // stage count
        r.values[143 + k - 57] = release;        // release damping
    }
    return r;
}

const PluckedModelRecord kModels[kPluckedModels] = {MakeModel("Test", 0.2f, 0.001f, 0.5f),
                                                    MakeModel("Test Bright", 0.1f, 0.0008f, 0.4f)};

// 57..65, 67..72, 66, then for i = 0..9: 73 + i, 83 + i, ... 153 + i.
struct SendOrder {
    int32_t ids[kPluckedModelValues] = {};
    constexpr SendOrder() {
        int32_t n = 0;
        for (int32_t id = 57; id <= 65; ++id)
            ids[n++] = id;
        for (int32_t id = 67; id <= 72; ++id)
            ids[n++] = id;
        ids[n++] = 66;
        for (int32_t i = 0; i < 10; ++i)
            for (int32_t f = 0; f < 9; ++f)
                ids[n++] = 73 + 10 * f + i;
    }
};
constexpr SendOrder kSendOrder;

} // namespace

const PluckedModelRecord& PluckedModel(int32_t index) {
    return kModels[std::clamp(index, 0, kPluckedModels - 1)];
}

int32_t PluckedModelSendOrder(int32_t position) {
    return kSendOrder.ids[std::clamp(position, 0, kPluckedModelValues - 1)];
}

PluckedKeyboardPlugin::PluckedKeyboardPlugin() : InstrumentFrontEnd(kPluckedKeyboardSlots) {
    InstrumentSetIdentity(*this, "RAK5", "RAK5", kPluckedKeyboardId, 10, kFlagInstrument);
}

PluckedKeyboardPlugin::~PluckedKeyboardPlugin() {
    delete engine_;
    engine_ = nullptr;
    DeleteSlots();
}

void PluckedKeyboardPlugin::PushOne(int32_t index) {
    if (!engine_) return;
    if (index == kPluckedModelParameter) {
        PluginParameter* p = GetParameter(index);
        const int32_t m = std::clamp(p ? FloatToIntSaturate(p->GetValue()) : 0, 0, kPluckedModels - 1);
        for (int32_t i = 0; i < kPluckedModelValues; ++i) {
            const int32_t id = PluckedModelSendOrder(i);
            engine_->EngineSetParameter(id, models_[m][id - 57]);
        }
        return;
    }
    // "Voices" cuts the sounding notes, never the ones the block still brings.
    if (index == kPluckedVoicesParameter)
        InstrumentPushKeepingEvents(*this, *engine_, index);
    else
        InstrumentPushOne(*this, engine_, index);
}

float PluckedKeyboardPlugin::ModelValue(int32_t model, int32_t id) const {
    if (model < 0 || model >= kPluckedModels || id < 57 || id > 162) return 0.0f;
    return models_[model][id - 57];
}

void PluckedKeyboardPlugin::MidiEvent(const PluginMidiEvent& event) {
    if (engine_) PluginQueueMidiEvents(*engine_, &event);
}

void PluckedKeyboardPlugin::Process(int) {
    if (engine_) KernelProcessBlockAt(*engine_, block_inputs, block_outputs, block_position);
}

bool PluckedKeyboardPlugin::Reset(int32_t) {
    const int r = engine_ ? engine_->InstrumentEngineReset() : 0;
    BuiltinPlugin::Reset(0);
    return r == 0;
}

bool PluckedKeyboardPlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return inputs == 1 && (outputs == 1 || outputs == 2);
}

int PluckedKeyboardPlugin::BuildParametersAndKernel() {
    engine_ = new PluckedKeyboardEngine(512, kPluckedVoices);
    engine_->ProcessorSetOwner(this);
    const int prepared = engine_->EnginePrepare(input_channels, output_channels, sample_rate);
    // The models whole: what a record leaves open is the voices' own value.
    const PluckedKeyVoice& fresh = *engine_->Sound()->voices[0];
    for (int32_t m = 0; m < kPluckedModels; ++m)
        for (int32_t i = 0; i < kPluckedModelValues; ++i) {
            const float v = PluckedModel(m).values[i];
            models_[m][i] = std::isnan(v) ? fresh.ParameterValue(57 + i) : v;
        }

    auto put = [&](int32_t id, PluginParameter* p, float def) {
        p->SetDefaultValue(def, kSourceSilent);
        SetSlot(id, p);
    };
    auto linear = [&](int32_t id, const char* name, const char* unit, float lo, float hi, int32_t steps,
                      float def) {
        put(id, new LinearParameter(name, name, unit, lo, hi, steps, this, false, "%f", 0), def);
    };
    auto entries = [&](int32_t id, const char* name,
                       std::initializer_list<std::pair<const char*, float>> list, float def) {
        auto* s = new SwitchParameter(name, name, "", int32_t(list.size()), this, 0);
        int32_t j = 0;
        for (const auto& [text, value] : list)
            s->SetEntryWithValue(j++, text, value);
        put(id, s, def);
    };
    auto texts = [&](int32_t id, const char* name, std::initializer_list<const char*> list, float def) {
        auto* s = new SwitchParameter(name, name, "", int32_t(list.size()), this, 0);
        int32_t j = 0;
        for (const char* t : list) {
            s->SetEntryWithValue(j, t, float(j));
            ++j;
        }
        put(id, s, def);
    };
    auto controller = [&](int32_t id, const char* name, float def) {
        // off, controllers 1..119, channel pressure, note velocity.
        auto* s = new SwitchParameter(name, name, "", 122, this, 0);
        s->SetEntryWithValue(0, "off", -1.0f);
        char text[8];
        for (int32_t c = 1; c <= 119; ++c) {
            std::snprintf(text, sizeof text, "%d", int(c));
            s->SetEntryWithValue(c, text, float(c));
        }
        s->SetEntryWithValue(120, "Touch", 128.0f);
        s->SetEntryWithValue(121, "Velocity", 129.0f);
        put(id, s, def);
    };
    auto header = [&](int32_t id, const char* name) { texts(id, name, {"-"}, 0.0f); };

    header(1, "RAK5");
    linear(2, "Voices", "", 0.0f, 24.0f, 24, 12.0f);
    linear(3, "Tune", "ct", -50.0f, 50.0f, 100, 0.0f);
    linear(4, "Warmth", "", 0.0f, 1.0f, 100, 0.2f);
    linear(5, "Bender Range", "", 1.0f, 24.0f, 23, 2.0f);
    linear(6, "Stretch Tune", "", 0.0f, 1.0f, 100, 0.25f);
    linear(7, "Pressure->Fre", "", -1.0f, 1.0f, 100, 0.0f);
    linear(8, "Damper", "", 0.0f, 1.0f, 127, 0.0f);
    controller(9, "Damper Ctrl Num", 1.0f);
    linear(10, "Level", "dB", -24.0f, 12.0f, 72, 0.0f);
    {
        auto* s = new SwitchParameter("Model", "Model", "", kPluckedModels, this, 0);
        for (int32_t m = 0; m < kPluckedModels; ++m)
            s->SetEntryWithValue(m, PluckedModel(m).name, float(m));
        put(kPluckedModelParameter, s, 0.0f);
    }
    entries(12, "Velo Curve",
            {{"fix25%", -0.75f},
             {"fix50%", -0.5f},
             {"fix75%", -0.25f},
             {"fix100%", 0.0f},
             {"convx.5", 0.5f},
             {"convx.7", 0.7f},
             {"linear", 1.0f},
             {"concv1.5", 1.5f},
             {"concv2", 2.0f}},
            1.0f);
    header(13, "Excite");
    linear(14, "Shape", "", -1.0f, 1.0f, 100, 0.0f);
    linear(15, "Brilliance", "", -1.0f, 1.0f, 100, 0.0f);
    linear(16, "RelClick", "", -1.0f, 1.0f, 100, 0.0f);
    linear(17, "RelClick Vel", "", 0.0f, 1.0f, 100, 0.5f);
    texts(18, "RelClick VelMode", {"KeyOn", "KeyOff"}, 1.0f);
    linear(19, "RelClick Rnd", "", 0.0f, 1.0f, 100, 0.2f);
    header(20, "String");
    linear(21, "String TensionMod", "", -1.0f, 1.0f, 100, 0.0f);
    linear(22, "String Damping", "", -1.0f, 1.0f, 100, 0.0f);
    linear(23, "String Decay", "", -1.0f, 1.0f, 100, 0.0f);
    linear(24, "String Stiffness", "", -1.0f, 1.0f, 100, 0.0f);
    linear(25, "String Inharmonicity", "", -1.0f, 1.0f, 100, 0.0f);
    linear(26, "String Release", "", -1.0f, 1.0f, 100, 0.0f);
    linear(27, "String PitchFall", "", -1.0f, 1.0f, 100, -1.0f);
    header(28, "Pickups");
    texts(kPluckedPickupMode, "Pickup Mode", {"Lower", "Upper", "Lower-Upper", "Lower+Upper"}, 0.0f);
    texts(kPluckedPickupAb, "Pickup AB", {"A", "B"}, 0.0f);
    texts(kPluckedPickupCd, "Pickup CD", {"C", "D"}, 0.0f);
    if (output_channels == 2) {
        linear(32, "Pickup Stereo", "", -1.0f, 1.0f, 100, 0.0f);
        linear(33, "Key Stereo", "", 0.0f, 1.0f, 100, 0.3f);
    }
    linear(34, "Pickup L Pos Low", "", 0.0f, 99.0f, 99, 10.0f);
    linear(35, "Pickup L Pos High", "", 0.0f, 99.0f, 99, 20.0f);
    linear(36, "Pickup U Pos Low", "", 0.0f, 99.0f, 99, 30.0f);
    linear(37, "Pickup U Pos High", "", 0.0f, 99.0f, 99, 40.0f);
    header(38, "Color Switches");
    texts(39, "Brilliant", {"off", "on"}, 0.0f);
    texts(40, "Treble", {"off", "on"}, 0.0f);
    texts(41, "Medium", {"off", "on"}, 0.0f);
    texts(42, "Soft", {"off", "on"}, 0.0f);
    header(43, "Effects");
    entries(44, "FX Order", {{"W-CD-M", 0.0f}, {"CD-W-M", 2.0f}, {"M-CD-W", 3.0f}, {"W-M-CD", 1.0f}}, 0.0f);
    entries(45, "Wah Mode",
            {{"off", -1.0f},
             {"ResoLP", 3.0f},
             {"ResoHP", 4.0f},
             {"Peak", 5.0f},
             {"VurA", 0.0f},
             {"Varo1", 1.0f},
             {"Zadi2", 2.0f}},
            -1.0f);
    linear(46, "Wah Range", "", 0.1f, 2.0f, 190, 1.0f);
    controller(47, "Wah Ctrl Num", 4.0f);
    linear(48, "Wah Pedal Pos", "", 0.0f, 1.0f, 127, 0.0f);
    linear(49, "Wah Env Depth", "", 0.0f, 1.0f, 100, 0.0f);
    linear(50, "Comp Ratio", "", 1.0f, 10.0f, 90, 1.0f);
    linear(51, "Dist Gain", "dB", 0.0f, 30.0f, 60, 0.0f);
    put(52,
        new FrequencyParameter("Dist Tone", "Dist Tone", "Hz", 200.0f, 10000.0f, 100, this, false, "%f", 0),
        2000.0f);
    entries(53, "ModFx Mode", {{"Phaser", 3.0f}, {"Flanger", 2.0f}, {"Chorus", 1.0f}}, 3.0f);
    linear(54, "ModFx Intensity", "", 0.0f, 100.0f, 100, 0.0f);
    linear(55, "ModFx Rate", "Hz", 0.05f, 10.0f, 199, 0.6f);
    PluginNumberParameters(*this);
    ResetParameters(0);
    return prepared;
}

BuiltinPlugin* CreatePluckedKeyboardPlugin() {
    return new PluckedKeyboardPlugin();
}

} // namespace mizar::plugins::instruments
