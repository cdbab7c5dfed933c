/*
 * Runs a five-band equaliser with a master level and draws its response curve. Parameter values
 * are read into one flat array indexed by parameter number, and Push hands that array to a set of
 * kernels. The plugin keeps two such sets: one filters the audio blocks, the other is used for
 * computing the curve, so drawing leaves the filter state of the sound alone. Process runs the
 * chain band 3, 1, 2, 4, 5, master, and the curve code walks the same bands in the same order.
 * Kernels must be made and configured before values are pushed or blocks processed.
 */
#include "plugins/effects/fat_eq.h"

#include "widgets/controls/graphs.h"

#include <cmath>

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kGlide = 1;
constexpr float kCutSmoothingMs = 10.0f;
constexpr int32_t kShelfGlideSamples = 500;

// Entry k = 20 log10(0.05 k); entry 0 is 0. Built once, read only.
const std::array<float, 201>& DbTable() {
    static const std::array<float, 201> table = [] {
        std::array<float, 201> t{};
        // Starts at 1 because log10(0) is minus infinity; entry 0 keeps the zero from the
        // initialiser. Entry 20 is a magnitude of 1.0 and so 0 dB, entry 200 is 10.0 and so 20 dB.
        for (int32_t k = 1; k <= 200; ++k)
            t[size_t(k)] = float(20.0 * std::log10(0.05 * k));
        return t;
    }();
    return table;
}

int32_t RoundAwayFromZero(double y) {
    return TruncToInt(y < 0 ? y - 1.0 + 0.5 : y + 0.5);
}
} // namespace

// The braced list is evaluated from left to right in full before the call, so a refusal by one
// kernel does not keep the later ones from being configured. The first non-zero answer in list
// order is returned, 0 if there is none.
int32_t FatEqKernels::Configure(int32_t inputs, int32_t outputs) {
    return FrontEndFirstRefusal({lowShelf->Configure(inputs, outputs), lowCut->Configure(inputs, outputs),
                                 bell2->Configure(inputs, outputs), shelf2->Configure(inputs, outputs),
                                 bell3->Configure(inputs, outputs), bell4->Configure(inputs, outputs),
                                 shelf4->Configure(inputs, outputs), highShelf->Configure(inputs, outputs),
                                 highCut->Configure(inputs, outputs),
                                 master->VolumeKernelConfigure(inputs, outputs)});
}

// Turns one array of parameter values into mode flags, activity flags and kernel settings. A call
// that arrives while another is still running returns 0 and changes nothing, so a 0 does not prove
// that the values were taken.
int32_t FatEqKernels::Push(const float* v, float fs) {
    if (pushing) return 0;
    pushing = true;
    using P = FatEqPlugin;
    // The comparisons follow the order of the switch entries: for bands 1 and 5 entry 0 is the
    // shelf and 1 the cut, for bands 2 and 4 entry 0 is the bell and 1 the shelf.
    band1Cut = v[P::kMode1] != 0.0f;
    band2Shelf = v[P::kMode2] != 0.0f;
    band4Shelf = v[P::kMode4] != 0.0f;
    band5Cut = v[P::kMode5] != 0.0f;
    const bool on1 = v[P::kBand1] != 0.0f, on2 = v[P::kBand2] != 0.0f, on3 = v[P::kBand3] != 0.0f,
               on4 = v[P::kBand4] != 0.0f, on5 = v[P::kBand5] != 0.0f;
    // The activity flags let the curve leave out bands that would change nothing. Process does not
    // look at those of bands 2 and 4: it runs their kernels at 0 dB instead.
    band2Active = on2 && v[P::kGain2] != 0.0f;
    band4Active = on4 && v[P::kGain4] != 0.0f;
    // A cut filters whatever its gain parameter says, so in cut mode the switch alone decides.
    // With the switch on and the gain at 0 dB, band 1 is active as a cut but not as a shelf.
    band1Active = on1 && (band1Cut || v[P::kGain1] != 0.0f);
    band5Active = on5 && (band5Cut || v[P::kGain5] != 0.0f);
    // A band switched off runs flat; its gain parameter keeps its value.
    const float g1 = on1 ? v[P::kGain1] : 0.0f, g2 = on2 ? v[P::kGain2] : 0.0f,
                g3 = on3 ? v[P::kGain3] : 0.0f, g4 = on4 ? v[P::kGain4] : 0.0f,
                g5 = on5 ? v[P::kGain5] : 0.0f;
    // Process reads these two flags in cut mode, where an inactive band means the switch is off.
    // In shelf mode they can also be true, at 0 dB, but then the shelf runs regardless.
    lowCutBypassed = !band1Active;
    highCutBypassed = !band5Active;

    // Both kernels of a band get the settings, whichever mode is chosen. After a mode change the
    // other kernel therefore already holds the current frequency, gain and Q.
    lowShelf->SetParams(v[P::kFrequency1], g1, kGlide, fs);
    lowCut->SetParams(v[P::kFrequency1], v[P::kQ1], kCutSmoothingMs, fs);
    bell2->SetBand(v[P::kFrequency2], g2, v[P::kQ2], fs, kGlide);
    shelf2->SetParams(v[P::kFrequency2], g2, v[P::kQ2], kShelfGlideSamples, fs);
    bell3->SetBand(v[P::kFrequency3], g3, v[P::kQ3], fs, kGlide);
    bell4->SetBand(v[P::kFrequency4], g4, v[P::kQ4], fs, kGlide);
    shelf4->SetParams(v[P::kFrequency4], g4, v[P::kQ4], kShelfGlideSamples, fs);
    highShelf->SetParams(v[P::kFrequency5], g5, kGlide, fs);
    highCut->SetParams(v[P::kFrequency5], v[P::kQ5], kCutSmoothingMs, fs);
    master->VolumeKernelSetParams(v[P::kMasterlevel], 0);

    int32_t result = 0;
    // Adds up the results of the nine filters with saturation, so with several non-zero results
    // the sum need not match the code of a single kernel. The master kernel does not take part.
    for (int32_t word :
         {highCut->Result(), shelf2->Result(), lowShelf->Result(), bell4->Result(), lowCut->Result(),
          highShelf->Result(), bell3->Result(), bell2->Result(), shelf4->Result()})
        result = FrontEndAddResults(result, word);
    pushing = false;
    return result;
}

// Band 3 comes first because it has no mode and is not skipped: it carries the audio from in to
// out, and the later stages work in place on out. If a stage that can be skipped were put first,
// out could be left without the input signal.
void FatEqKernels::Process(const ChannelBufferRecord* in, ChannelBufferRecord* out, int32_t at) noexcept {
    KernelProcessBlockAt(*bell3, in, out, at);
    if (band1Cut) {
        // A cut has no gain that could be set to 0 dB, so a band that is switched off has to be
        // skipped here. A shelf that is off simply runs flat.
        if (!lowCutBypassed) KernelProcessBlockAt(*lowCut, out, out, at);
    } else {
        KernelProcessBlockAt(*lowShelf, out, out, at);
    }
    // The two kernels are of different classes. The cast to the common base gives both branches
    // one type, without which the conditional would not compile.
    KernelProcessBlockAt(band2Shelf ? static_cast<AudioProcessor&>(*shelf2) : *bell2, out, out, at);
    KernelProcessBlockAt(band4Shelf ? static_cast<AudioProcessor&>(*shelf4) : *bell4, out, out, at);
    if (band5Cut) {
        if (!highCutBypassed) KernelProcessBlockAt(*highCut, out, out, at);
    } else {
        KernelProcessBlockAt(*highShelf, out, out, at);
    }
    KernelProcessBlockAt(*master, out, out, at);
}

// Clears the kernels of both modes, not just those in use, so a later mode change does not bring
// back old filter state. The answer reflects the master kernel alone.
bool FatEqKernels::Reset() {
    lowShelf->Reset();
    lowCut->Reset();
    bell2->Reset();
    shelf2->Reset();
    bell3->Reset();
    bell4->Reset();
    shelf4->Reset();
    highShelf->Reset();
    highCut->Reset();
    return master->VolumeKernelReset() == 0;
}

// Stores four blocks of kFatEqPoints values one after another: sin w, cos w, sin 2w and cos 2w.
// The magnitude functions get the bare pointer, so the block order and the distance n between
// blocks must stay as they are. The rate is kept so that RefreshCurve can tell when the table is
// out of date.
void FatEqFrequencyTable::Build(float fs) {
    rate = fs;
    constexpr int32_t n = kFatEqPoints;
    for (int32_t i = 0; i < n; ++i) {
        // The points are spaced evenly on a logarithmic scale: i = 0 gives 20 Hz, the last point
        // 20 * 10^3 = 20000 Hz. Dividing by the sample rate turns the frequency into radians per
        // sample.
        const double w = 2.0 * M_PI * 20.0 * std::pow(10.0, 3.0 * i / double(n - 1)) / double(fs);
        values[size_t(i)] = float(std::sin(w));
        values[size_t(n + i)] = float(std::cos(w));
        values[size_t(2 * n + i)] = float(std::sin(2 * w));
        values[size_t(3 * n + i)] = float(std::cos(2 * w));
    }
}

// Converts a linear magnitude to dB by table lookup, limited to -20 .. 20. A magnitude of exactly
// 0 is read as 1 and so gives 0 dB, not the lower limit.
float FatEqCurveDb(float v) {
    if (v == 0.0f) v = 1.0f;
    float offset = 0.0f;
    // Magnitudes below 1 are moved up a decade, where the table is finer relative to the value,
    // and the 20 dB are taken off again. For 0.4: v = 4, index trunc(79.6 + 0.5) = 80, entry
    // 12.04, result -7.96 dB.
    if (v < 1.0f) {
        v *= 10.0f;
        offset = -20.0f;
    }
    if (v >= 10.0f) return 20.0f;
    // After the scaling above, a value still below 1 was below 0.1 at the start, which is under
    // -20 dB.
    if (v < 1.0f) return -20.0f;
    return offset + DbTable()[size_t(TruncToInt(v * 19.9f + 0.5f))];
}

// Sends the source magnitudes through the bands and turns the result into pixel offsets. Flags and
// settings come from the last Push on the same kernel set, so that call must come first. The
// magnitudes array needs room for n values, pixels for kFatEqPixels.
int32_t FatEqComputeCurve(FatEqKernels& k, const FatEqFrequencyTable& table, const float* source,
                          float* magnitudes, int32_t* pixels, int32_t n) {
    n = std::min(n, kFatEqPoints);
    const float* t = table.values.data();
    // Band 3 is not conditional because it reads source and writes magnitudes; the other bands
    // read and write magnitudes in place and need it filled.
    int32_t codes = k.bell3->MagnitudeResponse(source, magnitudes, t, n);
    if (k.band1Active)
        codes += k.band1Cut ? k.lowCut->MagnitudeResponse(magnitudes, magnitudes, t, n)
                            : k.lowShelf->MagnitudeResponse(magnitudes, magnitudes, t, n);
    if (k.band2Active)
        codes += k.band2Shelf ? k.shelf2->MagnitudeResponse(magnitudes, magnitudes, t, n)
                              : k.bell2->MagnitudeResponse(magnitudes, magnitudes, t, n);
    if (k.band4Active)
        codes += k.band4Shelf ? k.shelf4->MagnitudeResponse(magnitudes, magnitudes, t, n)
                              : k.bell4->MagnitudeResponse(magnitudes, magnitudes, t, n);
    if (k.band5Active)
        codes += k.band5Cut ? k.highCut->MagnitudeResponse(magnitudes, magnitudes, t, n)
                            : k.highShelf->MagnitudeResponse(magnitudes, magnitudes, t, n);
    // Columns outside the computed points stay at 0, which is the 0 dB line.
    for (int32_t i = 0; i < kFatEqPixels; ++i)
        pixels[i] = 0;
    // The minus sign turns a boost into a negative offset and a cut into a positive one. The
    // limits in FatEqCurveDb keep the offset within 20 dB worth of pixels either way.
    for (int32_t i = 0; i < n; ++i)
        pixels[kFatEqFirstColumn + i] = RoundAwayFromZero(-kFatEqPixelsPerDb * FatEqCurveDb(magnitudes[i]));
    return codes;
}

FatEqPlugin::FatEqPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "Fat EQ", "Fat EQ", kFatEqId, 10, 0x20, 2002, 102, "EQ");
}

FatEqPlugin::~FatEqPlugin() = default;

// Both the live set and the graph set are made here, so the curve is computed by the same kernel
// classes that filter the sound.
FatEqKernels FatEqPlugin::MakeKernels() {
    FatEqKernels k;
    k.lowShelf = FrontEndMakeKernel<ShelvingEqKernel>(*this);
    k.lowCut = FrontEndMakeKernel<HighPassKernel>(*this);
    k.bell2 = FrontEndMakeKernel<EqKernel>(*this);
    k.shelf2 = FrontEndMakeKernel<LowShelf2Kernel>(*this);
    k.bell3 = FrontEndMakeKernel<EqKernel>(*this);
    k.bell4 = FrontEndMakeKernel<EqKernel>(*this);
    k.shelf4 = FrontEndMakeKernel<HighShelf2Kernel>(*this);
    k.highShelf = FrontEndMakeKernel<EqSectionKernel>(*this);
    k.highCut = FrontEndMakeKernel<LowPassKernel>(*this);
    k.master = FrontEndMakeKernel<VolumeKernel>(*this);
    return k;
}

// The order of the calls below fixes the parameter numbers, and these must agree with the
// constants used as indices in Push and the panel. Moving or inserting a parameter means changing
// the constants and the defaults as well. A refused channel layout does not stop the build; its
// code is returned at the end.
int FatEqPlugin::BuildParametersAndKernel() {
    live_ = MakeKernels();
    const int32_t configured = live_.Configure(input_channels, output_channels);
    auto band_switch = [&](const char* name) { FrontEndAddSwitch(*this, name, name, {"OFF", "ON"}); };
    auto frequency = [&](const char* name, const char* short_name) {
        FrontEndAddFrequency(*this, name, short_name, "Hz", 20.0f, 20000.0f, 119);
    };
    auto gain = [&](const char* name) {
        FrontEndAddLinear(*this, name, name, "dB", -18.0f, 18.0f, 72, true);
        // The flags go to the parameter added last, so this must directly follow the call that
        // adds it.
        FrontEndAddFlags(*this, kGainParameterFlags);
    };
    auto cut_q = [&](const char* name, const char* short_name) {
        FrontEndAddLinear(*this, name, short_name, "", 1.0f, 10.0f, 9);
        FrontEndAddFlags(*this, kQParameterFlags);
    };
    auto bell_q = [&](const char* name, const char* short_name) {
        FrontEndAddFrequency(*this, name, short_name, "", 0.1f, 10.0f, 30);
        FrontEndAddFlags(*this, kQParameterFlags);
    };
    band_switch("Band 1");
    FrontEndAddSwitch(*this, "Mode 1", "Mode 1", {"Shelf", "Cut"});
    frequency("Frequency 1", "Freq 1");
    cut_q("Q-Factor 1", "Q 1");
    gain("Gain 1");
    band_switch("Band 2");
    FrontEndAddSwitch(*this, "Mode 2", "Mode 2", {"Par", "Shelf"});
    frequency("Frequency 2", "Freq 2");
    bell_q("Q-Factor 2", "Q 2");
    gain("Gain 2");
    band_switch("Band 3");
    frequency("Frequency 3", "Freq 3");
    bell_q("Q-Factor 3", "Q 3");
    gain("Gain 3");
    band_switch("Band 4");
    FrontEndAddSwitch(*this, "Mode 4", "Mode 4", {"Par", "Shelf"});
    frequency("Frequency 4", "Freq 4");
    bell_q("Q-Factor 4", "Q 4");
    gain("Gain 4");
    band_switch("Band 5");
    FrontEndAddSwitch(*this, "Mode 5", "Mode 5", {"Shelf", "Cut"});
    frequency("Frequency 5", "Freq 5");
    cut_q("Q-Factor 5", "Q 5");
    gain("Gain 5");
    FrontEndAddLinear(*this, "Masterlevel", "Level", "dB", -20.0f, 20.0f, 80, true);
    FrontEndAddFlags(*this, kGainParameterFlags);
    // One value for entry 0, which is not added here, then one per parameter in the order above:
    // band 1 gets 1, 0, 20, 3, 0 for switch, mode, frequency, Q and gain. Band 3 has four values
    // because it has no mode.
    FrontEndSetDefaults(*this, "Flat", "Flat", {0,    1, 0, 20, 3,    0,    1, 0, 200, 0.7f,  0, 1, 1000,
                                                0.7f, 0, 1, 0,  4000, 0.7f, 0, 1, 0,   10000, 3, 0, 0});
    return configured;
}

// Slot 0 is set to zero and not read, so that the array index equals the parameter number.
void FatEqPlugin::ReadValues(float* v) const {
    v[0] = 0.0f;
    for (int32_t n = 1; n < kParameterCount; ++n)
        v[n] = FrontEndValue(*this, n);
}

// The argument is not used: one call pushes the full set of values, since the flags and settings
// of a band depend on several parameters together.
void FatEqPlugin::PushParameters(int32_t) {
    // A null master means that MakeKernels has not filled the set yet.
    if (!live_.master) return;
    float v[kParameterCount];
    ReadValues(v);
    process_result = live_.Push(v, sample_rate);
}

void FatEqPlugin::Process(int) {
    if (!live_.master) return;
    FrontEndDenormalGuard guard;
    live_.Process(block_inputs, block_outputs, block_position);
}

// Without kernels the short circuit skips their reset and the answer is false, but the base class
// is reset in both cases.
bool FatEqPlugin::Reset(int32_t ignored) {
    const bool cleared = live_.master && live_.Reset();
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

// Makes the graph kernels on first use, brings the frequency table up to the current rate and
// computes the curve from the current parameter values. The returned reference is to a member that
// the next call overwrites.
const std::array<int32_t, kFatEqPixels>& FatEqPlugin::RefreshCurve() {
    if (!graphReady_) {
        graph_ = MakeKernels();
        graph_.Configure(input_channels, output_channels);
        graphReady_ = true;
    }
    // The table follows this instance's own rate.
    if (table_.rate != sample_rate) table_.Build(sample_rate);
    float v[kParameterCount];
    ReadValues(v);
    graph_.Push(v, sample_rate);
    // The master level enters as a flat source spectrum and so shifts the whole curve: -20 dB
    // gives 0.1, 0 dB gives 1, 20 dB gives 10.
    gain_.fill(float(std::pow(10.0, 0.05 * double(v[kMasterlevel]))));
    FatEqComputeCurve(graph_, table_, gain_.data(), magnitudes_.data(), pixels_.data());
    return pixels_;
}

void FatEqPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    if (parameter != 0) MarkGraph();
}

// Computes the curve again only if a mark was set since, so parameter changes themselves just cost
// a mark. A panel without the graph leaves before the computation.
void FatEqPlugin::UpdateGraph() {
    if (!TakeGraphMark()) return;
    widgets::CurveGraph* graph = FrontEndFindGraph(*this, kGraphId);
    if (!graph) return;
    RefreshCurve();
    graph->GraphSetLayerData(pixels_.data(), kFatEqPixels, 0);
    graph->ViewRedrawNow(nullptr, nullptr);
}

BuiltinPlugin* CreateFatEqPlugin() {
    return new FatEqPlugin();
}

} // namespace mizar::plugins::effects
