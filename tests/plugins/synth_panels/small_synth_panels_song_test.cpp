// "VJ P", "VJ E" and "VJ M" put on an instrument channel of a new song, their panel opened and the
// "Volume" control turned down with the mouse as a user turns it; the note the song then plays
// through the "Wave File" device is as loud as the test host makes it at the edited volume, and
// quieter than at the factory volume by that much.
#include "instrument_song_fixture.h"

#include "fixture.h"
#include "panel_reference.h"

#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "plugins/framework/library.h"
#include "plugins/instruments/small_synths.h"
#include "widgets/core/toolkit_state.h"

namespace mizar::audio::inserttest {
namespace {

namespace pi = plugins::instruments;
namespace gui = mizar::gui;

struct PanelSongCase {
    const char* name;
    int32_t id, outputs, width, height;
    int32_t slot, volume; // the control and its parameter
};

class SmallSynthPanelSong : public InstrumentSongFixture,
                            public ::testing::WithParamInterface<PanelSongCase> {
protected:
    static void SetUpTestSuite() {
        InstrumentSongFixture::SetUpTestSuite();
        pi::RegisterSmallSynthPlugins();
    }
    void SetUp() override {
        InstrumentSongFixture::SetUp();
        widgets::test::StartEngineWithFixtures();
        widgets::WidgetsStateReset();
        static char arg0[] = "plugins_synth_panels_song_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        if (!gui::IsWindowClassRegistered("VpzSongHost"))
            gui::RegisterWindowClass({"VpzSongHost", 0, gui::DefWindowProc, 0, nullptr});
    }
};

// The key on the test host at `volume` dB (factory values otherwise), its first channel.
std::vector<float> VpzHosted(const PanelSongCase& c, float volume, uint8_t key, int64_t frames) {
    pi::host::InstrumentHost h(c.id, 44100, kBlock, c.outputs);
    h.SetValue(c.volume, volume, plugins::kSourceNormal);
    h.RunBlock(kBlock);
    return h.Render({{h.Position(), 0x90, key, 100, 0, 0}}, frames)[0];
}

TEST_P(SmallSynthPanelSong, TheVolumeTurnedOnThePanelIsHeardInTheSong) {
    const PanelSongCase& c = GetParam();
    OpenInstrumentDriver("played.wav");
    NewSong();
    InsertRecord* insert = PutInstrument(c.name);
    ASSERT_NE(insert, nullptr);
    auto* wrapper = dynamic_cast<hosting::BuiltinPluginWrapper*>(insert->instance);
    ASSERT_NE(wrapper, nullptr);
    auto* synth = dynamic_cast<pi::SmallSynthFrontEnd*>(wrapper->Plugin());
    ASSERT_NE(synth, nullptr);
    const float factory = synth->GetParameter(c.volume)->GetValue();

    gui::HWND window = gui::CreateWindowEx(0, "VpzSongHost", c.name, gui::WS_POPUP | gui::WS_VISIBLE, 40, 20,
                                           c.width, c.height, nullptr, 0, nullptr);
    ASSERT_EQ(synth->PanelPluginOpenEditor(window, 0), plugins::kPanelOpened);
    gui::ProcessPendingEvents();
    const auto& f = synth->PanelControlAt(uint32_t(c.slot))->frame;
    const int x = int(f.left + f.right) / 2, y = int(f.top + f.bottom) / 2;
    plugins::test::PanelDrag(synth->PanelRoot()->Window(), x, y, x, y + 60);
    const float edited = synth->GetParameter(c.volume)->GetValue();
    synth->PanelPluginCloseEditor();
    gui::DestroyWindow(window);
    gui::ProcessPendingEvents();
    ASSERT_LT(edited, factory - 4.0f) << "the drag did not turn the volume down";

    const uint8_t key = 57;
    const std::vector<float> played = PlayNote("played.wav", key, 40);
    const std::vector<float> at_edit = VpzHosted(c, edited, key, kBlock * 34);
    const std::vector<float> at_factory = VpzHosted(c, factory, key, kBlock * 34);
    const size_t a = Onset(played), b = Onset(at_edit), d = Onset(at_factory);
    ASSERT_LT(a + 16384, played.size());
    ASSERT_LT(b + 16384, at_edit.size());
    ASSERT_LT(d + 16384, at_factory.size());
    const double vs_edit = 20.0 * std::log10(Rms(played, a, 16384) / Rms(at_edit, b, 16384));
    const double vs_factory = 20.0 * std::log10(Rms(played, a, 16384) / Rms(at_factory, d, 16384));
    EXPECT_NEAR(vs_edit, 0.0, 1.5) << c.name;
    EXPECT_NEAR(vs_factory, double(edited - factory), 1.5) << c.name;
}

// "Volume": VJ P's dial in slot 33, VJ E's large knob in slot 11, VJ M's small knob in slot 15.
INSTANTIATE_TEST_SUITE_P(
    Synths, SmallSynthPanelSong,
    ::testing::Values(PanelSongCase{"VJ P", pi::kSmallSynthPolyId, 2, 504, 244, 33, pi::kVjpVolume},
                      PanelSongCase{"VJ E", pi::kSmallSynthPadId, 2, 475, 220, 11, pi::kVjeVolume},
                      PanelSongCase{"VJ M", pi::kSmallSynthMonoId, 1, 440, 268, 15, pi::kVjmVolume}),
    [](const ::testing::TestParamInfo<PanelSongCase>& info) {
        std::string n = info.param.name;
        n.erase(n.find(' '), 1);
        return n;
    });

} // namespace
} // namespace mizar::audio::inserttest
