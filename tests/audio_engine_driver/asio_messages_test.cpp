// The driver's messages to the host, the reset request's alert, the control panel and the texts
// of the ASIO error codes.
#include <string>

#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "driver_fixture.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

using test_driver::DriverTest;
using test_driver::Play;
namespace pa = platform::asio;

using AsioMessages = DriverTest;

// The driver is never opened here, so these answers must not depend on a device.
TEST_F(AsioMessages, SelectorsAnswerAsTheHostSupportsThem) {
    AsioDriver d;
    struct Case {
        int32_t selector, value, answer;
    };
    // For the first selector, the value names the selector being asked about. Buffer size change
    // and resync are denied there and also answer 0 when sent themselves, and unknown numbers such
    // as 99 and 1234 get 0 as well.
    const Case cases[] = {
        {pa::kAsioSelectorSupported, pa::kAsioEngineVersion, 1},
        {pa::kAsioSelectorSupported, pa::kAsioResetRequest, 1},
        {pa::kAsioSelectorSupported, pa::kAsioBufferSizeChange, 0},
        {pa::kAsioSelectorSupported, pa::kAsioResyncRequest, 0},
        {pa::kAsioSelectorSupported, pa::kAsioLatenciesChanged, 1},
        {pa::kAsioSelectorSupported, pa::kAsioSupportsTimeInfo, 1},
        {pa::kAsioSelectorSupported, pa::kAsioSupportsTimeCode, 1},
        {pa::kAsioSelectorSupported, 99, 0},
        {pa::kAsioEngineVersion, 0, 2},
        {pa::kAsioBufferSizeChange, 512, 0},
        {pa::kAsioResyncRequest, 0, 0},
        {pa::kAsioLatenciesChanged, 0, 1},
        {pa::kAsioSupportsTimeInfo, 0, 1},
        {pa::kAsioSupportsTimeCode, 0, 1},
        {1234, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsioDriver::AsioMessage(&d, c.selector, c.value, nullptr, nullptr), c.answer)
            << c.selector << " " << c.value;
}

TEST_F(AsioMessages, LatencyChangeIsReadAgainAndKeptAtLeastOneBlock) {
    AsioDriver d;
    d.asio.driver_name = "Null";
    ASSERT_EQ(d.OpenDevice(), 0);
    // A latency of 1 lies below one block, so the check fails if the message leaves the old values
    // standing or the lower limit is not applied.
    d.output_latency = d.input_latency = 1;
    EXPECT_EQ(AsioDriver::AsioMessage(&d, pa::kAsioLatenciesChanged, 0, nullptr, nullptr), 1);
    EXPECT_EQ(d.output_latency, d.block_size);
    EXPECT_EQ(d.Query(60), d.block_size);
    d.CloseDevice();
}

// The family's factory for the relaunch: counts the starts it serves.
int g_factory_calls = 0;
// Returns a plain native driver, which is enough to count relaunches without opening a second ASIO
// device.
AudioDriver* CountingFactory() {
    ++g_factory_calls;
    return new NativeAudioDriver;
}

// Splits the request into its two halves: the message pauses and sets a flag, and the question to
// the user waits for Idle.
TEST_F(AsioMessages, ResetRequestPausesAndAsksAtTheNextIdle) {
    AudioDriverSlotsReset();
    AudioDriverFactoryInstall(kAsioFamily, &CountingFactory);
    g_factory_calls = 0;
    AsioDriver d;
    d.asio.driver_name = "Null";
    ASSERT_EQ(d.OpenDevice(), 0);
    Play(d);
    // Runs the dismissing button first and the relaunch second. The factory counter is not reset
    // between them, so it stands at 0 after the first round and 1 after the second.
    for (int button : {1, 2}) {
        app::AlertTestReset();
        app::AlertTestAnswers({button});
        // The first round left the driver paused, and the request can only be seen to pause a
        // driver that is streaming.
        if (button == 2) {
            ASSERT_EQ(d.Resume(0), 0);
        }
        ASSERT_TRUE(d.IsStreaming());
        EXPECT_EQ(AsioDriver::AsioMessage(&d, pa::kAsioResetRequest, 0, nullptr, nullptr), 1);
        EXPECT_EQ(d.streaming.load(), 0); // paused at once, on the driver's thread
        EXPECT_TRUE(d.reset_requested.load());
        EXPECT_TRUE(app::AlertTestLog().empty()); // nothing shown there
        EXPECT_EQ(d.Idle(), 0);
        EXPECT_FALSE(d.reset_requested.load());
        ASSERT_EQ(app::AlertTestLog().size(), 1u);
        const app::ParsedAlert& a = app::AlertTestLog()[0];
        ASSERT_EQ(a.lines.size(), 2u);
        EXPECT_EQ(a.lines[0], "The ASIO driver returned a reset request.");
        EXPECT_EQ(a.lines[1],
                  mizar::test::Cat({"Please reboot the ASIO driver or ", app::kProductName, "."}));
        ASSERT_EQ(a.buttons.size(), 2u);
        EXPECT_EQ(a.buttons[1], "Try Relaunch");
        // Only "Try Relaunch" restarts the family.
        EXPECT_EQ(g_factory_calls, button == 2 ? 1 : 0) << button;
    }
    // This driver is a local that was never put in a slot, so it is closed by hand. The one
    // started by the relaunch belongs to the family and is ended by the next call.
    d.CloseDevice();
    AudioFamiliesEndAll();
    AudioDriverFactoryInstall(kAsioFamily, nullptr);
    AudioDriverSlotsReset();
}

// Opens the panel three times on one device: with a failing answer, with a nested open, and with a
// reset request waiting.
TEST_F(AsioMessages, ControlPanelSuspendsPostsItsAnswerAndRefusesReentry) {
    AsioDriver d;
    d.asio.driver_name = "Null";
    ASSERT_EQ(d.OpenDevice(), 0);
    d.SetStreaming(1);
    pa::AsioStandIn().control_panel_answer = pa::kAseHwMalfunction;
    // Opening reports 0 even though the panel failed; the panel's own answer is handed out by the
    // next Idle.
    EXPECT_EQ(d.OpenControlPanel(), 0);
    EXPECT_EQ(d.Idle(), pa::kAseHwMalfunction);
    EXPECT_TRUE(d.started); // resumed as it was
    EXPECT_EQ(d.pre_start, 1);
    pa::AsioStandIn().control_panel_answer = 0;

    // A panel opened from inside the open one is refused with "not present".
    static AsioDriver* outer = nullptr;
    outer = &d;
    // The hook is a plain function pointer, so the lambda cannot capture d and reaches it through
    // the static pointer.
    pa::AsioStandIn().control_panel_hook = +[] { outer->OpenControlPanel(); };
    EXPECT_EQ(d.OpenControlPanel(), 0);
    // Removed before the panel is opened again, or the third opening would nest as well. The
    // static pointer also must not be used once d is gone.
    pa::AsioStandIn().control_panel_hook = nullptr;
    EXPECT_EQ(d.Idle(), pa::kAseNotPresent);
    EXPECT_TRUE(d.started);

    d.reset_requested = true; // a reset asked for while the panel was open is answered at once
    // Button 1 declines the relaunch, so the driver stays stopped after the question.
    app::AlertTestAnswers({1});
    EXPECT_EQ(d.OpenControlPanel(), 0);
    EXPECT_FALSE(d.reset_requested.load());
    EXPECT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_FALSE(d.started); // the reset question came instead of the resume
    d.CloseDevice();
}

// The text for "not present" depends on what was opened before, so the order of the two drivers in
// this test matters.
TEST_F(AsioMessages, ErrorTextsNameTheChosenDriver) {
    AsioDriver d;
    d.asio.driver_name = "Uninstalled Card";
    // The failed open is what makes the driver's name available to the error texts that follow.
    EXPECT_EQ(d.OpenDevice(), kErrAsioDriverMissing);
    EXPECT_STREQ(AsioErrorText(kErrAsioDriverMissing),
                 "Selected ASIO Driver|\"Uninstalled Card\"|not found.");
    // Until a driver initialises, "not present" shows the same text.
    EXPECT_STREQ(AsioErrorText(pa::kAseNotPresent), "Selected ASIO Driver|\"Uninstalled Card\"|not found.");
    struct Case {
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {-999, "Hardware is malfunctioning"}, {-998, "Invalid parameter"},
        {-997, "Hardware is in a bad mode"},  {-996, "Hardware is not running"},
        {-995, "Sample clock problem"},       {-994, "Not enough memory"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(AsioErrorText(c.code), c.text) << c.code;
    // Codes without a text give null and no general wording, so callers need a fallback of their
    // own.
    EXPECT_EQ(AsioErrorText(-993), nullptr);
    EXPECT_EQ(AsioErrorText(0), nullptr);
    AsioDriver ok;
    ok.asio.driver_name = "Null";
    // A successful open switches the "not present" text from the missing driver's name to the
    // general hardware message.
    ASSERT_EQ(ok.OpenDevice(), 0);
    EXPECT_STREQ(AsioErrorText(pa::kAseNotPresent), "Hardware not available");
    ok.CloseDevice();
    // The driver error alert shows the family's texts.
    app::AlertTestReset();
    // Reported by family and code alone, with no driver passed in; the family's text is expected
    // on the alert's second line.
    AudioDriverReportError(kAsioFamily, -995);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    ASSERT_GE(app::AlertTestLog()[0].lines.size(), 2u);
    EXPECT_EQ(app::AlertTestLog()[0].lines[1], "Sample clock problem");
}

} // namespace
} // namespace mizar::audio
