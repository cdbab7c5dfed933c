// A folder-content window whose sequence is deleted shows the root.
#include "viewengine/editor_content.h"
#include "viewengine/window_objects.h"

#include "../song/song_fixture.h"

#include <array>

namespace {

using namespace songtest;
using namespace mizar::view;

class WindowObjectsTest : public SongTest {};

TEST_F(WindowObjectsTest, ADeletedSequenceGivesTheRoot) {
    // The root folder's sequence number is kept in the song header, so it is read from there
    // rather than assumed.
    const int32_t root = int32_t(HeaderU32(song, hdr::kRootFolder));
    Addr launch = CreateLaunch(root, 0x960000, -1, 1, false);
    ASSERT_NE(launch, 0u);
    // With -1 the launch gets a new sequence, whose number is stored as 16 bits, low byte first,
    // at offset 12.
    const int32_t n = mizar::platform::le16(song->ptr(launch + 12));
    std::array<uint8_t, kContentSize> c{};
    SetContentU16(c.data(), content::kType, content::kTypeSequence | 8);
    SetContentU16(c.data(), content::kSubject, uint16_t(n));
    // While the sequence exists the answer is 0 and the subject stays; once it is deleted the
    // answer is 1 and the subject becomes the root.
    EXPECT_EQ(ShowRootIfInvalid(c.data(), false), 0);
    EXPECT_EQ(ContentSubject(c.data()), n);
    DeleteSequence(n);
    EXPECT_EQ(ShowRootIfInvalid(c.data(), false), 1);
    EXPECT_EQ(ContentSubject(c.data()), root);
    // A window of another kind keeps what it shows.
    SetContentU16(c.data(), content::kType, 8);
    // The number of the deleted sequence is put back, so that only the window type differs from
    // the call before.
    SetContentU16(c.data(), content::kSubject, uint16_t(n));
    EXPECT_EQ(ShowRootIfInvalid(c.data(), false), 0);
    EXPECT_EQ(AlertCount(), 0u);
}

} // namespace
