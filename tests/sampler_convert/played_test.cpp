// A converted bank played by the sampler beside the same bank played by FluidSynth: each note's
// pitch and level. The bank comes from outside (MIZAR_SF2_BANK or fluid-soundfont-gm).
#include <fluidsynth.h>

#include <algorithm>
#include <fstream>

#include "../sampler/sampler_test_support.h"
#include "../sampler_plugin/render_fixture.h"
#include "sampler/convert/convert.h"
#include "sampler/sample_memory.h"

using namespace sampler_test;

namespace {

// What the menu's conversion answers for a bank converted into instrument files.
constexpr int32_t kConverted = 1;

class PlayedBankTest : public SamplerRenderTest {
protected:
    // The pitch in cents of the strongest component within half a semitone of `hz`.
    static double PeakCents(const std::vector<float>& x, size_t from, size_t to, double hz) {
        double best = 0, cents = 0;
        for (int c = -50; c <= 50; ++c) {
            const double a = Amplitude(x, from, to, hz * std::exp2(c / 1200.0));
            if (a > best) best = a, cents = c;
        }
        return cents;
    }
};

TEST_F(PlayedBankTest, NotesSoundAtFluidSynthsPitchAndNearItsLevel) {
    const char* path = OutsideGmBank();
    if (!path) GTEST_SKIP() << "no General MIDI bank: MIZAR_SF2_BANK names none";
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setnum(settings, "synth.gain", 1.0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    const int font = fluid_synth_sfload(synth, path, 1);
    ASSERT_GE(font, 0) << path;

    const fs::path banks = dir_ / "banks";
    fs::create_directories(banks);
    const std::string file = fs::path(path).filename().string();
    fs::copy_file(path, banks / file);
    const mizar::app::FileSpec bank{0, banks.string() + "/", file};
    SamplerInstrument* first = SamplerInstrumentConstruct(true);
    ASSERT_EQ(SampleCellBankConvert(first, bank), kConverted);
    delete first;

    // Piano, nylon guitar, violin, trumpet, flute: bank 0, each on channel 0 of FluidSynth.
    for (int program : {0, 24, 40, 56, 73}) {
        fluid_preset_t* preset = fluid_sfont_get_preset(fluid_synth_get_sfont_by_id(synth, font), 0, program);
        ASSERT_NE(preset, nullptr) << program;
        const std::string name = fluid_preset_get_name(preset);
        fluid_synth_program_change(synth, 0, program);
        SamplerInstrument* in = SamplerInstrumentConstruct(true);
        const mizar::app::FileSpec spec{0, banks.string() + "/" + fs::path(path).stem().string() + ".bk/",
                                        name + ".kvq"};
        ASSERT_EQ(SamplerInstrumentLoad(in, &spec), 0) << spec.path();
        ASSERT_TRUE(SamplerKeyMapAllocate(in));
        plugin_->TakeInstrument(in); // as the instrument menu chooses it: with its settings
        ASSERT_EQ(plugin_->instrument(), in);
        Restart();

        constexpr int kBlocks = 24; // half a second
        const size_t from = 4 * kBlock, to = 20 * kBlock;
        for (int key : {48, 60, 69, 84}) {
            const double hz = 440.0 * std::exp2((key - 69) / 12.0);
            const std::vector<float> ours = Note(key, 100, kBlocks);
            Restart();
            std::vector<float> l(size_t(kBlocks) * kBlock), r(l.size());
            fluid_synth_noteon(synth, 0, key, 100);
            fluid_synth_write_float(synth, int(l.size()), l.data(), 0, 1, r.data(), 0, 1);
            fluid_synth_all_sounds_off(synth, 0);
            const double cents = PeakCents(ours, from, to, hz), theirs = PeakCents(l, from, to, hz);
            const double level = Db(Rms(ours, 0, ours.size()), Rms(l, 0, l.size()));
            std::printf("%s key %d: %+.0f cents (FluidSynth %+.0f), level %+.1f dB against FluidSynth\n",
                        name.c_str(), key, cents, theirs, level);
            EXPECT_NEAR(cents, theirs, 3) << name << " key " << key;
            EXPECT_NEAR(level, 0.0, 3.0) << name << " key " << key;
        }
        plugin_->SetInstrument(nullptr);
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

} // namespace
