// A folder-content window reports whether a walk reached its sequence.
#include "viewengine/editor_content.h"
#include "viewengine/window_marks.h"

#include "../song/song_fixture.h"
#include "song/repair.h"

#include <array>

namespace {

using namespace songtest;
using namespace mizar::view;

TEST_F(SongTest, WindowSequenceMarkIsReported) {
    const int32_t n = CreateNamedSequence("A");
    std::array<uint8_t, kContentSize> c{};
    SetContentU16(c.data(), content::kType, content::kTypeSequence | 8);
    SetContentU16(c.data(), content::kSubject, uint16_t(n));
    uint8_t* flags = song->ptr(SequenceByNumber(n) + 32);
    *flags &= ~3;
    EXPECT_EQ(IsWindowSequenceUnmarked(c.data()), 1);
    MarkAllObjectsOfTable(kTableSequences);
    EXPECT_EQ(IsWindowSequenceUnmarked(c.data()), 0);
    // A first visit takes bit 0 only: the window still counts as marked.
    EXPECT_EQ(TakeSequenceMark(n), 0);
    EXPECT_EQ(IsWindowSequenceUnmarked(c.data()), 0);
    SetContentU16(c.data(), content::kType, 8);
    *flags &= ~3;
    EXPECT_EQ(IsWindowSequenceUnmarked(c.data()), 0);
}

} // namespace
