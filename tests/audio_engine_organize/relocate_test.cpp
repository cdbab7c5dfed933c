// Lists that changed while the song stands are played from the transport's song position: the
// organise pass's relocate asks for that locate, the next start carries it out once.
#include <gtest/gtest.h>

#include "app/platform/alert.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/playback/organize.h"
#include "audio/files/pool_entry.h"
#include "fake_driver.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio {
namespace {

TEST(Relocate, TheSongPositionIsTheNextStartsPositionOnce) {
    song::ResetSongModel();
    song::file::ResetFileState();
    app::AlertTestReset();
    app::AlertTestAnswers({});
    files::ResetAudioPool();
    AudioOrganizeServices() = OrganizeServices{};
    AudioTransportStateOf() = AudioTransportState{};
    AudioTransport() = AudioTransportHooks{};
    AudioPlaybackSongLinkInstall();
    ASSERT_NE(AudioOrganizeServices().relocate, nullptr);
    song::SongArena* s = song::CreateNewSong(256 * 1024);
    ASSERT_NE(s, nullptr);
    constexpr int32_t kLocated = 0x960000 + 4 * (960 << 8);
    song::SetHeaderU32(s, song::hdr::kSongPosition, uint32_t(kLocated));
    AudioOrganizeServices().relocate(false);
    EXPECT_EQ(AudioTransportStateOf().pending_locate, kLocated);

    std::vector<std::string> log;
    test::InstallFakes({kFamilyAsio}, &log);
    AudioTransport().song_position = [] { return int32_t(0x960000); };
    AudioDriversStart();
    EXPECT_EQ(AudioTransportStateOf().start_position, kLocated);
    EXPECT_EQ(AudioTransportStateOf().pending_locate, -1);
    AudioDriversStop();
    AudioDriversStart(); // no request left: the transport's position
    EXPECT_EQ(AudioTransportStateOf().start_position, 0x960000);
    test::RemoveFakes();
    song::ResetSongModel();
    app::AlertTestEnd();
}

} // namespace
} // namespace mizar::audio
