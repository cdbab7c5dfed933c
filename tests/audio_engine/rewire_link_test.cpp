// The ReWire link over the project's stand-in library and its simulated devices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_song_time.h"
#include "audio/engine/rewire_link.h"
#include "audio/engine/sample_buffer.h"
#include "platform/modules/modules.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

// The stand-in's device set-up, as its control entry reads it.
struct StandInDevice {
    // Arrays of this struct are passed into a separately loaded module, so the order and types of
    // the fields must match what that module reads.
    char name[rewire::kNameBytes] = {};
    int32_t channels = 0;
    int32_t open_result = 1;
    // With 0 the device refuses to close, which is what the quitting test needs.
    int32_t close_ok = 1;
    float level = 1.0f;
    // A field left at kNoRequest produces no call to the request hook.
    int32_t reposition = rewire::kNoRequest, tempo = rewire::kNoRequest, loop_start = rewire::kNoRequest,
            loop_end = rewire::kNoRequest, play_request = rewire::kNoRequest;
};
StandInDevice Device(const char* name, int32_t channels) {
    StandInDevice d;
    std::strncpy(d.name, name, sizeof d.name);
    d.channels = channels;
    return d;
}

std::string StandIn(const char* variant) {
    // For "v1" this gives the v1 folder under REWIRE_STANDINS, so each variant is a library of its
    // own with the same file name.
    return mizar::test::Cat({REWIRE_STANDINS, "/", variant, "/ReWire.so"});
}

// Global because the request hook is a lambda without captures.
std::vector<std::tuple<int32_t, int32_t, int32_t>> g_requests;

class ReWire : public ::testing::Test {
protected:
    void SetUp() override {
        ReWireLibraryName() = StandIn("v1");
        module_ = platform::LoadModule(ReWireLibraryName()); // keeps the stand-in's state alive
        ASSERT_NE(module_, nullptr);
        setup_ = platform::FindFunction<Setup>(module_, "ReWireStandInSetup");
        counter_ = platform::FindFunction<int32_t (*)(int32_t)>(module_, "ReWireStandInCounter");
        ASSERT_NE(setup_, nullptr);
        // Starts with no devices. The third argument is the library's answer to being opened: 1
        // lets the link bind, while other values, such as the 3 used further down, come back from
        // ReWireOpen.
        setup_(nullptr, 0, 1);
        g_requests.clear();
        ReWireHooksOf().request = [](int32_t k, int32_t a, int32_t b) { g_requests.emplace_back(k, a, b); };
        app::AlertTestReset();
    }
    void TearDown() override {
        // Starts nest, so one stop may not be enough after a test that ended early. A link that
        // was opened but never started has no channels and is closed directly.
        while (ReWireChannelCount() > 0 || ReWireBound()) {
            ReWireStop();
            if (ReWireBound() && ReWireChannelCount() == 0) ReWireClose();
        }
        ReWireHooksOf() = ReWireHooks{};
        EngineSongHooksOf() = EngineSongHooks{};
        AudioTransportStateOf() = AudioTransportState{};
        ReWireLibraryName() = "ReWire.dll";
        app::AlertTestReset();
        // Freed last, after the link has let go of the library and the hooks are cleared.
        platform::FreeModule(module_);
    }
    using Setup = void (*)(const StandInDevice*, int32_t, int32_t);
    platform::ModuleHandle module_ = nullptr;
    Setup setup_ = nullptr;
    int32_t (*counter_)(int32_t) = nullptr;
};

TEST_F(ReWire, WithoutTheLibraryThereAreNoChannelsAndNoAlert) {
    // Every call below must be harmless without a library: counts are 0, names are empty, and
    // quitting is allowed without a question.
    ReWireLibraryName() = StandIn("none");
    EXPECT_EQ(ReWireOpen(), kReWireNoLibrary);
    EXPECT_EQ(ReWireStart(), 0);
    EXPECT_EQ(ReWireChannelName(0, nullptr), "");
    ReWireIdle();
    ReWireDriveDevices(nullptr, 0, 256, 0, nullptr);
    ReWireStop();
    EXPECT_TRUE(app::AlertTestLog().empty());
    EXPECT_TRUE(ReWireQuitCheck());
}

TEST_F(ReWire, OpenBindsOnceAndRefusesOldOrIncompleteLibraries) {
    EXPECT_EQ(ReWireOpen(), kReWireOk);
    // A second open reports that the link is already bound and does not bind again.
    EXPECT_EQ(ReWireOpen(), kReWireBound);
    ReWireClose();
    EXPECT_FALSE(ReWireBound());
    // Both variants are turned down with the same answer as a missing library, and the link must
    // stay unbound.
    for (const char* variant : {"v2", "noidle"}) {
        ReWireLibraryName() = StandIn(variant);
        EXPECT_EQ(ReWireOpen(), kReWireNoLibrary) << variant;
        EXPECT_FALSE(ReWireBound()) << variant;
    }
    // The library's own refusal is answered as it stands.
    ReWireLibraryName() = StandIn("v1");
    setup_(nullptr, 0, 3);
    EXPECT_EQ(ReWireOpen(), 3);
    EXPECT_FALSE(ReWireBound());
}

TEST_F(ReWire, DevicesWithChannelsBecomeInstrumentChannels) {
    const StandInDevice devices[] = {Device("Bassline", 2), Device("Drumbox", 4), Device("Silent", 0)};
    setup_(devices, 3, 1);
    // 2 + 4 + 0 channels; the silent device adds none.
    EXPECT_EQ(ReWireStart(), 6);
    EXPECT_EQ(ReWireStart(), 6); // nested: counted only
    // This counter holds the devices now open: three were opened and one closed again, and it
    // drops to 0 after the last stop.
    EXPECT_EQ(counter_(2), 2) << "the device without channels is closed again";
    EXPECT_EQ(ReWireOtherDeviceCount(), 3); // none of them a known program
    uint8_t flag = 0;
    EXPECT_EQ(ReWireChannelName(0, &flag), "BasslineA");
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(ReWireChannelName(1, nullptr), "BasslineB");
    // Letters restart at A for each device, so channel 2 is the first of Drumbox and channel 5 its
    // fourth. The flag is 1 for channels of the first device and 2 for those of the second.
    EXPECT_EQ(ReWireChannelName(2, &flag), "DrumboxA");
    EXPECT_EQ(ReWireChannelName(5, &flag), "DrumboxD");
    EXPECT_EQ(flag, 2);
    // The first index past the end gives an empty name.
    EXPECT_EQ(ReWireChannelName(6, nullptr), "");
    ReWireIdle();
    EXPECT_EQ(counter_(0), 1);
    // Two starts need two stops: the first only lowers the count and keeps all 6 channels, the
    // second closes the devices and unbinds the library.
    ReWireStop();
    EXPECT_EQ(ReWireChannelCount(), 6);
    ReWireStop();
    EXPECT_EQ(ReWireChannelCount(), 0);
    EXPECT_EQ(counter_(2), 0);
    EXPECT_FALSE(ReWireBound());
}

TEST_F(ReWire, DevicesRenderIntoTheEngineChannelsAndSilenceWhatTheyLeave) {
    const StandInDevice devices[] = {Device("Bassline", 2)};
    setup_(devices, 1, 1);
    ASSERT_EQ(ReWireStart(), 2);
    EngineChannel channels[2];
    // The engine channels form a linked list, one for each channel of the device, in the same
    // order.
    channels[0].next = &channels[1];
    for (EngineChannel& c : channels)
        c.buffers = SampleBufferAlloc(256, 1);
    uint8_t lane[2] = {};
    // A set start position is what makes the transport count as running; the transport test below
    // shows the same change in its record.
    AudioTransportStateOf().start_position = kBar1Position;
    ReWireDriveDevices(channels, 0, 128, 0, lane);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i)
            ASSERT_FLOAT_EQ(channels[c].buffers->data[i], float(c + 1) / 16.0f * float(i % 64) / 64.0f)
                << c << " " << i;
    EXPECT_EQ(lane[0] + lane[1], 2);
    // Stopped: the device is not driven and its channels fall silent.
    ReWireDriveDevices(channels, 128, 0, 0, nullptr);
    // The first call left 2/16 x 5/64 here, so a zero proves that the buffer was cleared. The
    // drive counter staying at 1 proves that the device was not called again.
    EXPECT_EQ(channels[1].buffers->data[5], 0.0f);
    EXPECT_EQ(counter_(1), 1);
}

TEST_F(ReWire, TheTransportRecordAndTheDevicesRequests) {
    // Static so that the hook, a lambda without captures, can reach it. It outlives the test,
    // hence the reset on the next line.
    static EngineSongFields song;
    song = EngineSongFields{};
    song.position = kBar1Position + 4 * kQuarterUnits; // bar 2
    EngineSongHooksOf().fields = [](EngineSongFields* f) {
        *f = song;
        return true;
    };
    StandInDevice reason = Device("Reason", 2);
    reason.tempo = 140000;
    reason.loop_start = 0;
    reason.loop_end = 1536;
    reason.play_request = 1;
    setup_(&reason, 1, 1);
    ASSERT_EQ(ReWireStart(), 2);
    // The null channel list still lets the device be driven; only the record and the requests
    // matter here.
    ReWireDriveDevices(nullptr, 0, 0, 0, nullptr); // stopped: a known program is driven anyway
    const ReWireDevice* d = ReWireDevices();
    ASSERT_NE(d, nullptr);
    // Four quarters after bar 1 come out as 768, which is 192 per quarter counted from bar 1 as 0.
    EXPECT_EQ(d->in.song_position, 768);
    EXPECT_EQ(d->in.running, 0);
    // The order is part of the check: tempo as 4, the loop as 5 with start and end, then play as
    // 2. The reposition field was left unset and adds no entry.
    EXPECT_EQ(g_requests,
              (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{4, 140000, 0}, {5, 0, 1536}, {2, 0, 0}}));
    // Playing, a tempo request is not passed on.
    g_requests.clear();
    AudioTransportStateOf().start_position = kBar1Position;
    ReWireDriveDevices(nullptr, 0, 256, 0, nullptr);
    // The pointer taken before the second drive still serves, as the record is updated in place.
    EXPECT_EQ(d->in.running, 1);
    // The tempo came first before, so finding the loop at the front shows that the tempo request
    // was dropped.
    EXPECT_EQ(g_requests.front(), std::make_tuple(5, 0, 1536));
}

TEST_F(ReWire, QuittingWhileADeviceRefusesToCloseAsks) {
    StandInDevice stubborn = Device("Bassline", 2);
    stubborn.close_ok = 0;
    setup_(&stubborn, 1, 1);
    ASSERT_EQ(ReWireStart(), 2);
    // Answers count buttons from 1, so 1 is "Ok" and 2 is "Quit anyway". They must be queued
    // before the check, which asks from inside.
    app::AlertTestAnswers({1});
    EXPECT_FALSE(ReWireQuitCheck()) << "Ok keeps the program";
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines.at(0), "Please quit ReWire applications first.");
    EXPECT_EQ(app::AlertTestLog()[0].buttons, (std::vector<std::string>{"Ok", "Quit anyway"}));
    app::AlertTestAnswers({2});
    EXPECT_TRUE(ReWireQuitCheck());
    stubborn.close_ok = 1;
    // Changes the device while it is open, so that it now agrees to close and the next check
    // passes without asking.
    platform::FindFunction<void (*)(int32_t, const StandInDevice*)>(module_,
                                                                    "ReWireStandInSetDevice")(0, &stubborn);
    // Empties the log of the two earlier questions, so that an entry found below could only come
    // from the last check.
    app::AlertTestReset();
    EXPECT_TRUE(ReWireQuitCheck());
    EXPECT_TRUE(app::AlertTestLog().empty());
}

} // namespace
} // namespace mizar::audio
