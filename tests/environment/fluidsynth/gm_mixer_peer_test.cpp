// The GM Mixer's GS and XG messages played into FluidSynth with the General MIDI SoundFont: the
// synthesizer takes every one of them as a message it knows.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "environment/gm_mixer.h"

using namespace mizar::environment;
using Bytes = std::vector<uint8_t>;

namespace {

struct Synth {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = nullptr;
    Synth() {
        fluid_settings_setint(settings, "synth.verbose", 0);
        synth = new_fluid_synth(settings);
        const char* font = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
        if (std::filesystem::exists(font)) fluid_synth_sfload(synth, font, 1);
    }
    ~Synth() {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    // A SysEx without its F0 and F7, as FluidSynth takes it; whether it was handled.
    bool SysEx(const Bytes& m) {
        int handled = 0;
        const int r = fluid_synth_sysex(synth, reinterpret_cast<const char*>(m.data() + 1), int(m.size() - 2),
                                        nullptr, nullptr, &handled, 0);
        return r == FLUID_OK;
    }
    bool Short(const Bytes& m) {
        const int channel = m[0] & 15;
        return fluid_synth_cc(synth, channel, m[1], m[2]) == FLUID_OK;
    }
};

} // namespace

TEST(GmMixerPeer, FluidSynthTakesTheGsAndXgMessages) {
    Synth s;
    ASSERT_NE(s.synth, nullptr);
    uint8_t r[gm::kRecordBytes] = {};
    const Bytes gs_reset = GmMixerEnterMode(r, sizeof r, gm::kGs);
    EXPECT_TRUE(s.SysEx(gs_reset));
    for (uint32_t field : {gm::kReverbType, gm::kReverbTime, gm::kChorusType})
        for (int v : {0, 3, 7}) {
            const Bytes m = GmMixerGlobalSysEx(gm::kGs, field, v);
            ASSERT_FALSE(m.empty());
            EXPECT_TRUE(s.SysEx(m)) << field << " " << v;
        }
    const Bytes xg_on = GmMixerEnterMode(r, sizeof r, gm::kXg);
    EXPECT_TRUE(s.SysEx(xg_on));
    for (uint32_t field : {gm::kReverbType, gm::kChorusType, gm::kVariation}) {
        const Bytes m = GmMixerGlobalSysEx(gm::kXg, field, 2);
        ASSERT_FALSE(m.empty());
        EXPECT_TRUE(s.SysEx(m)) << field;
    }
    // Extended parameters as the controllers they are.
    for (int number : {122, 124, 125, 127, 132})
        for (const Bytes& m : ExtendedParameterMessages(*ExtendedParameterOf(number), 3, 8192))
            EXPECT_TRUE(s.Short(m)) << number;
    // The synth still plays: a note after all of it sounds.
    EXPECT_EQ(fluid_synth_noteon(s.synth, 0, 60, 100), FLUID_OK);
    std::vector<float> left(4096), right(4096);
    fluid_synth_write_float(s.synth, 4096, left.data(), 0, 1, right.data(), 0, 1);
    float peak = 0;
    for (float v : left)
        peak = std::max(peak, std::abs(v));
    if (std::filesystem::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2")) {
        EXPECT_GT(peak, 0.001f);
    }
}
