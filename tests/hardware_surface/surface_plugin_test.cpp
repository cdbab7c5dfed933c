// Plug-in parameters of an audio track's insert on the surfaces, against a running driver with the
// built-in gainer: the count and names a parameter page shows, a surface move that reaches the
// running instance, a change made elsewhere that comes back once, and the slot's name.
#include "../audio_mixer_inserts/insert_fixture.h"
#include "audio/engine/insert_traffic.h"
#include "hardware/surface/assignments.h"
#include "song/layout.h"

namespace mizar::audio::inserttest {
namespace {

namespace hs = mizar::hardware::surface;

constexpr int32_t kPhaseCode = 1 << 16 | 1; // slot 0, the gainer's second parameter (phase)

class SurfacePluginTest : public InsertFixture {
protected:
    void SetUp() override {
        InsertFixture::SetUp();
        OpenDriver("unused.wav");
        NewSong();
        ASSERT_NE(InsertSetPlugin(Input(), MonoNumber("Gainer"), 0, nullptr, true), nullptr);
        insert = ChannelInsert(InputState(), 0, false);
        ASSERT_NE(insert, nullptr);
        // The input's object on the first track of the arrange.
        int32_t object = -1;
        for (int32_t n = 0; n < 4096 && object < 0; ++n) {
            const song::Addr a = environment::EnvObjectOfSong(song, n);
            if (a && song->ptr(a)[81] == 17 && AudioConfigRecordOfObject(song->ptr(a)) == Input()) object = n;
        }
        ASSERT_GE(object, 0);
        const int32_t root = int32_t(song::HeaderU32(song, song::hdr::kRootFolder));
        song::ClearFolderTracks(root);
        ASSERT_GE(song::AppendFolderTracks(root, 1, object), 1);
        track = root << 16 | 1;
        song::SetCurrentSong(song);
        hs::InstallSongSurfaceProgram();
    }
    void TearDown() override {
        hs::SurfaceProgramServices() = hs::SurfaceProgram{};
        InsertFixture::TearDown();
    }
    InsertRecord* insert = nullptr;
    int32_t track = 0;
};

TEST_F(SurfacePluginTest, AParameterPageReadsSetsAndHearsThePlugIn) {
    hs::SurfaceProgram& p = hs::SurfaceProgramServices();
    EXPECT_EQ(p.plugin_parameter_count(track, 0), 2);
    EXPECT_EQ(p.plugin_parameter_count(track, 1), 0) << "an empty slot";
    EXPECT_FALSE(p.plugin_name(track, 0).empty());

    hs::SurfaceParamInfo info;
    ASSERT_TRUE(p.read_parameter(track, kPhaseCode, 0x2030, &info));
    EXPECT_EQ(info.value, 0);
    EXPECT_EQ(info.min, 0);
    EXPECT_EQ(info.max, int32_t(insert->params[1].steps));
    EXPECT_FALSE(info.name.empty());
    EXPECT_FALSE(p.read_parameter(track, 1 << 16 | 2, 0x2000, &info)) << "past the plug-in's parameters";
    EXPECT_FALSE(p.read_parameter(track, 2 << 16 | 0, 0x2000, &info)) << "an empty slot";

    // The first due pass reports what it sees; then only changes.
    p.change_flags(track, kPhaseCode, true);
    EXPECT_EQ(p.change_flags(track, kPhaseCode, true), 0u);

    // A surface move reaches the running instance; the pass does not send it back again.
    p.set_parameter(track, kPhaseCode, 1);
    EXPECT_EQ(insert->params[1].value, 1u);
    EXPECT_EQ(insert->instance->GetParameter(2), 1);
    EXPECT_EQ(p.change_flags(track, kPhaseCode, true), 0u);

    // The plug-in window moves it back: the next due pass reports it once, a pass not due never.
    insert->params[1].value = 0;
    InsertParameterSetFromView(insert, 2, 0);
    EXPECT_EQ(p.change_flags(track, kPhaseCode, false), 0u);
    EXPECT_NE(p.change_flags(track, kPhaseCode, true), 0u);
    EXPECT_EQ(p.change_flags(track, kPhaseCode, true), 0u);
}

} // namespace
} // namespace mizar::audio::inserttest
