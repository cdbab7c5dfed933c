// Score text entry: a text event edited in the in-place field, written back, cancelled, refused
// for tempo marks, converted from a special text, a chord part alone, and Tab to the next place.
#include "score/window/text_entry.h"

#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "platform/gui/messages.h"
#include "score/text/text_events.h"
#include "score/text/text_menus.h"
#include "score/text/text_styles.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/text_fields.h"
#include "viewengine/undo.h"
#include "windows_fixture.h"

using namespace mizar;
using namespace mizar::score;

namespace {

// Spacing between places in these tests. Texts() reports positions relative to kBar1, so an event
// at kBar1 + 2 * kStep is expected as 2 * kStep.
constexpr int32_t kStep = 0x10000;

// Helpers work on the sequence in n, so a test that assigns n points Head, Texts and Edit at
// another sequence. TextEntry() and TextEvents() are global state and outlive a test, which is why
// they are put back both before and after it.
class TextEntryTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        OpenFrameAndSong();
        ResetTextEntry();
        TextEvents() = TextEventHooks{};
        record = view::OpenWindowOfType(0x2081, -1);
        ASSERT_NE(record, nullptr);
        n = song::CreateNamedSequence(" Voice");
        ASSERT_GT(n, 0);
    }
    // The field is closed before the base class tears down, because it was opened on record's
    // window.
    void TearDown() override {
        ResetTextEntry();
        EndTextField();
        TextEvents() = TextEventHooks{};
        WindowsTest::TearDown();
    }
    // Builds a raw event of six-byte units, inserts it at its sorted place and, when a text is
    // given, writes the text into it. The first four bytes are the little-endian position combined
    // with the symbol status. Returns 0 if the insertion fails, so callers check it before
    // editing.
    song::Addr Head(uint8_t kind, int32_t position, const std::string& text = "", uint8_t special = 0) {
        const int units = TextHeadUnits(kind);
        std::vector<uint8_t> head(size_t(units) * 6, 0);
        platform::put_le32(head.data(), uint32_t(position) | kSymbolStatus);
        head[texthead::kKind] = kind;
        // Byte 3 is the top byte of a unit's little-endian word, so this sets bit 31 in the units
        // after the first. With three units the bytes changed are 9 and 15.
        for (int u = 1; u < units; ++u)
            head[size_t(u) * 6 + 3] |= 0x80;
        // A head of one or two units gets no special byte; the argument is then ignored.
        if (units > 2) head[texthead::kSpecial] = special;
        song::Addr e = song::InsertEventSorted(song::kTableSequences, n, position, head.data(), units, 2);
        // The address WriteTextEvent returns replaces the one from the insertion, so callers hold
        // the event's place after the write.
        if (e && !text.empty()) e = WriteTextEvent(nullptr, song::kTableSequences, n, e, text, false, false);
        return e;
    }
    // The text events of the sequence in order, with their positions.
    std::vector<std::pair<int32_t, std::string>> Texts() {
        std::vector<std::pair<int32_t, std::string>> out;
        for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            // A negative result marks an event that is not read as a text, and it is left out. An
            // empty text still counts and appears as "", which the Tab test relies on.
            std::string t;
            if (ReadTextEvent(e, &t, nullptr) >= 0)
                out.emplace_back(
                    song::WordPosition(platform::le32(song::CurrentSong()->ptr(e))) - song::ev::kBar1, t);
        }
        return out;
    }
    // Part -1 opens the whole text, while 1 opens one part of a chord text. The field's origin is
    // x 30, y 50, so a field that Tab opens elsewhere can be told apart by its x.
    bool Edit(song::Addr e, int part = -1) {
        return EditTextObject(record->window, nullptr, song::kTableSequences, n, e, 30, 50, false, part);
    }
    // Replaces the field's whole content instead of adding to it, and sends no key events.
    void Type(const std::string& text) { app::TextFieldSetText(ScoreTextField().field, text); }
    app::WindowRecord* record = nullptr;
    int32_t n = 0;
};

using TextList = std::vector<std::pair<int32_t, std::string>>;

TEST_F(TextEntryTest, TheTypedTextGoesIntoTheEventAndACancelKeepsTheOld) {
    const song::Addr e = Head(textkind::kLyric, song::ev::kBar1, "la");
    ASSERT_TRUE(Edit(e));
    EXPECT_EQ(app::TextFieldGetText(ScoreTextField().field), "la");
    Type("Gloria");
    EXPECT_EQ(TextFieldKey(gui::VK_UP, 0), 0) << "leaving upwards ends the entry";
    EXPECT_FALSE(TextFieldIsOpen());
    EXPECT_EQ(Texts(), (TextList{{0, "Gloria"}}));
    EXPECT_EQ(TextEntry().commits, 1);
    EXPECT_EQ(view::Undo().pending_text, kUndoTextInput) << "the write has its undo step";
    // The step's name is checked twice: above as the pending text, and below, after this call, as
    // the text of the current step.
    view::UndoTrimForMemory();
    ASSERT_GE(view::UndoStepCount(), 1);
    EXPECT_EQ(view::UndoStepText(view::UndoCurrentStep()), kUndoTextInput);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Texts(), (TextList{{0, "la"}})) << "undone";
    ASSERT_TRUE(view::RedoNextStep());
    EXPECT_EQ(Texts(), (TextList{{0, "Gloria"}}));

    // The event is looked up again instead of reusing e, since the write, the undo and the redo
    // may have left it at another address.
    ASSERT_TRUE(Edit(song::FirstEventOfSequence(n)));
    Type("Kyrie");
    CancelTextEdit();
    EXPECT_EQ(Texts(), (TextList{{0, "Gloria"}}));
    // Still 1 from the first entry: a cancel is not counted as a commit.
    EXPECT_EQ(TextEntry().commits, 1);

    // Down stays in the field; an empty lyric deletes the event.
    ASSERT_TRUE(Edit(song::FirstEventOfSequence(n)));
    EXPECT_EQ(TextFieldKey(gui::VK_DOWN, 0), 0);
    EXPECT_TRUE(TextFieldIsOpen());
    // The field hands a single space back as an empty text, so this commit takes the path that
    // deletes the lyric.
    Type(" ");
    CommitTextEdit();
    EXPECT_EQ(Texts(), TextList{});
}

TEST_F(TextEntryTest, TempoMarksAreNotTypedAndSpecialTextsAskFirst) {
    const song::Addr tempo = Head(textkind::kTempo, song::ev::kBar1);
    ASSERT_NE(tempo, 0u);
    EXPECT_FALSE(Edit(tempo));
    EXPECT_FALSE(TextFieldIsOpen());

    song::Addr special = Head(textkind::kText, song::ev::kBar1 + kStep, "", 1);
    ASSERT_NE(special, 0u);
    // The answer is the number of the button: 2 is Cancel here, and 1 below agrees to the
    // conversion.
    app::AlertTestAnswers({2});
    EXPECT_FALSE(Edit(special)) << "Cancel leaves it";
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines,
              (std::vector<std::string>{"This special text object type is", "not editable directly. Convert",
                                        "to a standard text object?"}));
    app::AlertTestAnswers({1});
    ASSERT_TRUE(Edit(special));
    // The sequence was created as " Voice". The converted text starts from that name without its
    // leading space.
    EXPECT_EQ(app::TextFieldGetText(ScoreTextField().field), "Voice") << "the text it showed";
    Type("Soprano");
    CommitTextEdit();
    // The tempo mark at kBar1 comes first in the sequence, so the converted text is the second
    // event. Its address is fetched anew after the commit.
    special = song::NextEvent(song::FirstEventOfSequence(n));
    EXPECT_EQ(song::CurrentSong()->ptr(special)[texthead::kSpecial], 0) << "a plain text now";
    // Looking at the last entry keeps the check independent of whether the tempo mark is listed as
    // a text.
    EXPECT_EQ(Texts().back().second, "Soprano");
}

TEST_F(TextEntryTest, AChordPartIsEditedAlone) {
    // Part 1 is what follows the bar. The four spaces and the 9 before it must come through the
    // commit unchanged.
    const song::Addr chord = Head(textkind::kChordText, song::ev::kBar1, "    9|maj");
    ASSERT_NE(chord, 0u);
    ASSERT_TRUE(Edit(chord, 1));
    EXPECT_EQ(app::TextFieldGetText(ScoreTextField().field), "maj");
    Type("min");
    CommitTextEdit();
    EXPECT_EQ(Texts(), (TextList{{0, "    9|min"}}));
}

TEST_F(TextEntryTest, TabMovesALyricOnToTheNextPlaceWithTheSameHead) {
    // Stands in for the search for the next note. Starting at kBar1, plain Tabs lead to kStep and
    // then 2 * kStep past it; from there the hook returns false and the entry ends.
    TextEntry().next_place = [](const TextEntryState&, int32_t from, bool shift, int32_t* position,
                                int32_t* x, int32_t* y) {
        if (from >= song::ev::kBar1 + 2 * kStep) return false; // no later note
        *position = from + (shift ? 2 : 1) * kStep;
        *x = 80, *y = 50;
        return true;
    };
    const song::Addr e = Head(textkind::kLyric, song::ev::kBar1, "");
    ASSERT_TRUE(Edit(e));
    Type("Ky-");
    EXPECT_EQ(TextFieldKey(gui::VK_TAB, 0), 0);
    ASSERT_TRUE(TextFieldIsOpen()) << "the next lyric's field";
    EXPECT_EQ(ScoreTextField().x, 80);
    EXPECT_STREQ(TextEntry().undo_text, kUndoInsertLyric);
    // The next lyric is already in the sequence as an empty event while its field is open, so a
    // cancel has to take it out again.
    EXPECT_EQ(Texts(), (TextList{{0, "Ky-"}, {kStep, ""}}));
    Type("ri-");
    TextFieldKey(gui::VK_TAB, 0);
    Type("e");
    TextFieldKey(gui::VK_TAB, 0);
    EXPECT_FALSE(TextFieldIsOpen()) << "no place after the last note";
    EXPECT_EQ(Texts(), (TextList{{0, "Ky-"}, {kStep, "ri-"}, {2 * kStep, "e"}}));

    // A cancelled new lyric goes again; a text (not a lyric) ends on Tab.
    ASSERT_TRUE(Edit(song::FirstEventOfSequence(n)));
    TextFieldKey(gui::VK_TAB, 0);
    ASSERT_TRUE(TextFieldIsOpen());
    CancelTextEdit();
    // Tab from the first lyric leads to kStep, where "ri-" already stands. After the cancel the
    // count is back to the three stored lyrics.
    EXPECT_EQ(Texts().size(), 3u);
    const song::Addr text = Head(textkind::kText, song::ev::kBar1 + 3 * kStep, "Fine");
    ASSERT_TRUE(Edit(text));
    TextFieldKey(gui::VK_TAB, 0);
    EXPECT_FALSE(TextFieldIsOpen());
    EXPECT_EQ(Texts().size(), 4u);
}

TEST_F(TextEntryTest, TheTextGoesIntoItsEventWhenTheSongMovedTheListsMeanwhile) {
    // A second sequence made after the first keeps its events behind the first one's.
    const int32_t first = n;
    // From here the helpers work on the second sequence, while first keeps the number of the one
    // that will grow.
    n = song::CreateNamedSequence(" Second");
    ASSERT_GT(n, first);
    const song::Addr e = Head(textkind::kLyric, song::ev::kBar1, "la");
    ASSERT_NE(e, 0u);
    const song::Addr was = song::EventsOfObject(song::kTableSequences, n);
    ASSERT_TRUE(Edit(e));
    // The first sequence grows while the field is open: the second one's events move.
    std::vector<uint8_t> note(6, 0);
    // One unit: the little-endian word holds the position and the status 0x90, and two data bytes
    // follow.
    platform::put_le32(note.data(), uint32_t(song::ev::kBar1) | 0x90);
    note[4] = 100, note[5] = 60;
    for (int i = 0; i < 40; ++i)
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, first, song::ev::kBar1 + i * kStep,
                                          note.data(), 1, 2),
                  0u);
    // Guards the test's premise. If the list had stayed in place, a commit through the old address
    // would pass as well.
    ASSERT_NE(song::EventsOfObject(song::kTableSequences, n), was) << "the fixture moves the list";
    // The address passed to Edit is out of date by now, so the commit has to find the event again
    // before it writes.
    Type("Gloria");
    CommitTextEdit();
    EXPECT_EQ(Texts(), (TextList{{0, "Gloria"}}));
}

TEST_F(TextEntryTest, TheTextMenusChangeTheOpenFieldAndAreStoredWithTheText) {
    const song::Addr e = Head(textkind::kLyric, song::ev::kBar1, "la");
    ASSERT_NE(e, 0u);
    int alignment = -1, size = -1, face = -1;
    EXPECT_FALSE(TextEntryAttributes(&alignment, &size, &face)) << "no entry open";
    ASSERT_TRUE(Edit(e));
    ASSERT_TRUE(TextEntryAttributes(&alignment, &size, &face));
    // Kept for the checks after the undo and after the cancel, where the event must be back at the
    // size it had before any change.
    const int style_size = size;
    EXPECT_EQ(face, 0);
    // -1 leaves an attribute as it is. This call sets size and face, the next one only the
    // alignment, and the values read back as 2, 18 and bold show that neither call undid the
    // other.
    ASSERT_TRUE(SetTextEntryAttributes(-1, 18, tstyle::kBold));
    ASSERT_TRUE(SetTextEntryAttributes(2, -1, -1));
    EXPECT_EQ(ScoreTextField().font.points, 18) << "the field shows the size at once";
    EXPECT_TRUE(ScoreTextField().font.bold);
    ASSERT_TRUE(TextEntryAttributes(&alignment, &size, &face));
    EXPECT_EQ(std::vector<int>({alignment, size, face}), std::vector<int>({2, 18, int(tstyle::kBold)}));
    Type("Gloria");
    CommitTextEdit();
    const song::Addr stored = song::FirstEventOfSequence(n);
    EXPECT_EQ(Texts(), (TextList{{0, "Gloria"}}));
    EXPECT_EQ(TextAlignmentOf(stored), 2);
    EXPECT_EQ(TextSizeOf(stored), 18);
    EXPECT_EQ(TextFaceOf(stored), tstyle::kBold);
    // One undo step takes the text and its looks back.
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    const song::Addr back = song::FirstEventOfSequence(n);
    EXPECT_EQ(Texts(), (TextList{{0, "la"}}));
    EXPECT_EQ(TextSizeOf(back), style_size);
    EXPECT_EQ(TextFaceOf(back), 0);
    // A cancelled entry stores none of it.
    ASSERT_TRUE(Edit(back));
    ASSERT_TRUE(SetTextEntryAttributes(-1, 24, -1));
    CancelTextEdit();
    EXPECT_EQ(TextSizeOf(song::FirstEventOfSequence(n)), style_size);
}

} // namespace
