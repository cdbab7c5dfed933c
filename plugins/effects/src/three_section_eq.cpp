/*
 * Runs audio through a high, a band and a low section in series, with the filters, parameters and
 * values supplied by the Make methods, AddParameters and Values. PushParameters also notes which
 * sections have any gain, and Process reads those flags to skip the flat ones.
 */
#include "plugins/effects/equalisers.h"

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kGlide = 1;
} // namespace

ThreeSectionEq::~ThreeSectionEq() {
    low_.reset();
    band_.reset();
    high_.reset();
}

int ThreeSectionEq::BuildParametersAndKernel() {
    high_ = MakeHigh();
    band_ = MakeBand();
    low_ = MakeLow();
    for (AudioProcessor* k :
         {static_cast<AudioProcessor*>(high_.get()), static_cast<AudioProcessor*>(band_.get()),
          static_cast<AudioProcessor*>(low_.get())})
        k->ProcessorSetOwner(nullptr);
    // All three are configured before any answer is judged, so one refusal does not leave the
    // others unconfigured.
    const int32_t h = high_->Configure(input_channels, output_channels);
    const int32_t b = band_->Configure(input_channels, output_channels);
    const int32_t l = low_->Configure(input_channels, output_channels);
    AddParameters();
    return FrontEndFirstRefusal({h, b, l});
}

void ThreeSectionEq::PushParameters(int32_t) {
    if (!high_ || !band_ || !low_) return;
    const ThreeSectionValues v = Values();
    // At 0 dB a section changes nothing and is skipped. The high section has no such flag, since
    // without it the outputs would never receive the input.
    bandActive_ = v.bandDb != 0.0f;
    lowActive_ = v.lowDb != 0.0f;
    high_->SetParams(v.highHz, v.highDb, kGlide, sample_rate);
    band_->SetBand(v.bandHz, v.bandDb, v.bandQ, sample_rate, kGlide);
    low_->SetParams(v.lowHz, v.lowDb, kGlide, sample_rate);
    process_result = FrontEndAddResults(FrontEndAddResults(low_->Result(), high_->Result()), band_->Result());
}

// The high section moves the signal to the outputs; the others work there in place.
void ThreeSectionEq::Process(int) {
    if (!high_) return;
    // Lives until the method returns and so covers all the section calls.
    FrontEndDenormalGuard guard;
    KernelProcessBlockAt(*high_, block_inputs, block_outputs, block_position);
    if (bandActive_) KernelProcessBlockAt(*band_, block_outputs, block_outputs, block_position);
    if (lowActive_) KernelProcessBlockAt(*low_, block_outputs, block_outputs, block_position);
}

bool ThreeSectionEq::Reset(int32_t ignored) {
    bool cleared = false;
    if (high_ && band_ && low_) {
        high_->Reset();
        band_->Reset();
        cleared = low_->Reset() == 0;
    }
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

} // namespace mizar::plugins::effects
