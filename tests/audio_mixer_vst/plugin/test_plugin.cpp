// Small VST 2 plug-in libraries for the host tests, one per build variant: a plain effect, a
// shell named like the shell libraries the host knows, a plug-in the host never uses, one that
// does not identify itself, and one with four inputs and forty outputs.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/vendor/vst2/vst2.h"

namespace {

constexpr int kParams = 6;
constexpr int kPrograms = 2;

struct Plugin {
    VstEffect effect{};
    VstHostCallbackFn host = nullptr;
    float params[kParams] = {0.5f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f};
    char programNames[kPrograms][32] = {"First", "Second"};
    int program = 0;
    int maxFrames = 0;
    int calls = 0;
    int events = 0;
    int deltaSum = 0;
    intptr_t window = 0;
    // The time records the host answered in the last process calls, when asked to ask.
    int32_t timeRequest = 0;
    VstTimeInfo seen[8] = {};
    int seenCount = 0;
    // The last rate set, whether the plug-in is switched on, and rates set while it was on.
    float rate = 0.0f;
    bool on = false;
    int ratesWhileOn = 0;
};

Plugin* Of(VstEffect* e) {
    return static_cast<Plugin*>(e->object);
}

void Copy(void* ptr, const char* text) {
    std::strcpy(static_cast<char*>(ptr), text);
}

intptr_t Dispatch(VstEffect* e, int32_t op, int32_t index, intptr_t value, void* ptr, float opt) {
    Plugin* p = Of(e);
    using namespace vst2;
    switch (op) {
    case effClose:
        delete p;
        return 0;
    case effIdentify:
#ifdef TEST_NO_IDENTITY
        return 0;
#else
        return kIdentifyAnswer;
#endif
    case effSetProgram:
        if (value >= 0 && value < kPrograms) p->program = int(value);
        return 0;
    case effGetProgram:
        return p->program;
    case effSetProgramName:
        std::snprintf(p->programNames[p->program], 32, "%s", static_cast<const char*>(ptr));
        return 0;
    case effGetProgramName:
#ifdef TEST_SHELL
        Copy(ptr, e->uniqueID == 0x10001 ? "Sub One" : "Sub Two");
#else
        Copy(ptr, p->programNames[p->program]);
#endif
        return 0;
    case effGetProgramNameIndexed:
        if (index < 0 || index >= kPrograms) return 0;
        Copy(ptr, p->programNames[index]);
        return 1;
    case effGetParamName:
        Copy(ptr, index == 4 ? "" : index == 1 ? "Gain" : "Param");
        return 0;
    case effGetParamDisplay:
        if (index == 0)
            Copy(ptr, "");
        else
            std::sprintf(static_cast<char*>(ptr), "  %.2f  ", double(p->params[index]));
        return 0;
    case effGetParamLabel:
        Copy(ptr, " dB");
        return 0;
    case effGetParameterProperties: {
        auto* pp = static_cast<VstParameterProperties*>(ptr);
        if (index == 1) {
            pp->minInteger = 0;
            pp->maxInteger = 10;
            pp->stepInteger = 2;
            pp->flags = kParameterUsesIntegerMinMax | kParameterUsesIntStep;
            return 1;
        }
        if (index == 2) {
            pp->flags = kParameterIsSwitch;
            return 1;
        }
        return 0;
    }
    case effEditOpen:
        p->window = reinterpret_cast<intptr_t>(ptr);
        return 1;
    case effEditClose:
        p->window = 0;
        return 0;
    case effEditGetRect: {
        static VstRect r{0, 0, 120, 200};
        *static_cast<VstRect**>(ptr) = &r;
        return 1;
    }
    case effProcessEvents: {
        const auto* list = static_cast<VstEvents*>(ptr);
        p->events += list->numEvents;
        for (int32_t i = 0; i < list->numEvents; ++i)
            p->deltaSum += list->events[i]->deltaFrames;
        return 1;
    }
    case effGetPlugCategory:
        return kPlugCategEffect;
    case effGetVstVersion:
        return 2400;
    case effCanDo:
        return 0;
    case effSetSampleRate:
        p->rate = opt;
        p->ratesWhileOn += p->on;
        return 0;
    case effMainsChanged:
        p->on = value != 0;
        return 0;
    case 50: // test probe: 0 the largest block, 1 the calls, 2 the events, 3 the editor window, 4 the
             // events' offsets added up, 5 the rate, 6 the rates set while switched on
        if (index == 5) return intptr_t(p->rate);
        if (index == 6) return p->ratesWhileOn;
        return index == 0   ? p->maxFrames
               : index == 1 ? p->calls
               : index == 2 ? p->events
               : index == 3 ? p->window
                            : p->deltaSum;
    case 90: // test probe: ask for the time in every process call with filter `value`
        p->timeRequest = int32_t(value);
        p->seenCount = 0;
        return 0;
    case 91: // test probe: the time record of process call `index`; answers the calls seen
        if (index >= 0 && index < p->seenCount && ptr != nullptr)
            std::memcpy(ptr, &p->seen[index], sizeof(VstTimeInfo));
        return p->seenCount;
    default:
        return 0;
    }
}

void SetParam(VstEffect* e, int32_t i, float v) {
    if (i >= 0 && i < kParams) Of(e)->params[i] = v;
}
float GetParam(VstEffect* e, int32_t i) {
    return i >= 0 && i < kParams ? Of(e)->params[i] : 0.0f;
}

// Output k is input (k % inputs) times twice the gain parameter, plus the call's frame count
// scaled down, so that a split into blocks shows in the signal.
void Replace(VstEffect* e, float** in, float** out, int32_t frames) {
    Plugin* p = Of(e);
    p->maxFrames = std::max(p->maxFrames, int(frames));
    p->calls++;
    if (p->timeRequest != 0 && p->seenCount < 8) {
        const intptr_t t = p->host(e, vst2::audioMasterGetTime, 0, p->timeRequest, nullptr, 0.0f);
        if (t != 0) p->seen[p->seenCount++] = *reinterpret_cast<const VstTimeInfo*>(t);
    }
    const float g = 2.0f * p->params[1];
    for (int k = 0; k < e->numOutputs; ++k)
        for (int32_t i = 0; i < frames; ++i) {
            const float x = e->numInputs > 0 ? in[k % e->numInputs][i] : 0.0f;
            out[k][i] = x * g;
        }
}

} // namespace

extern "C" __attribute__((visibility("default"))) VstEffect* VSTPluginMain(VstHostCallbackFn host) {
    if (host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    int32_t uid = TEST_UNIQUE_ID;
#ifdef TEST_SHELL
    // The host asks by number while it lists the sub-plug-ins, by unique ID when it makes one.
    intptr_t k = host(nullptr, vst2::audioMasterCurrentId, 0, 0, nullptr, 0.0f);
    if (k > 0x10000) k -= 0x10000;
    if (k != 1 && k != 2) return nullptr;
    uid = int32_t(0x10000 + k);
#endif
    auto* p = new Plugin;
    VstEffect& e = p->effect;
    e.magic = vst2::kEffectMagic;
#ifdef TEST_BAD_MAGIC
    e.magic = 0;
#endif
    e.dispatcher = &Dispatch;
    e.setParameter = &SetParam;
    e.getParameter = &GetParam;
    e.processReplacing = &Replace;
    e.numPrograms = kPrograms;
    e.numParams = kParams;
    e.numInputs = TEST_INPUTS;
    e.numOutputs = TEST_OUTPUTS;
    e.flags = vst2::effFlagsCanReplacing | vst2::effFlagsHasEditor;
#ifdef TEST_SYNTH
    e.flags |= vst2::effFlagsIsSynth;
#endif
    e.object = p;
    e.uniqueID = uid;
    e.version = 7;
    p->host = host;
    return &e;
}
