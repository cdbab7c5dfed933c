// Saving and reopening a song keeps its text events and text styles byte for byte.
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "score/text/text_events.h"
#include "score/text/text_styles.h"
#include "song/arena_check.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

namespace {

using namespace mizar;
using namespace mizar::score;

// Copies the raw bytes of a sequence's events in order, six per unit, without their addresses, so
// lists from two arenas can be compared. The event functions work on the current song, so s is
// made current for the walk and the former song is put back before returning.
std::vector<uint8_t> ListBytes(song::SongArena* s, int32_t n) {
    song::SongArena* saved = song::CurrentSong();
    song::SetCurrentSong(s);
    std::vector<uint8_t> out;
    for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        const int units = song::EventUnitCount(e);
        out.insert(out.end(), s->ptr(e), s->ptr(e) + units * 6);
    }
    song::SetCurrentSong(saved);
    return out;
}

// Switches the current song as ListBytes does.
std::vector<std::vector<uint8_t>> Styles(song::SongArena* s) {
    song::SongArena* saved = song::CurrentSong();
    song::SetCurrentSong(s);
    std::vector<std::vector<uint8_t>> out;
    // Style numbers are byte offsets into a table with four bytes per entry, hence the step.
    for (int32_t n = 0; n < int32_t(song::TableByteSize(kTableTextStyles)); n += 4) {
        const uint8_t* r = TextStylePtr(n);
        // An entry without a style adds an empty vector, so a style that came back under another
        // number would show as a difference.
        out.push_back(r ? std::vector<uint8_t>(r, r + kTextStyleSize) : std::vector<uint8_t>{});
    }
    song::SetCurrentSong(saved);
    return out;
}

TEST(TextSave, TextEventsAndStylesSurviveSaveAndReopen) {
    song::ResetSongModel();
    song::file::ResetFileState();
    song::file::FileServices() = song::file::SongFileServices{};
    environment::InstallEnvironmentSongServices();
    app::AlertTestReset();
    SetInstalledFonts({{"Times"}, {"Courier"}});
    song::SongArena* s = song::CreateNewSong(512 * 1024);
    ASSERT_NE(s, nullptr);
    CreateDefaultTextStyles();
    MakeTextStyle(-1, "Lyrics", "la", "Courier", 11, tstyle::kItalic, 0);
    // A sequence launched in the root folder, as a song keeps its sequences.
    const song::Addr launch =
        song::CreateLaunch(4, int32_t(song::HeaderU32(s, song::hdr::kSongStart)), -1, 1, false);
    ASSERT_NE(launch, 0u);
    // The launch record holds the number of its sequence as a signed 16-bit value at offset 12.
    const int32_t n = song::ReadI16(s, launch + 12);
    for (int k = 0; k < 3; ++k) {
        uint8_t head[24] = {};
        // The position in the head and the one given to the insert must agree. The step of 0x3C000
        // keeps the three events apart and in order.
        platform::put_le32(head, uint32_t(song::ev::kBar1 + k * 0x3C000) | kSymbolStatus);
        head[texthead::kKind] = k == 2 ? textkind::kText : textkind::kLyric;
        for (int u = 1; u < 4; ++u)
            head[u * 6 + 3] |= 0x80;
        const song::Addr e =
            song::InsertEventSorted(song::kTableSequences, n, song::ev::kBar1 + k * 0x3C000, head, 4, 2);
        ASSERT_NE(e, 0u);
        // The last text has two neighbouring characters that need escapes, so the saved bytes
        // include both prefixes.
        const char* texts[] = {"Hal-", "le-", "Allegro \xE9\x01 molto"};
        ASSERT_NE(WriteTextEvent(nullptr, song::kTableSequences, n, e, texts[k], false, false), 0u);
    }
    // Taken before the file is written, so that the reopened song is compared with the state
    // before saving.
    const std::vector<uint8_t> events = ListBytes(s, n);
    const auto styles = Styles(s);
    // Checked before saving, so a damaged arena is not mistaken for a fault in the file code.
    ASSERT_EQ(song::VerifySongArena(s), "");
    test::TempDir dir;
    const std::string path = dir.file("Texts.MZG");
    ASSERT_EQ(song::file::SongFileWrite(s, path), 0);
    // Starts at -1, so the 0 expected below must come from the open call.
    int32_t error = -1;
    song::SongArena* loaded = song::file::OpenSongFile(path, &error);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(error, 0);
    // The sequence is looked up by its old number, so this also requires that loading keeps
    // sequence numbers.
    EXPECT_EQ(ListBytes(loaded, n), events);
    EXPECT_EQ(Styles(loaded), styles);
    // ListBytes and Styles put back whichever song was current, so the loaded one is chosen here
    // before its events are read directly.
    song::SetCurrentSong(loaded);
    std::string text;
    const song::Addr last = song::NextEvent(song::NextEvent(song::FirstEventOfSequence(n)));
    // Counts characters, 8 + 2 + 6 = 16; stored, the two escapes make it 18 bytes.
    EXPECT_EQ(ReadTextEvent(last, &text, nullptr), 16);
    EXPECT_EQ(text, "Allegro \xE9\x01 molto");
    song::ResetSongModel();
    SetInstalledFonts({});
}

} // namespace
