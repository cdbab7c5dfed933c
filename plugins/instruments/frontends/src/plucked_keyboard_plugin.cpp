/*
 * Wraps the plucked keyboard engine as a plug-in: it builds the parameters, carries their changes
 * to the engine, stores settings and holds the built-in sound models. BuildParametersAndKernel has
 * to run first, because the push, event and block calls do nothing without an engine. A parameter
 * change then goes through PushOne, which handles the model and the voice count apart from the
 * rest since both cut notes. Three numberings meet here and must stay in step: the parameter
 * index, the settings position used by chunks and defaults, and the engine ids from 57 up that
 * carry model values.
 */
#include "plugins/instruments/frontends/plucked_keyboard_plugin.h"

#include "plugins/framework/dsp_algorithm.h"
#include "plugins/framework/parameter_kinds.h"
#include "plugins/framework/pitched_oscillator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>

namespace mizar::plugins::instruments {
namespace {

// The first model's key-zone grid: rows are key zones, columns strike curve, noise curve, string
// tension, filter damping, gain damping, dispersion count, dispersion frequency, release damping,
// pitch fall.
constexpr float kClassGrid[kPluckedModelRows][kPluckedModelColumns] = {
    {1.96f, 0.19f, 0.001f, 0.543f, 0.008f, 0.9f, 10.0f, 0.313f, 0.54f},
    {1.99f, 0.23f, 0.0f, 0.264f, 0.008f, 0.85f, 15.0f, 0.313f, 0.42f},
    {2.02f, 0.37f, 0.018f, 0.313f, 0.008f, 0.85f, 15.0f, 0.3f, 0.38f},
    {1.87f, 0.27f, 0.002f, 0.201f, 0.006f, 0.88f, 17.0f, 0.275f, 0.27f},
    {1.75f, 0.3f, 0.005f, 0.201f, 0.005f, 0.84f, 14.5f, 0.326f, 0.2f},
    {1.78f, 0.52f, 0.014f, 0.157f, 0.005f, 0.86f, 12.0f, 0.191f, 0.2f},
    {1.75f, 0.84f, 0.01f, 0.069f, 0.007f, 0.25f, 8.5f, 0.201f, 0.2f},
    {1.69f, 0.89f, 0.018f, 0.043f, 0.005f, 0.18f, 8.5f, 0.191f, 0.2f},
    {2.38f, 0.85f, 0.003f, 0.02f, 0.003f, 0.19f, 12.0f, 0.142f, 0.2f},
    {2.05f, 0.8f, 0.063f, 0.024f, 0.002f, 0.16f, 5.0f, 0.135f, 0.2f},
};

// Each model: its head values and how far its grid leans from the first model's, column by column.
struct PluckedDesign {
    const char* name;
    // The order is fixed by PluckedValueOf: entries 0 to 8 belong to ids 57 to 65, entries 9 to 14
    // to ids 67 to 72, and entry 15 to id 66.
    float head[kPluckedModelHead];
    // One factor per grid column, applied to every row of that column. "Wood" has 1.8 for filter
    // damping, so its first row becomes 0.543 * 1.8, about 0.977.
    float lean[kPluckedModelColumns];
};

// The place in this list is the model number that the "Model" switch shows and the settings store.
// Moving an entry would make stored settings select another sound, and would also upset
// kPluckedOldModels.
constexpr PluckedDesign kDesigns[kPluckedModels] = {
    {"ClassK5",
     {0.1f, 0.09f, 0.75f, 0.0f, 0.96f, 2.5f, 0.69f, 1.0f, 0.6f, 0.01f, 0.23f, 0.863f, 0.387f, 0.016f, 0.003f,
      7.05f},
     {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"Old K5",
     {0.12f, 0.1f, 0.7f, 0.1f, 0.9f, 2.2f, 0.6f, 1.0f, 0.55f, 0.02f, 0.2f, 0.82f, 0.4f, 0.02f, 0.004f, 6.5f},
     {0.95f, 1.2f, 1.0f, 1.25f, 1.2f, 1.0f, 1.0f, 1.1f, 1.0f}},
    {"Sharp",
     {0.03f, 0.18f, 1.0f, 1.0f, 0.0f, 0.0f, 0.63f, 0.88f, 0.0f, 0.18f, 0.01f, 0.764f, 0.48f, 0.223f, 0.0f,
      2.95f},
     {1.05f, 0.8f, 1.2f, 0.75f, 0.9f, 1.1f, 1.1f, 1.0f, 1.0f}},
    {"MelloK5",
     {0.15f, 0.12f, 0.6f, 0.2f, 0.7f, 2.0f, 0.7f, 1.0f, 0.6f, 0.03f, 0.15f, 0.9f, 0.5f, 0.01f, 0.002f, 8.0f},
     {0.9f, 0.7f, 0.8f, 1.5f, 0.9f, 0.9f, 0.9f, 1.2f, 0.8f}},
    {"Basic",
     {0.1f, 0.1f, 0.8f, 0.5f, 0.8f, 2.5f, 0.65f, 1.0f, 0.5f, 0.05f, 0.2f, 0.85f, 0.4f, 0.02f, 0.005f, 7.0f},
     {1.0f, 1.0f, 1.0f, 1.1f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
    {"Domin",
     {0.08f, 0.12f, 0.9f, 0.3f, 1.0f, 3.0f, 0.7f, 0.95f, 0.7f, 0.04f, 0.3f, 0.8f, 0.35f, 0.03f, 0.01f, 6.0f},
     {1.1f, 1.1f, 1.3f, 0.9f, 1.0f, 1.1f, 1.2f, 0.9f, 1.1f}},
    {"GuruFnk",
     {0.05f, 0.15f, 0.95f, 0.6f, 1.0f, 3.5f, 0.75f, 0.9f, 0.8f, 0.08f, 0.35f, 0.75f, 0.3f, 0.05f, 0.02f,
      5.0f},
     {1.15f, 1.3f, 1.1f, 0.8f, 0.8f, 1.1f, 1.1f, 0.85f, 1.2f}},
    {"Harpsi",
     {0.02f, 0.05f, 1.0f, 1.0f, 0.2f, 1.5f, 0.5f, 0.8f, 0.3f, 0.15f, 0.05f, 0.7f, 0.45f, 0.15f, 0.05f, 3.5f},
     {1.1f, 0.6f, 1.5f, 0.6f, 0.5f, 1.1f, 1.4f, 1.3f, 0.5f}},
    {"Pluck",
     {0.04f, 0.08f, 0.85f, 0.8f, 0.5f, 2.0f, 0.55f, 0.9f, 0.4f, 0.1f, 0.1f, 0.72f, 0.42f, 0.1f, 0.03f, 4.0f},
     {1.0f, 0.9f, 1.3f, 0.8f, 0.7f, 1.0f, 1.2f, 1.2f, 0.7f}},
    {"Wood",
     {0.2f, 0.2f, 0.5f, 0.3f, 0.6f, 1.8f, 0.4f, 1.0f, 0.2f, 0.02f, 0.1f, 0.95f, 0.6f, 0.005f, 0.001f, 9.0f},
     {0.85f, 1.2f, 0.6f, 1.8f, 1.8f, 0.7f, 0.7f, 1.5f, 0.6f}},
    {"LtlIndia",
     {0.06f, 0.3f, 0.9f, 0.7f, 0.9f, 3.0f, 0.3f, 0.7f, 0.9f, 0.12f, 0.25f, 0.65f, 0.25f, 0.2f, 0.08f, 4.5f},
     {1.0f, 1.4f, 1.6f, 0.7f, 0.6f, 1.1f, 1.5f, 0.8f, 1.5f}},
    {"StrBells",
     {0.5f, 0.6f, 0.5f, 1.0f, 1.0f, 1.0f, 0.2f, 0.5f, 0.5f, 0.1f, 0.1f, 0.5f, 0.2f, 0.25f, 0.2f, 5.0f},
     {0.9f, 0.5f, 2.0f, 0.5f, 0.4f, 1.1f, 1.6f, 0.6f, 0.3f}},
    {"Dulcimer",
     {1.0f, 1.0f, 0.66f, 1.0f, 1.0f, 0.0f, 0.0f, 0.36f, 0.26f, 0.06f, 0.06f, 0.039f, 0.039f, 0.216f, 0.209f,
      5.7f},
     {0.95f, 0.7f, 1.4f, 0.65f, 0.6f, 1.1f, 1.3f, 0.9f, 0.6f}},
};

// The constructor is constexpr and the one instance is a constexpr object, so all models are
// worked out at compile time and reading them needs no set-up at run time.
struct PluckedModelTable {
    PluckedModelRecord records[kPluckedModels] = {};
    constexpr PluckedModelTable() {
        for (int32_t m = 0; m < kPluckedModels; ++m) {
            PluckedModelRecord& r = records[m];
            r.name = kDesigns[m].name;
            for (int32_t h = 0; h < kPluckedModelHead; ++h)
                r.head[h] = kDesigns[m].head[h];
            for (int32_t row = 0; row < kPluckedModelRows; ++row)
                for (int32_t c = 0; c < kPluckedModelColumns; ++c) {
                    float v = m == 0 ? kClassGrid[row][c] : kClassGrid[row][c] * kDesigns[m].lean[c];
                    // The largest product with the present numbers is 0.9 * 1.1 = 0.99. The cap
                    // matters once a larger lean or base value is entered.
                    if (c == 5 && v > 1.0f) v = 1.0f; // the dispersion count is a share
                    r.grid[row][c] = v;
                }
        }
    }
};
constexpr PluckedModelTable kModelTable;

// 57..65, 67..72, 66, then row by row, column by column: 73 + r + 10c.
struct PluckedSendOrder {
    // The fill writes 9 + 6 + 1 + 90 = 106 ids, which kPluckedModelValues must match. A smaller
    // count fails to compile, because a constant expression may not write past the array, while a
    // larger one leaves trailing zeros that would be sent as id 0.
    int32_t ids[kPluckedModelValues] = {};
    constexpr PluckedSendOrder() {
        int32_t n = 0;
        for (int32_t id = 57; id <= 65; ++id)
            ids[n++] = id;
        for (int32_t id = 67; id <= 72; ++id)
            ids[n++] = id;
        // Id 66 takes its value from the last head entry, so placing it here sends the head values
        // in their stored order.
        ids[n++] = 66;
        for (int32_t r = 0; r < kPluckedModelRows; ++r)
            for (int32_t c = 0; c < kPluckedModelColumns; ++c)
                ids[n++] = 73 + r + 10 * c;
    }
};
constexpr PluckedSendOrder kPluckedOrder;

// Settings position -> parameter index.
constexpr int32_t kPluckedPositions[kPluckedSettingsPositions] = {
    0,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 29,
    32, 33, 34, 35, 36, 37, 39, 40, 41, 42, 44, 45, 46, 47, 49, 51, 52, 54, 55, 13, 48, 50, 12, 53};

// Revision 1's model numbers 0..10 in the present list.
constexpr int32_t kPluckedOldModels[11] = {0, 0, 4, 8, 9, 7, 0, 1, 1, 7, 10};

// The inverse of the id layout used for sending. Id 97 has offset 24 and reads row 4, column 2. An
// id outside the model range gives 0.
float PluckedValueOf(const PluckedModelRecord& r, int32_t id) {
    if (id >= 57 && id <= 65) return r.head[id - 57];
    if (id == 66) return r.head[15];
    // The offset is 58 rather than 57 because id 66 is out of sequence: 67 reads entry 9 and 72
    // reads entry 14.
    if (id >= 67 && id <= 72) return r.head[id - 58];
    if (id >= 73 && id <= 162) return r.grid[(id - 73) % 10][(id - 73) / 10];
    return 0.0f;
}

} // namespace

// An index out of range gives the nearest existing model, so the reference is valid for any input.
// PluckedModelValue differs: it answers 0 for a model that does not exist.
const PluckedModelRecord& PluckedModel(int32_t index) {
    return kModelTable.records[std::clamp(index, 0, kPluckedModels - 1)];
}

int32_t PluckedModelSendOrder(int32_t position) {
    return kPluckedOrder.ids[std::clamp(position, 0, kPluckedModelValues - 1)];
}

float PluckedModelValue(int32_t model, int32_t id) {
    if (model < 0 || model >= kPluckedModels) return 0.0f;
    return PluckedValueOf(kModelTable.records[model], id);
}

int32_t PluckedSettingsIndex(int32_t position) {
    // Position 0 is not a setting, so the result 0 means "no parameter" for it and for positions
    // out of range. The order near the end of the table does not follow the indexes: position 44
    // gives parameter 13.
    return position >= 1 && position < kPluckedSettingsPositions ? kPluckedPositions[position] : 0;
}

PluckedKeyboardPlugin::PluckedKeyboardPlugin() : InstrumentFrontEnd(kPluckedKeyboardSlots) {
    InstrumentSetIdentity(*this, "RAK5", "RAK5", kPluckedKeyboardId, 10, kFlagInstrument | kFlagPanel);
}

PluckedKeyboardPlugin::~PluckedKeyboardPlugin() {
    // The engine reads the parameters while it goes: it goes first.
    delete engine;
    engine = nullptr;
    DeleteSlots();
}

PluckedKeyboardEngine* PluckedKeyboardPlugin::MakeEngine() {
    // A refused allocation throws; the initialise step answers it as a failed build.
    return new PluckedKeyboardEngine(512, kPluckedVoices);
}

// The values go straight to the engine and touch no plug-in parameter, so a new model leaves the
// user's other controls where they were. The engine must exist and be prepared, since it ignores
// values until its sound engine is built.
void PluckedKeyboardPlugin::ApplyModel(int32_t m) noexcept {
    const PluckedModelRecord& r = PluckedModel(m);
    for (int32_t i = 0; i < kPluckedModelValues; ++i) {
        const int32_t id = kPluckedOrder.ids[i];
        engine->EngineSetParameter(id, PluckedValueOf(r, id));
    }
}

void PluckedKeyboardPlugin::PushOne(int32_t index) {
    if (!engine) return;
    PluginParameter* p = GetParameter(index);
    // "Excite" is kept for the chunk only; the engine has no use for it.
    if (!p || index == kPluckedExciteParameter) return;
    if (index == kPluckedModelParameter) {
        // A value from outside (a chunk, the host) selects only a model that exists.
        const int32_t m = std::clamp(FloatToIntSaturate(p->GetValue()), 0, kPluckedModels - 1);
        // A repeated push of the same model must not cut notes. It also means that the first model
        // never gets its values through this path, so BuildParametersAndKernel sends them itself.
        if (m == currentModel) return;
        currentModel = m;
        // Every sounding note ends; events still queued for later in the block are kept for the
        // new model.
        EngineEventEntry kept[kEngineQueueCapacity];
        int n = 0;
        // A result of 0 means that an event was taken, so the loop ends at an empty queue or a
        // full array. The events leave the queue before the reset and return, with their own times
        // and in the order taken, only after ApplyModel, so none of them can start a note on the
        // old model's values.
        while (n < kEngineQueueCapacity && engine->eventQueue.EventQueueTake(kept[n], true) == 0)
            ++n;
        engine->InstrumentEngineReset();
        ApplyModel(m);
        for (int i = 0; i < n; ++i)
            engine->InstrumentEngineQueueEvent(kept[i].status, kept[i].data1, kept[i].data2,
                                               int8_t(kept[i].data3), int32_t(kept[i].time));
        return;
    }
    // "Voices" cuts the sounding notes, never the ones the block still brings.
    if (index == kPluckedVoicesParameter)
        InstrumentPushKeepingEvents(*this, *engine, index);
    else
        InstrumentPushOne(*this, engine, index);
}

void PluckedKeyboardPlugin::MidiEvent(const PluginMidiEvent& event) {
    if (engine) PluginQueueMidiEvents(*engine, &event);
}

void PluckedKeyboardPlugin::Process(int) {
    if (!engine) return;
    // The tempo is handed over before the block is run, so anything timed by it follows the value
    // current for this block.
    engine->ProcessorSetTempo(tempo);
    KernelProcessBlockAt(*engine, block_inputs, block_outputs, block_position);
}

bool PluckedKeyboardPlugin::Reset(int32_t) {
    if (engine) engine->InstrumentEngineReset();
    BuiltinPlugin::Reset(0);
    return true;
}

bool PluckedKeyboardPlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return InstrumentLayoutSupports(InstrumentLayout::kSameCount, inputs, outputs);
}

void PluckedKeyboardPlugin::ResetParameters(int32_t position) {
    if (position < 0 || position >= kPluckedSettingsPositions) return;
    // Position 0 stands for all settings, from 1 to the last. Any other position resets just
    // itself: 10 resets only "Model".
    const int32_t from = position == 0 ? 1 : position;
    const int32_t to = position == 0 ? kPluckedSettingsPositions - 1 : position;
    for (int32_t k = from; k <= to; ++k) {
        PluginParameter* p = settingsOrder[k];
        if (!p) continue;
        // A factory set takes precedence as far as it reaches. Positions beyond its count fall
        // back to the parameter's own default.
        if (factory_defaults && k < factory_defaults->Count())
            p->SetValue(factory_defaults->Value(k), kSourceNormal);
        else
            p->ResetToDefault(kSourceNormal);
    }
}

int PluckedKeyboardPlugin::BuildParametersAndKernel() {
    // 1 .. 3: the engine, owned by this plug-in, prepared for the layout.
    engine = MakeEngine();
    // The owner is set before anything is sent to the engine, because the engine reaches the
    // pickup switches and the output gain through it.
    engine->ProcessorSetOwner(this);
    const int32_t prepared = engine->EnginePrepare(input_channels, output_channels, sample_rate);
    // On this early return the engine stays in its member, and the destructor releases it.
    if (prepared == 1) return 1;

    // 4. The parameters, index by index, each with its flags word.
    auto put = [&](int32_t index, PluginParameter* p, uint32_t flags) {
        // The flags are in place before the parameter can be found through its slot. The pointer
        // is returned so that calls such as ParameterSetDeferred can wrap the creation.
        p->SetFlags(flags);
        SetSlot(index, p);
        return p;
    };
    auto linear = [&](int32_t index, const char* name, const char* short_name, const char* unit, float lo,
                      float hi, int32_t steps, uint32_t flags) {
        return put(index, new LinearParameter(name, short_name, unit, lo, hi, steps, this, false, "%f", 0),
                   flags);
    };
    auto label = [&](int32_t index, const char* name) {
        // A heading is a parameter whose range is 0 to 0. It takes up an index but has no settings
        // position, so chunks do not contain it.
        PluginParameter* p = linear(index, name, "", "", 0.0f, 0.0f, 0, 0x18);
        p->SetValue(0.0f, kSourceNormal);
    };
    auto valued = [&](int32_t index, const char* name, const char* short_name,
                      std::initializer_list<std::pair<const char*, float>> list, uint32_t flags) {
        // Each entry carries its own value, which may differ from its place in the list. Defaults,
        // chunks and the engine deal in that value, so entries can be shown in any order as long
        // as the values stay put.
        auto* s = new SwitchParameter(name, short_name, "", int32_t(list.size()), this, 0);
        int32_t j = 0;
        for (const auto& [text, value] : list)
            s->SetEntryWithValue(j++, text, value);
        return put(index, s, flags);
    };
    auto texts = [&](int32_t index, const char* name, const char* short_name,
                     std::initializer_list<const char*> list, uint32_t flags) {
        auto* s = new SwitchParameter(name, short_name, "", int32_t(list.size()), this, 0);
        int32_t j = 0;
        for (const char* t : list)
            s->SetEntry(j++, t, nullptr);
        return put(index, s, flags);
    };
    auto controllers = [&](int32_t index, const char* name, const char* short_name) {
        // off, velocity, touch, then controllers 1..31, 70..95 and 102..119 (78 entries).
        static const char* const kNamed[][2] = {
            {"1", "ModWhl"},  {"2", "Breath"},  {"4", "Foot"},    {"5", "PrtTim"},  {"6", "Data"},
            {"7", "Vol"},     {"8", "Balnce"},  {"10", "Pan"},    {"11", "Exp"},    {"16", "GP1"},
            {"17", "GP2"},    {"18", "GP3"},    {"19", "GP4"},    {"70", "SndVar"}, {"71", "HarCnt"},
            {"72", "RelTim"}, {"73", "AttTim"}, {"74", "Bright"}, {"80", "GP5"},    {"81", "GP6"},
            {"82", "GP7"},    {"83", "GP8"},    {"84", "PrtCtr"}, {"91", "FX1"},    {"92", "FX2"},
            {"93", "FX3"},    {"94", "FX4"},    {"95", "PhDpth"}};
        // The count must match what is filled in below: 3 special entries plus 31 + 26 + 18
        // controllers make 78.
        auto* s = new SwitchParameter(name, short_name, "", 78, this, 0);
        // The three special sources use -1, 128 and 129, which lie outside the MIDI controller
        // numbers 0 to 127 and so cannot clash with one.
        s->SetEntryWithValue(0, "off", -1.0f);
        s->SetEntryWithValue(1, "Velocity", 129.0f);
        s->SetEntryWithValue(2, "Touch", 128.0f);
        int32_t j = 3;
        char text[16];
        for (auto [lo, hi] : {std::pair{1, 31}, std::pair{70, 95}, std::pair{102, 119}})
            for (int32_t c = lo; c <= hi; ++c) {
                std::snprintf(text, sizeof text, "%d", int(c));
                for (const auto& named : kNamed)
                    if (std::strcmp(named[0], text) == 0) {
                        // The search stops here because text no longer holds the bare number that
                        // the table is compared with.
                        std::snprintf(text, sizeof text, "%d %s", int(c), named[1]);
                        break;
                    }
                // The value is the controller number, not the entry: controller 4 sits at entry 6,
                // reads "4 Foot" and sends 4. Controller 70 follows 31 directly, at entry 34.
                s->SetEntryWithValue(j++, text, float(c));
            }
        return put(index, s, 0x81);
    };

    label(1, "Global");
    {
        auto* s = new SwitchParameter("Voices", "Voices", "", 25, this, 0);
        // Entry and value agree from 0 to 24. The engine branches on 0 and 1 for its two
        // single-voice modes and takes larger values as the voice count.
        s->SetEntryWithValue(0, "legato", 0.0f);
        s->SetEntryWithValue(1, "mono", 1.0f);
        char text[8];
        for (int32_t n = 2; n <= 24; ++n) {
            std::snprintf(text, sizeof text, "%d", int(n));
            s->SetEntryWithValue(n, text, float(n));
        }
        put(2, s, 0x81);
    }
    // The range is in cents, and the engine multiplies by 0.01 to get semitones: 50 becomes 0.5.
    linear(3, "Tune", "Tune", " c", -50.0f, 50.0f, 100, 0);
    put(4, new PowerCurveParameter("Warmth", "Warmth", "", 0.0f, 1.0f, 2, 127, this, false, "%f", 3, 0.0f),
        0x400);
    linear(5, "Bender Range", "Bender", "", 1.0f, 24.0f, 23, 0);
    linear(6, "Stretch Tune", "Stretch", "", 0.0f, 1.0f, 100, 0x400);
    linear(7, "Pressure->Fre", "Pres>Freq", "", -1.0f, 1.0f, 200, 0);
    linear(8, "Damper", "Damper", "", 0.0f, 1.0f, 100, 0x400);
    controllers(9, "Damper Ctrl Num", "DmpCtr");
    put(10,
        new SplitRangeParameter("Level", "Level", "dB", -84.0f, -12.0f, 12.0f, 36, 84, this, false, "%f", 0),
        0);
    {
        auto* s = new SwitchParameter("Model", "Model", "", kPluckedModels, this, 0);
        // The entries follow the order of kDesigns, so the switch value can be used directly as
        // the model number.
        for (int32_t m = 0; m < kPluckedModels; ++m)
            s->SetEntry(m, kDesigns[m].name, nullptr);
        ParameterSetDeferred(*put(kPluckedModelParameter, s, 0x87));
    }
    // For the "fix" entries, one plus the value is the share in the name: -0.75 stands for 25%.
    // The positive values name curves, with 1 as the linear one, which is also the default set
    // below.
    valued(12, "Velo Curve", "VelCrv",
           {{"fix25%", -0.75f},
            {"fix50%", -0.5f},
            {"fix75%", -0.25f},
            {"fix100%", 0.0f},
            {"convx2", 0.5f},
            {"convx1", 0.7f},
            {"linear", 1.0f},
            {"concv1", 1.5f},
            {"concv2", 2.0f}},
           0x1);
    texts(kPluckedExciteParameter, "Excite", "", {"open", "closed"}, 0x19);
    // The controls from -1 to 1 here and in the string group rest at 0, which PluckedScaleCurve
    // turns into the factor 1. Full travel down gives 0 for those passed on with their own sign,
    // and full travel up gives 0 for those the engine negates.
    linear(14, "Shape", "Shape", "", -1.0f, 1.0f, 100, 0xc00);
    linear(15, "Brilliance", "Brilliance", "", -1.0f, 1.0f, 100, 0xc00);
    linear(16, "RelClick", "RelClick", "", -1.0f, 1.0f, 100, 0xc00);
    linear(17, "RelClick Vel", "ClickVel", "", 0.0f, 1.0f, 100, 0x400);
    texts(18, "RelClick VelMode", "ClickVMode", {"KeyOn", "KeyOff"}, 0x1);
    linear(19, "RelClick Rnd", "ClickRnd", "", 0.0f, 1.0f, 100, 0);
    label(20, "String");
    linear(21, "String TensionMod", "TensMod", "", -1.0f, 1.0f, 100, 0xc00);
    linear(22, "String Damping", "Damping", "", -1.0f, 1.0f, 100, 0xc00);
    linear(23, "String Decay", "Decay", "", -1.0f, 1.0f, 100, 0xc00);
    linear(24, "String Stiffness", "Stiffness", "", -1.0f, 1.0f, 100, 0xc00);
    linear(25, "String Inharmonicity", "Inharm", "", -1.0f, 1.0f, 100, 0xc00);
    linear(26, "String Release", "Release", "", -1.0f, 1.0f, 100, 0xc00);
    linear(27, "String PitchFall", "PitchFall", "", -1.0f, 1.0f, 100, 0xc00);
    label(28, "Pickups");
    texts(kPluckedPickupMode, "Pickup Mode", "Pickup Mode", {"Lower", "Upper", "Lower-Upper", "Lower+Upper"},
          0x7);
    // These two switches show the two bits of the pickup mode: mode 1 shows B and C, mode 2 shows
    // A and D. They have no settings position, so only the mode is stored and the switches are
    // derived from it.
    texts(kPluckedPickupAb, "Pickup AB", "Pickup AB", {"A", "B"}, 0x11);
    texts(kPluckedPickupCd, "Pickup CD", "Pickup CD", {"C", "D"}, 0x11);
    if (output_channels == 2) {
        linear(32, "Pickup Stereo", "PStereo", "", 0.0f, 1.0f, 100, 0x1800);
        linear(33, "Key Stereo", "KStereo", "", 0.0f, 1.0f, 100, 0x1c00);
    } else {
        // Placeholders keep the numbering and the chunk's positions 25 and 26.
        linear(32, "", "", "", 0.0f, 0.0f, 0, kParamFlagEmptyLinear);
        linear(33, "", "", "", 0.0f, 0.0f, 0, kParamFlagEmptyLinear);
    }
    // The four positions run from 0 to 99, and the engine scales them by 0.01, so 79 arrives as
    // 0.79.
    linear(34, "Pickup L Pos Low", "Pickup A PosL", "", 0.0f, 99.0f, 99, 0);
    linear(35, "Pickup L Pos High", "Pickup A PosH", "", 0.0f, 99.0f, 99, 0);
    linear(36, "Pickup U Pos Low", "Pickup B PosL", "", 0.0f, 99.0f, 99, 0);
    linear(37, "Pickup U Pos High", "Pickup B PosH", "", 0.0f, 99.0f, 99, 0);
    label(38, "Color Switches");
    for (auto [index, name] : {std::pair{39, "Brilliant"}, {40, "Treble"}, {41, "Medium"}, {42, "Soft"}})
        ParameterSetDeferred(*texts(index, name, name, {"Off", "On"}, 0x1));
    label(43, "Effects");
    // The list order and the values differ on purpose of the lookup by value: the second entry,
    // "CD-W-M", sends 2, and the last one sends 1. Renumbering by place would change what stored
    // settings select.
    valued(44, "FX Order", "FxOrdr", {{"W-CD-M", 0.0f}, {"CD-W-M", 2.0f}, {"M-CD-W", 3.0f}, {"W-M-CD", 1.0f}},
           0x81);
    // "off" sends -1, because 0 is already a working mode. The third entry, "ResoHP", sends 4.
    ParameterSetDeferred(*valued(45, "Wah Mode", "WahMde",
                                 {{"off", -1.0f},
                                  {"ResoLP", 3.0f},
                                  {"ResoHP", 4.0f},
                                  {"Peak", 5.0f},
                                  {"VurA", 0.0f},
                                  {"Varo1", 1.0f},
                                  {"Zadi2", 2.0f}},
                                 0x83));
    linear(46, "Wah Range", "WRange", "", 0.1f, 2.0f, 19, 0);
    controllers(47, "Wah Ctrl Num", "WahCtr");
    linear(48, "Wah Pedal Pos", "WahPos", "", 0.0f, 1.0f, 200, 0x400);
    ParameterSetDisplayText(*put(49,
                                 new PowerCurveParameter("Wah Env Depth", "WahEnv", "", 0.0f, 100.0f, 4, 127,
                                                         this, false, "#4.3f", 2, 0.0005f),
                                 0x400),
                            "off", 0.0f);
    // A ratio of 1:1 leaves levels unchanged, so the bottom of the range is shown as "off".
    ParameterSetDisplayText(*put(50,
                                 new SplitRangeParameter("Comp Ratio", "CompRa", ":1", 1.0f, 5.0f, 20.0f, 40,
                                                         70, this, false, "%f", 0),
                                 0x400),
                            "off", 1.0f);
    ParameterSetDisplayText(*linear(51, "Dist Gain", "DistGn", "dB", 0.0f, 20.0f, 100, 0x400), "off", 0.0f);
    put(52, new FrequencyParameter("Dist Tone", "DistTn", "Hz", 200.0f, 20000.0f, 100, this, false, "%f", -2),
        0x400);
    // The values run down from 3 to 1, so the default of 3 set below means "Phaser", the first
    // entry. Read as an entry number, it would lie outside this list of three.
    ParameterSetDeferred(
        *valued(53, "ModFx Mode", "ModMde", {{"Phaser", 3.0f}, {"Flanger", 2.0f}, {"Chorus", 1.0f}}, 0x81));
    ParameterSetDisplayText(*linear(54, "ModFx Intensity", "ModInt", "", 0.0f, 100.0f, 100, 0x400), "off",
                            0.0f);
    put(55, new FrequencyParameter("ModFx Rate", "ModRte", "Hz", 0.1f, 10.0f, 100, this, false, "%f", -2),
        0x400);
    PluginNumberParameters(*this);

    // 5. The settings order and the stored parameters' defaults (stored, not applied).
    static constexpr float kDefaults[kPluckedSettingsPositions] = {
        0, 10, 0,  0.01f, 2,  0,  0, 0, 1, 0, 0, 0,  0, 0, 0.5f, 0, 0,    0, 0,    0, 0, 0, 0, 0, 3,
        0, 0,  79, 82,    98, 95, 1, 1, 0, 0, 0, -1, 1, 4, 0,    0, 6000, 0, 0.6f, 0, 0, 1, 1, 3};
    for (int32_t k = 1; k < kPluckedSettingsPositions; ++k) {
        // The pointers are kept by settings position for the reset and chunk code. Every listed
        // slot must be filled by now, as the default is set without a null test. This is why a
        // layout without two outputs still gets parameters 32 and 33.
        settingsOrder[k] = GetParameter(kPluckedPositions[k]);
        if (k == 25 || k == 26) continue; // their class default, the minimum
        // The default for the model is the one already current, so the later push of this default
        // finds no change and leaves PushOne early.
        const float d = kPluckedPositions[k] == kPluckedModelParameter ? float(currentModel) : kDefaults[k];
        settingsOrder[k]->SetDefaultValue(d, kSourceSilent);
    }

    // 6. Every default applied (the flush pushes them), the switches shown for the mode, the model.
    ResetParameters(0);
    const int32_t mode = GetParameter(kPluckedPickupMode)->GetIntegerValue();
    // ResetParameters goes by settings position and so passes these two by. They are set silently
    // because a normal push would come back through the engine and write the mode again. The
    // default mode 3 shows B and D.
    GetParameter(kPluckedPickupAb)->SetValue((mode & 1) ? 1.0f : 0.0f, kSourceSilent);
    GetParameter(kPluckedPickupCd)->SetValue((mode & 2) ? 1.0f : 0.0f, kSourceSilent);
    // This direct call is what gives the engine its first model values, since the pushed default
    // equals currentModel and is skipped.
    ApplyModel(currentModel);
    return prepared;
}

// ---- the settings chunk ----

uint32_t PluckedKeyboardPlugin::GetSettingsChunk(uint8_t* buffer) {
    // A call without a buffer asks for the size. The caller must then supply at least that many
    // bytes, because the whole record is written without a further check.
    if (!buffer) return kPluckedChunkSize;
    // Clearing first gives any byte that the head and the entries do not cover a fixed value, so
    // equal settings yield equal chunks.
    std::memset(buffer, 0, kPluckedChunkSize);
    InstrumentChunkHead head;
    head.size = kPluckedChunkSize;
    head.version = 1;
    head.revision = kPluckedChunkRevision;
    head.count = uint32_t(kPluckedSettingsPositions);
    head.id = kPluckedKeyboardId;
    InstrumentChunkWriteHead(buffer, head);
    // Entries are numbered by settings position, starting at 1. The count in the head still
    // includes position 0, so a reader that loops up to the count reaches the last position.
    for (int32_t k = 1; k < kPluckedSettingsPositions; ++k)
        InstrumentChunkWriteEntry(buffer, uint32_t(k),
                                  settingsOrder[k] ? settingsOrder[k]->GetValue() : 0.0f);
    return kPluckedChunkSize;
}

// Works in two stages: the head and all values are read and checked first, and parameters change
// only after that. A false result therefore leaves the current settings as they were.
bool PluckedKeyboardPlugin::ApplySettingsChunk(const uint8_t* chunk, size_t held, int32_t, int32_t) {
    InstrumentChunkHead head;
    if (!InstrumentChunkReadHead(chunk, held, head)) return false;
    if (head.version != 1 || (head.revision != 1 && head.revision != 2) ||
        !InstrumentChunkHeadNames(head, kPluckedKeyboardId, true) || head.count == 0)
        return false;
    // The values the record claims must be there before any is read or anything changes.
    const uint32_t n = std::min<uint32_t>(head.count, uint32_t(kPluckedSettingsPositions));
    float values[kPluckedSettingsPositions] = {};
    if (!InstrumentChunkReadEntries(chunk, held, head, n, values)) return false;

    if (n < uint32_t(kPluckedSettingsPositions)) {
        // A short record puts the positions it does not reach at their defaults. With 45 values,
        // 44 to 48 are reset here, and the loop below then writes 1 to 44, so position 44 ends
        // with the record's value unless that is not a number.
        for (int32_t k = std::max<int32_t>(int32_t(n) - 1, 1); k < kPluckedSettingsPositions; ++k)
            if (settingsOrder[k]) settingsOrder[k]->ResetToDefault(kSourceNormal);
    }
    constexpr int32_t kModelPosition = 10;
    // Only revision 1 numbers are translated, and only if the record reaches the model: an old 2
    // becomes 4, "Basic". The finite test comes before the conversion to an integer. Several old
    // numbers share one new model, so the step cannot be reversed. A number outside 0 to 10 stays
    // as it is and is clamped in PushOne.
    if (head.revision == 1 && n > uint32_t(kModelPosition) && std::isfinite(values[kModelPosition])) {
        const int32_t old = FloatToIntSaturate(values[kModelPosition]);
        if (old >= 0 && old <= 10) values[kModelPosition] = float(kPluckedOldModels[old]);
    }
    for (int32_t k = 1; k < int32_t(n); ++k) {
        PluginParameter* p = settingsOrder[k];
        float v = values[k];
        if (!p || std::isnan(v)) continue; // a value that is no number keeps the parameter
        if (k >= 27 && k <= 30) {
            // Older records hold the pickup positions as fractions of the range.
            if (v < 1.0f) v *= 100.0f;
            p->SetValue(v, kSourceForced);
        } else {
            p->SetValue(v, ParameterKind(*p) == kKindSwitch ? kSourceNormal : kSourceForced);
        }
    }
    return true;
}

BuiltinPlugin* CreatePluckedKeyboardPlugin() {
    // A failed allocation of the object gives null, which the caller must test for. The engine and
    // the parameters are not made here but in BuildParametersAndKernel.
    return new (std::nothrow) PluckedKeyboardPlugin();
}

} // namespace mizar::plugins::instruments
