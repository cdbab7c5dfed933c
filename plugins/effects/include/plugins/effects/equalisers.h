#pragma once
// The panel-less equalisers: the one-band parametric equaliser and the two three-section ones (DJ
// and compact: a high shelf, a peaking band and a low shelf in a chain). The band and the low shelf
// run only while their gain is not 0 dB; the high shelf always runs, as it moves the signal from the
// inputs to the outputs.
#include "plugins/effectdsp/eq_sections.h"
#include "plugins/effects/frame.h"

#include <memory>

namespace mizar::plugins::effects {

constexpr int32_t kParametricEqId = 139;
constexpr int32_t kDjEqId = 167;
constexpr int32_t kCompactEqId = 174;

class ParametricEqPlugin : public EffectPlugin {
public:
    enum : int32_t { kGain = 1, kFrequency, kQ };
    ParametricEqPlugin();
    ~ParametricEqPlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;

    EqKernel* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<EqKernel> MakeKernel() { return FrontEndMakeKernel<EqKernel>(*this); }

private:
    std::unique_ptr<EqKernel> kernel_;
};

// The three kernels of a three-section equaliser and the values one push gives them.
struct ThreeSectionValues {
    float highHz, highDb;
    float bandHz, bandDb, bandQ;
    float lowHz, lowDb;
};

class ThreeSectionEq : public EffectPlugin {
public:
    ~ThreeSectionEq() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;

    FirstOrderEqSection* High() const { return high_.get(); }
    EqKernel* Band() const { return band_.get(); }
    FirstOrderEqSection* Low() const { return low_.get(); }
    // Which sections the next blocks run; set by every full push.
    bool BandActive() const { return bandActive_; }
    bool LowActive() const { return lowActive_; }

protected:
    ThreeSectionEq() = default;
    // The effect's parameters and defaults, and its values for one push.
    virtual void AddParameters() = 0;
    virtual ThreeSectionValues Values() const = 0;
    virtual std::unique_ptr<FirstOrderEqSection> MakeHigh() {
        return FrontEndMakeKernel<EqSectionKernel>(*this);
    }
    virtual std::unique_ptr<EqKernel> MakeBand() { return FrontEndMakeKernel<EqKernel>(*this); }
    virtual std::unique_ptr<FirstOrderEqSection> MakeLow() {
        return FrontEndMakeKernel<ShelvingEqKernel>(*this);
    }

private:
    std::unique_ptr<FirstOrderEqSection> high_;
    std::unique_ptr<EqKernel> band_;
    std::unique_ptr<FirstOrderEqSection> low_;
    bool bandActive_ = false;
    bool lowActive_ = false;
};

class DjEqPlugin : public ThreeSectionEq {
public:
    enum : int32_t { kHighShelf = 1, kFrequency, kQ, kGain, kLowShelf };
    static constexpr float kHighCornerHz = 15000.0f, kLowCornerHz = 50.0f;
    DjEqPlugin();

protected:
    void AddParameters() override;
    ThreeSectionValues Values() const override;
};

class CompactEqPlugin : public ThreeSectionEq {
public:
    enum : int32_t { kHighShelf = 1, kHighFrequency, kFrequency, kQ, kGain, kLowShelf, kLowFrequency };
    CompactEqPlugin();

protected:
    void AddParameters() override;
    ThreeSectionValues Values() const override;
};

BuiltinPlugin* CreateParametricEqPlugin();
BuiltinPlugin* CreateDjEqPlugin();
BuiltinPlugin* CreateCompactEqPlugin();

} // namespace mizar::plugins::effects
