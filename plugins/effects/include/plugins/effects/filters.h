#pragma once
// The single-band filter and shelf front-ends, without panels: high and low pass (frequency, order,
// smoothing), low and high cut (the same kernels with order 3 and 10 ms smoothing fixed) and the
// low and high shelving equalisers (gain and frequency, gliding).
#include "plugins/effectdsp/eq_sections.h"
#include "plugins/effectdsp/pass_filters.h"
#include "plugins/effects/frame.h"

#include <memory>

namespace mizar::plugins::effects {

constexpr int32_t kLowPassId = 140;
constexpr int32_t kHighPassId = 141;
constexpr int32_t kLowShelfId = 142;
constexpr int32_t kHighShelfId = 143;
constexpr int32_t kHighCutId = 171;
constexpr int32_t kLowCutId = 172;

// The shared body of the four pass-filter front-ends.
class PassFilterFrontEnd : public EffectPlugin {
public:
    ~PassFilterFrontEnd() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;

    PassFilterKernel* Kernel() const { return kernel_.get(); }

protected:
    // `fixed`: the cut form, whose parameter 1 is a placeholder and whose slope is fixed.
    PassFilterFrontEnd(bool high_pass, bool fixed) : highPass_(high_pass), fixed_(fixed) {}
    // Tests put a kernel of their own here.
    virtual std::unique_ptr<PassFilterKernel> MakeKernel();

private:
    std::unique_ptr<PassFilterKernel> kernel_;
    bool highPass_;
    bool fixed_;
};

class HighPassPlugin : public PassFilterFrontEnd {
public:
    enum : int32_t { kFrequency = 1, kOrder, kSmoothing };
    HighPassPlugin();
};

class LowPassPlugin : public PassFilterFrontEnd {
public:
    enum : int32_t { kFrequency = 1, kOrder, kSmoothing };
    LowPassPlugin();
};

class LowCutPlugin : public PassFilterFrontEnd {
public:
    enum : int32_t { kPlaceholder = 1, kFrequency };
    LowCutPlugin();
};

class HighCutPlugin : public PassFilterFrontEnd {
public:
    enum : int32_t { kPlaceholder = 1, kFrequency };
    HighCutPlugin();
};

// The shared body of the two first-order shelves.
class ShelfFrontEnd : public EffectPlugin {
public:
    enum : int32_t { kGain = 1, kFrequency };
    ~ShelfFrontEnd() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;

    FirstOrderEqSection* Kernel() const { return kernel_.get(); }

protected:
    explicit ShelfFrontEnd(bool high_shelf) : highShelf_(high_shelf) {}
    virtual std::unique_ptr<FirstOrderEqSection> MakeKernel();

private:
    std::unique_ptr<FirstOrderEqSection> kernel_;
    bool highShelf_;
};

class LowShelfPlugin : public ShelfFrontEnd {
public:
    LowShelfPlugin();
};

class HighShelfPlugin : public ShelfFrontEnd {
public:
    HighShelfPlugin();
};

BuiltinPlugin* CreateHighPassPlugin();
BuiltinPlugin* CreateLowPassPlugin();
BuiltinPlugin* CreateLowCutPlugin();
BuiltinPlugin* CreateHighCutPlugin();
BuiltinPlugin* CreateLowShelfPlugin();
BuiltinPlugin* CreateHighShelfPlugin();

} // namespace mizar::plugins::effects
