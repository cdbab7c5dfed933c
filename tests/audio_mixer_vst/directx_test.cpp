/*
 * Checks how the host binds a DirectX host library, offers its plug-ins and alerts on a version it
 * does not take. A test sets the library path, initialises, then creates plug-ins by index or
 * expects none. The path, the alert handler and the load counter sit behind free functions and
 * outlast a test, so the fixture resets the first two and the tests compare the counter with an
 * earlier reading.
 */
#include <memory>
#include <string>
#include <vector>

#include "audio/mixer/vst/directx_plugins.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"
#include "vst_fixture.h"

namespace mizar::audio::hosting::testing {
namespace {

int g_alerts = 0;

class DirectXSide : public ::testing::Test {
protected:
    void SetUp() override {
        g_alerts = 0;
        // The handler is a plain function pointer, so the lambda can capture nothing and counts in
        // a global.
        DirectXSetAlertHandler(+[](const char*) { ++g_alerts; });
    }
    void TearDown() override {
        DirectXSetAlertHandler(nullptr);
        DirectXSetLibraryPath("");
    }
    static std::string Bridge(int version) {
        return mizar::test::Cat({VST_TEST_PLUGINS, "/bridge/bridge", std::to_string(version), ".so"});
    }
};

TEST_F(DirectXSide, VersionTwoIsBoundOnceAndCounted) {
    DirectXSetLibraryPath(Bridge(2));
    const int32_t loads = DirectXLibraryLoads();
    EXPECT_EQ(DirectXPluginsInit(), 3);
    EXPECT_EQ(DirectXPluginsInit(), 3);
    // Two inits may add one load between them: the second finds the library bound.
    EXPECT_EQ(DirectXLibraryLoads(), loads + 1);
    EXPECT_EQ(g_alerts, 0);

    PluginInterface* p = DirectXPluginCreate(1);
    ASSERT_NE(p, nullptr);
    auto* w = static_cast<DirectXPluginWrapper*>(p);
    EXPECT_EQ(w->id, kDirectXPluginId);
    EXPECT_EQ(w->creator, kCreatorDirectX);
    EXPECT_EQ(w->CanDo(kCanDoParameterCount), 1); // the instance says 0
    EXPECT_EQ(w->parameterCount, 1);
    EXPECT_EQ(w->ParameterSteps(0), 1);
    std::vector<float> in = {1, 2, 3}, out(3);
    float* ins[4] = {in.data(), in.data(), nullptr, nullptr};
    float* outs[2] = {out.data(), out.data()};
    w->Process(ins, outs, 0, 3, nullptr, 3);
    // The fake negates its first input, so the third frame goes from 3 to -3.
    EXPECT_EQ(out[2], -3.0f);
    delete p;
    // With three plug-ins the valid indices are 0 to 2.
    EXPECT_EQ(DirectXPluginCreate(3), nullptr);
    DirectXPluginsRelease();
    // One release for each of the two inits above.
    DirectXPluginsRelease();
    EXPECT_EQ(DirectXPluginCreate(0), nullptr); // unbound
}

// A new engine rate reaches an open instance as an open at that rate (the library keeps the
// plug-in and its settings); a closed one waits for its next open.
TEST_F(DirectXSide, NewRateReopensAnOpenInstanceOnly) {
    DirectXSetLibraryPath(Bridge(2));
    ASSERT_EQ(DirectXPluginsInit(), 3);
    std::unique_ptr<PluginInterface> p(DirectXPluginCreate(0));
    ASSERT_NE(p, nullptr);
    auto rate = [&] { return p->CanDo(600); };
    auto opens = [&] { return p->CanDo(601); };
    EXPECT_EQ(p->SetSampleRate(48000), 0);
    EXPECT_EQ(opens(), 0);
    ASSERT_EQ(p->OpenPlugin(1024, 44100, 1024), 0);
    EXPECT_EQ(p->SetSampleRate(44100), 0);
    // Opening at the rate already in use must not count as a new open.
    EXPECT_EQ(opens(), 1);
    EXPECT_EQ(p->SetSampleRate(48000), 0);
    EXPECT_EQ(rate(), 48000);
    EXPECT_EQ(opens(), 2);
    p->ClosePlugin();
    EXPECT_EQ(p->SetSampleRate(96000), 0);
    EXPECT_EQ(opens(), 2);
    // The instance goes first, because its destroy function lives in the library being released.
    p.reset();
    DirectXPluginsRelease();
}

TEST_F(DirectXSide, AnotherVersionAlertsOncePerInitAndOffersNothing) {
    DirectXSetLibraryPath(Bridge(1));
    EXPECT_EQ(DirectXPluginsInit(), 0);
    EXPECT_EQ(g_alerts, 1);
    EXPECT_EQ(DirectXPluginsInit(), 0);
    EXPECT_EQ(g_alerts, 2);
    EXPECT_EQ(DirectXPluginCreate(0), nullptr);
}

TEST_F(DirectXSide, TheProgramsHostLibraryBindsAtVersionTwo) {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/mizar_dx_XXXXXX";
    const std::string home = mkdtemp(pattern);
    setenv("MIZAR_HOME", home.c_str(), 1);
    DirectXSetLibraryPath(VST_TEST_FXBRIDGE);
    const int32_t loads = DirectXLibraryLoads();
    const int32_t n = DirectXPluginsInit();
    // The count is left open; n itself is then the first index past the end.
    EXPECT_GE(n, 0);
    EXPECT_EQ(g_alerts, 0);
    EXPECT_EQ(DirectXLibraryLoads(), loads + 1);
    EXPECT_EQ(DirectXPluginCreate(n), nullptr);
    DirectXPluginsRelease();
    std::error_code ec;
    fs::remove_all(home, ec);
}

TEST_F(DirectXSide, AMissingLibraryOffersNothingSilently) {
    DirectXSetLibraryPath("/nonexistent/Fxbridge2.dll");
    EXPECT_EQ(DirectXPluginsInit(), 0);
    // Unlike a wrong version, a missing file raises no alert.
    EXPECT_EQ(g_alerts, 0);
    DirectXPluginsRelease();
}

} // namespace
} // namespace mizar::audio::hosting::testing
