#pragma once
// Stands in for the vocoder front-ends: a plug-in holding the parameters the kernels read back
// (by number, with their ranges) and passing changes made with notification to a listener, as the
// plug-in frame pushes them into the engine.
#include "kernel_harness.h"
#include "plugins/framework/parameter.h"
#include "plugins/framework/parameter_kinds.h"

#include <functional>
#include <vector>

namespace mizar::plugins::fxtest {

class VocoderTestOwner : public FakeOwner {
public:
    struct Range {
        int32_t number;
        float minimum, maximum;
        int32_t steps;
    };
    explicit VocoderTestOwner(const std::vector<Range>& ranges, float rate = 44100.0f) : FakeOwner(rate) {
        int32_t top = 0;
        for (const Range& r : ranges)
            top = std::max(top, r.number);
        parameters.clear();
        parameters.resize(size_t(top) + 1);
        for (const Range& r : ranges)
            parameters[size_t(r.number)].reset(
                new LinearParameter("p", "p", "", r.minimum, r.maximum, r.steps, this, false, "", 0));
        PluginNumberParameters(*this);
    }
    void NoteParameterChange(int32_t number) override {
        if (listener) listener(number, GetParameter(number)->GetValue());
    }
    void Set(int32_t number, float value) { GetParameter(number)->SetValue(value, kSourceSilent); }
    float Value(int32_t number) const { return GetParameter(number)->GetValue(); }

    std::function<void(int32_t, float)> listener;
};

// A host that remembers where each tempo request asked.
class RecordingHost : public FakeHost {
public:
    HostTimeInfo HostGetTimeInfo(int32_t start, int32_t length) override {
        asked.push_back({start, length});
        return time;
    }
    std::vector<std::pair<int32_t, int32_t>> asked;
};

} // namespace mizar::plugins::fxtest
