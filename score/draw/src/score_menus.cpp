// The score window's Functions and Attributes menus.
#include "score/draw/score_menus.h"

#include <algorithm>

#include "app/window_management.h"
#include "platform/gui/application.h"
#include "platform/gui/messages.h"
#include "score/draw/score_tools.h"
#include "score/draw/score_view.h"
#include "score/draw/score_window_commands.h"
#include "score/window/score_edit.h"
#include "score/window/score_tuplets.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"

namespace mizar::score {

namespace {

using namespace scorecmd;

// Builds the item tables of two score menus and carries out their commands. An item with a command
// number goes through the shared handler menu, which finds the active score content and passes the
// low byte on to RunScoreCommand. That function collects the window's sequences, picks the edit by
// command number and reduces its result to 1 or 0, marking the document changed on success. Song
// position and locators are first shifted by the first staff's offset, because the edits work in
// window time. The numbers in the tables and the ranges in the dispatcher depend on each other and
// have to change together.
constexpr int16_t kAskEnabled = 0x100, kAskChecked = 0x200;

// The window's sequence time of the song position: the first staff's offset taken off.
int32_t song_position_in_window(const uint8_t* c) {
    // The header value is unsigned; the cast to signed lets the subtraction below go under zero
    // when the position lies before the first staff's start. With position 3840 and offset 960 the
    // result is 2880. Without a view or staves the position comes back unshifted.
    const int32_t at = int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongPosition));
    const ScoreView* v = ScoreViewOf(c);
    return v && !v->staves.empty() ? at - v->staves[0].input.offset : at;
}

// Searches the sequences in the order of seqs and their events in list order, so a selected note
// in an earlier sequence wins even over one that sounds sooner in a later sequence. The number
// behind sequence is written only on a hit.
song::Addr first_selected_note(const ScoreSequences& seqs, int32_t* sequence) {
    for (int32_t q : seqs) {
        if (!song::SequencePointerOrNull(q)) continue;
        // Masking with 0xF0 drops the low nibble of the status, so a note matches whatever that
        // nibble holds: 0x93 becomes 0x90 and matches, 0xB3 becomes 0xB0 and is passed over.
        for (song::Addr e = song::FirstEventOfSequence(q); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if ((song::UnitStatus(e) & 0xF0) == 0x90 && song::UnitSelected(e)) {
                *sequence = q;
                return e;
            }
    }
    // Zero means that no selected note was found; the caller tests for it before using the
    // sequence number.
    return 0;
}

// Serves both the menu's questions and its commands: a set ask bit means answer and change
// nothing, otherwise the command runs.
int16_t menu(int16_t a) {
    uint8_t* c = ActiveScoreContent();
    // Enabled depends on there being an active score window and not on a selection, so an enabled
    // item may still do nothing. The checked question gets 0, and when both bits are set the
    // enabled answer wins.
    if (a & (kAskEnabled | kAskChecked)) return (a & kAskEnabled) ? c != nullptr : 0;
    if (!c) return 0;
    // Commands have to fit in eight bits, as the mask drops what lies above: an argument of 0x423
    // runs command 0x23.
    return int16_t(RunScoreCommand(c, a & 0xFF));
}

// Merged into each command item's argument by OR, so it must not share bits with the command
// numbers.
constexpr uint16_t kAsk = app::kMenuAsksEnabled;
// Ties a title to a command with menu as the fixed handler, which is why the macro is undefined
// again after the last table.
#define MIZAR_SCORE_ITEM(title, command)                                                                     \
    { app::kMenuCommand, menu, nullptr, title, uint16_t(kAsk | (command)) }

// The number added to kAccidentals reaches ApplyAccidentals as its operation, so " Flatter"
// arrives as 2. A ninth item would also need the range of 8 in RunScoreCommand widened.
app::MenuItem g_accidental_items[] = {MIZAR_SCORE_ITEM(" Reset", kAccidentals + 0),
                                      MIZAR_SCORE_ITEM(" Sharper", kAccidentals + 1),
                                      MIZAR_SCORE_ITEM(" Flatter", kAccidentals + 2),
                                      MIZAR_SCORE_ITEM(" Hide", kAccidentals + 3),
                                      MIZAR_SCORE_ITEM(" Parentheses", kAccidentals + 4),
                                      MIZAR_SCORE_ITEM(" Force", kAccidentals + 5),
                                      MIZAR_SCORE_ITEM(" Flats to Sharps", kAccidentals + 6),
                                      MIZAR_SCORE_ITEM(" Sharps to Flats", kAccidentals + 7),
                                      app::MenuEnd()};
// Two command blocks share this table: four directions and three lengths, each counted from its
// own base. The separator takes no number, so " Longer" reaches ApplyStemLength as 2.
app::MenuItem g_stem_items[] = {MIZAR_SCORE_ITEM(" Default", kStemDirection + 0),
                                MIZAR_SCORE_ITEM(" Up", kStemDirection + 1),
                                MIZAR_SCORE_ITEM(" Down", kStemDirection + 2),
                                MIZAR_SCORE_ITEM(" Hide", kStemDirection + 3),
                                app::MenuSeparator(),
                                MIZAR_SCORE_ITEM(" Default Length", kStemLength + 0),
                                MIZAR_SCORE_ITEM(" Shorter", kStemLength + 1),
                                MIZAR_SCORE_ITEM(" Longer", kStemLength + 2),
                                app::MenuEnd()};
app::MenuItem g_tie_items[] = {MIZAR_SCORE_ITEM(" Default", kTieDirection + 0),
                               MIZAR_SCORE_ITEM(" Up", kTieDirection + 1),
                               MIZAR_SCORE_ITEM(" Down", kTieDirection + 2), app::MenuEnd()};
// One block covers both settings: 0 to 2 are syncopation and 3 to 5 interpretation, so "
// Interpretation Off" reaches ApplySyncopation as 5.
app::MenuItem g_syncopation_items[] = {MIZAR_SCORE_ITEM(" Syncopation Default", kSyncopation + 0),
                                       MIZAR_SCORE_ITEM(" Syncopation On", kSyncopation + 1),
                                       MIZAR_SCORE_ITEM(" Syncopation Off", kSyncopation + 2),
                                       MIZAR_SCORE_ITEM(" Interpretation Default", kSyncopation + 3),
                                       MIZAR_SCORE_ITEM(" Interpretation On", kSyncopation + 4),
                                       MIZAR_SCORE_ITEM(" Interpretation Off", kSyncopation + 5),
                                       app::MenuEnd()};
// Here the added number is not handed on as it stands; RunScoreCommand translates 0, 1 and 2 into
// 8, 7 and 0 for ApplyBeaming.
app::MenuItem g_beaming_items[] = {MIZAR_SCORE_ITEM(" Beam Selected", kBeaming + 0),
                                   MIZAR_SCORE_ITEM(" Unbeam Selected", kBeaming + 1),
                                   MIZAR_SCORE_ITEM(" Default Beams", kBeaming + 2), app::MenuEnd()};

} // namespace

// Stands outside the unnamed namespace, so it has external linkage, while its items still point at
// the file-local handler.
app::MenuItem g_score_function_items[] = {MIZAR_SCORE_ITEM(" Cut", kCut),
                                          MIZAR_SCORE_ITEM(" Copy", kCopy),
                                          MIZAR_SCORE_ITEM(" Paste", kPaste),
                                          MIZAR_SCORE_ITEM(" Clear", kClear),
                                          app::MenuSeparator(),
                                          MIZAR_SCORE_ITEM(" Select All", kSelectAll),
                                          MIZAR_SCORE_ITEM(" Toggle Selection", kToggleSelection),
                                          MIZAR_SCORE_ITEM(" Select Following", kSelectFollowing),
                                          MIZAR_SCORE_ITEM(" Select Inside Locators", kSelectInsideLocators),
                                          MIZAR_SCORE_ITEM(" Select Similar", kSelectSimilar),
                                          MIZAR_SCORE_ITEM(" Select Equal", kSelectEqual),
                                          MIZAR_SCORE_ITEM(" Select Same Channels", kSelectChannels),
                                          MIZAR_SCORE_ITEM(" Next Object", kStepNext),
                                          MIZAR_SCORE_ITEM(" Previous Object", kStepPrevious),
                                          app::MenuSeparator(),
                                          MIZAR_SCORE_ITEM(" Slur Above", kSlurAbove),
                                          MIZAR_SCORE_ITEM(" Slur Below", kSlurBelow),
                                          MIZAR_SCORE_ITEM(" Crescendo", kCrescendo),
                                          MIZAR_SCORE_ITEM(" Decrescendo", kDecrescendo),
                                          MIZAR_SCORE_ITEM(" Align Vertical", kAlignVertical),
                                          MIZAR_SCORE_ITEM(" Align Horizontal", kAlignHorizontal),
                                          MIZAR_SCORE_ITEM(" Align Both", kAlignBoth),
                                          MIZAR_SCORE_ITEM(" Tuplet...", kTuplet),
                                          app::MenuEnd()};

// The first five rows hold a pointer to a table instead of a handler, so those tables have to be
// defined above this one.
app::MenuItem g_score_attribute_items[] = {
    {app::kMenuSubmenu, nullptr, g_accidental_items, " Accidentals", 0},
    {app::kMenuSubmenu, nullptr, g_stem_items, " Stems", 0},
    {app::kMenuSubmenu, nullptr, g_tie_items, " Ties", 0},
    {app::kMenuSubmenu, nullptr, g_beaming_items, " Beaming", 0},
    {app::kMenuSubmenu, nullptr, g_syncopation_items, " Syncopation and Interpretation", 0},
    app::MenuSeparator(),
    MIZAR_SCORE_ITEM(" Reset Note Attributes", kResetAttributes),
    MIZAR_SCORE_ITEM(" Mute Notes", kMute),
    MIZAR_SCORE_ITEM(" Unmute Notes", kUnmute),
    app::MenuEnd()};
#undef MIZAR_SCORE_ITEM

// Returns 1 when the edit reports a positive result and 0 otherwise. A null content, no current
// song or a window without sequences ends the call before an edit starts.
int RunScoreCommand(uint8_t* c, int command) {
    if (!c || !song::CurrentSong()) return 0;
    const ScoreSequences seqs = ScoreWindowSequences(c);
    if (seqs.empty()) return 0;
    int r = 0;
    switch (command) {
    case kClear:
        r = ClearScoreSelection(seqs);
        break;
    case kCut:
        r = CutScoreSelection(seqs);
        break;
    case kCopy:
        r = CopyScoreSelection(seqs);
        break;
    case kPaste:
        r = PasteScoreClipboard(seqs, 0, song_position_in_window(c)) > 0;
        break;
    case kSelectAll:
        r = SelectAllScoreEvents(seqs, false);
        break;
    case kToggleSelection:
        r = ToggleScoreSelection(seqs);
        break;
    case kSelectSimilar:
    case kSelectEqual:
    case kSelectChannels:
        // The difference from the first command of the group is the mode, Select Similar being 0.
        // The slur, align and step groups are passed on in the same way, so renumbering one member
        // changes what its edit receives.
        r = SelectSimilar(seqs, command - kSelectSimilar);
        break;
    case kSelectFollowing:
        r = SelectFollowing(seqs, song_position_in_window(c));
        break;
    case kSelectInsideLocators: {
        const ScoreView* v = ScoreViewOf(c);
        // Both locators lose the same offset, which keeps their distance: with offset 960,
        // locators at 3840 and 7680 become 2880 and 6720.
        const int32_t off = v && !v->staves.empty() ? v->staves[0].input.offset : 0;
        r = SelectInsideLocators(
            seqs, int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kLeftLocator)) - off,
            int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kRightLocator)) - off, false);
        break;
    }
    case kStepNext:
    case kStepPrevious:
        r = StepToObject(seqs, command - kStepNext) != 0;
        break;
    case kSlurAbove:
    case kSlurBelow:
    case kCrescendo:
    case kDecrescendo:
        r = InsertSlursOrHairpins(c, command - kSlurAbove);
        break;
    case kAlignVertical:
    case kAlignHorizontal:
    case kAlignBoth:
        r = AlignScoreSymbols(seqs, command - kAlignVertical);
        break;
    case kTuplet: {
        int32_t q = 0;
        // Without a selected note r stays 0 and the document is not marked. A negative key state
        // means that Alt is held at this moment.
        if (const song::Addr note = first_selected_note(seqs, &q))
            r = TupletCommand(q, note, gui::GetAsyncKeyState(gui::VK_MENU) < 0) > 0;
        break;
    }
    case kResetAttributes:
        r = ResetNoteAttributes(seqs);
        break;
    case kMute:
    case kUnmute:
        r = MuteScoreNotes(seqs, command == kMute);
        break;
    default:
        // Each block runs from its base up to, but not including, base plus size: kStemLength + 2
        // gives 2, while kStemLength + 3 no longer belongs to it. The four nudge commands have no
        // item in the tables above. A number that fits no block leaves r at 0.
        if (command >= kAccidentals && command < kAccidentals + 8)
            r = ApplyAccidentals(seqs, command - kAccidentals);
        else if (command >= kStemDirection && command < kStemDirection + 4)
            r = ApplyStemDirection(seqs, command - kStemDirection);
        else if (command >= kStemLength && command < kStemLength + 3)
            r = ApplyStemLength(seqs, command - kStemLength);
        else if (command >= kTieDirection && command < kTieDirection + 3)
            r = ApplyTieDirection(seqs, command - kTieDirection);
        else if (command >= kSyncopation && command < kSyncopation + 6)
            r = ApplySyncopation(seqs, command - kSyncopation);
        else if (command >= kBeaming && command < kBeaming + 3)
            r = ApplyBeaming(seqs, command == kBeaming ? 8 : command == kBeaming + 1 ? 7 : 0);
        else if (command >= kNudge && command < kNudge + 4)
            r = NudgeScoreObjects(seqs, command - kNudge);
        break;
    }
    // Selection commands pass through here too, so a successful Select All marks the document as
    // an edit does. Zero and negative results leave it unmarked.
    if (r > 0) app::MarkDocumentChanged();
    return r > 0 ? 1 : 0;
}

} // namespace mizar::score
