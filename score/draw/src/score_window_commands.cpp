// The score window's update requests, view commands and key commands.
#include "score/draw/score_window_commands.h"

#include <algorithm>
#include <vector>

#include "app/menu_items.h"
#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "platform/gui/window.h"
#include "score/draw/score_caches.h"
#include "score/draw/score_panel.h"
#include "score/draw/score_view.h"
#include "score/layout/attributes.h"
#include "score/layout/xmap.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/window/score_formats.h"
#include "score/window/score_palettes.h"
#include "score/window/staff_table.h"
#include "score/window/tempo_operations_window.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/preferences_window.h"
#include "viewengine/scroll_areas.h"
#include "viewengine/spec.h"
#include "viewengine/undo.h"

namespace mizar::score {

namespace {

namespace rq = scorerequest;
namespace vf = scoreviewflag;

// The content leads to its editor window, then to the record, then to the platform window. If any
// of the three is absent the call does nothing, so callers may use it before a window is fully up
// or after it has gone.
void invalidate(uint8_t* c) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

void set_view_flags(uint8_t* c, uint16_t flags) {
    view::SetContentU16(c, xmap::kViewFlags, flags);
}

// Requests pile up as bits, so several messages or commands can ask for work before one
// ScoreUpdate takes the whole set and clears it. Setting a bit draws nothing by itself.
void request(uint8_t* c, uint16_t bits) {
    ScoreViewFor(c).requests |= bits;
}

int32_t subject_of(const uint8_t* c) {
    return view::ContentSubject(c);
}

// A window without data, or with a negative set number, counts as set 0. With instrument_set at -1
// the result is 0, with 3 it is 3.
int32_t layout_set(const uint8_t* c) {
    const ScoreWindowData* w = ScoreWindowDataOf(c);
    return w ? std::max(w->instrument_set, 0) : 0;
}

// The sequences the window's staves show, its subject when it has none yet.
std::vector<int32_t> shown_sequences(const uint8_t* c) {
    // Sequences come out in staff order, each once: staves on 7, 7 and 9 give 7 and 9. The
    // commands below rely on this, since the first entry opens the undo step and the others are
    // added to it, and a repeated entry would be split or walked twice.
    std::vector<int32_t> out;
    if (const ScoreView* v = ScoreViewOf(c))
        for (const ScoreViewStaff& s : v->staves)
            if (std::find(out.begin(), out.end(), s.input.sequence) == out.end())
                out.push_back(s.input.sequence);
    // Only a positive subject stands in, so the list can still be empty. Callers that index its
    // first entry have to rule that out beforehand.
    if (out.empty() && subject_of(c) > 0) out.push_back(subject_of(c));
    return out;
}

// The subject counts as shown even when the staves show other sequences, so a message about it
// still reaches the window.
bool shows(const uint8_t* c, int32_t sequence) {
    const std::vector<int32_t> seqs = shown_sequences(c);
    return std::find(seqs.begin(), seqs.end(), sequence) != seqs.end() || sequence == subject_of(c);
}

bool page_edit(const uint8_t* c) {
    return (ScoreViewFlags(c) & vf::kPageEdit) != 0;
}

// Any of these bits means the display list has to be rebuilt. ScoreWindowMessages then leaves the
// work to the paint, catch_song_position holds back its scroll, and ScoreUpdate calls
// RebuildScoreDisplay.
constexpr uint16_t kLayoutBits = rq::kRebuildList | rq::kRelayout | rq::kRetryRebuild | rq::kChooseSequences;

// The linear view scrolls so that the map position stands a quarter into the body, unless it is
// in view already. Beyond the laid-out part the scroll is estimated from the position's share of
// the shown range; the paint that lays that part out refines it (answers whether it is final).
bool scroll_to(uint8_t* c, ScoreView& v, int32_t position) {
    const view::AreaRect body = ScoreBodyRect(c);
    ScoreWindowData* w = ScoreWindowDataOf(c);
    // With no body to scroll in, the answer is "final", so the caller drops its pending scroll and
    // does not keep retrying.
    if (body.empty() || !w) return true;
    ApplyScoreViewZoom(v);
    const int32_t now = int32_t(view::ContentU32(c, view::content::kHPosition));
    const int32_t limit = std::max(v.scroll_max, 0);
    const std::vector<XMapPoint>& points = w->xmap.points;
    // The second to last map point marks how far the layout reaches. With fewer than two points
    // the limit is the lowest integer, so the position counts as beyond the layout and the scroll
    // is estimated, unless the extent is already whole.
    const int32_t laid_out = points.size() >= 2 ? points[points.size() - 2].clock : INT32_MIN;
    int32_t to = now;
    bool exact = true;
    if (position > laid_out && v.extent != kWholeExtent) {
        // The products are taken in 64 bits because position times limit can exceed 32, and the
        // length is at least 1 so the division holds for an empty range. With origin 0, end 10000,
        // limit 2000 and a body 800 wide, position 5000 gives 1000 - 200 = 800.
        const int64_t length = std::max<int64_t>(int64_t(w->end) - w->origin, 1);
        to = int32_t(
            std::clamp<int64_t>((int64_t(position) - w->origin) * limit / length - body.w / 4, 0, limit));
        exact = false;
    } else {
        const int32_t x = ScoreViewPositionX(c, position);
        if (x >= body.x && x < body.x + body.w) return true;
        // The shift is the distance from the wanted spot, a quarter into the body, to where the
        // position stands now. With the body at 100 and 800 wide the spot is 300, so a position
        // drawn at 1200 moves a scroll of 500 on to 1400, if the limit allows it.
        to = std::clamp<int32_t>(now + (x - (body.x + body.w / 4)), 0, limit);
    }
    // An unchanged scroll neither counts nor invalidates, so repeating the same request causes no
    // further painting.
    if (to != now) {
        view::SetContentU32(c, view::content::kHPosition, uint32_t(to));
        ++v.scrolls;
        invalidate(c);
    }
    return exact;
}

// The song position, caught when the window follows it and no layout waits.
void catch_song_position(uint8_t* c) {
    ScoreView& v = ScoreViewFor(c);
    // The page view moves its line (and follows it with Catch) itself.
    if (IsPageView(c) && ScoreViews().page_song_position && song::CurrentSong()) {
        ScoreViews().page_song_position(
            c, int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongPosition)));
        return;
    }
    const auto follows = ScoreWindows().hooks.follows_song_position;
    // Following depends on an installed hook that agrees for this window. While a layout is
    // waiting the scroll is skipped, because the map it would be measured against is about to be
    // replaced.
    if (!follows || !follows(c) || (v.requests & kLayoutBits) || !song::CurrentSong()) return;
    v.scroll_position = int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongPosition));
    v.scroll_pending = true;
    v.requests |= rq::kScroll;
}

// A changed selection of a shown sequence brings its first selected event into view.
void show_selection(uint8_t* c, int32_t sequence) {
    // A folder's selection is of its launches (the names column chose staves): nothing to show.
    if (!shows(c, sequence) || !song::SequencePointerOrNull(sequence) || song::IsSequenceFolder(sequence))
        return;
    const song::Addr list = song::FirstEventOfSequence(sequence);
    // The walk ends at the list's end mark or a null address, and at the first selected event.
    // ScrollToEvent only records the target; the movement comes with the next ScoreUpdate or after
    // the paint's layout.
    for (song::Addr e = list; e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitSelected(e)) {
            ScrollToEvent(c, e, sequence, nullptr);
            return;
        }
}

// One message's requests.
void take_message(uint8_t* c, const view::InternalMessage& m) {
    // The held and final marks are stripped first, so a message reaches the same case with or
    // without them.
    const uint16_t code = m.code & ~(view::kMsgHeld | view::kMsgFinal);
    switch (code) {
    case 69:
    case 562:
    case 568:
        // A negative subject addresses every sequence; otherwise only windows that show the named
        // one react.
        if (m.subject < 0 || shows(c, m.subject)) request(c, rq::kChooseSequences | rq::kLayout);
        break;
    case 72:
        request(c, rq::kRetryRebuild);
        break;
    case 73:
    case 564:
    case 566:
        // With no particular sequence named, a full layout is requested. A named one gets the
        // cheaper redraw, which depends on ScoreMessageReactions having run for these messages
        // already.
        if (m.subject < 0)
            request(c, rq::kLayout);
        else if (shows(c, m.subject))
            // The cache reactions cut the sequence's lists back; the paint lays out the rest.
            request(c, rq::kRedrawContent | rq::kParameterBox);
        break;
    case 518:
    case 519:
    case 526:
    case 538:
    case 1026:
        request(c, rq::kLayout);
        break;
    case 563:
    case 569:
        request(c, rq::kLayout);
        show_selection(c, m.subject);
        break;
    case 1027:
    case 1046: // the song position moved
    case 1053:
        catch_song_position(c);
        break;
    case 523:
    case 529:
        if (page_edit(c)) request(c, rq::kRedrawContent | rq::kRelayout);
        break;
    case 533:
    case 553:
        request(c, rq::kHoldLock | rq::kRelayout | rq::kRedrawContent);
        break;
    case 536:
        // A value of 0 concerns every instrument set, any other value only windows using that very
        // set.
        if (ScoreWindowData* w = ScoreWindowDataOf(c); w && (m.value1 == 0 || m.value1 == w->instrument_set))
            request(c, rq::kChooseSequences | rq::kLayout);
        break;
    case 545:
    case 546:
        // These messages carry the request bits themselves in value1, cut to 16 bits.
        // TogglePageView uses 546 this way. Choosing sequences again changes the staves, so a
        // layout is added even if the sender left it out.
        request(c, uint16_t(m.value1));
        if (m.value1 & rq::kChooseSequences) request(c, rq::kLayout);
        break;
    case 552:
        // Here a subject of 0 also stands for all sequences, while the cases above accept only
        // negative numbers for that.
        if (page_edit(c) && (m.subject <= 0 || shows(c, m.subject)))
            request(c, rq::kRedrawContent | rq::kRelayout);
        break;
    default:
        break;
    }
}

} // namespace

uint16_t ScoreViewFlags(const uint8_t* content) {
    return view::ContentU16(content, xmap::kViewFlags);
}

void ScoreWindowMessages(uint8_t* c) {
    // The caches react to the whole batch before any message becomes a request, because some
    // branches of take_message ask only for a redraw and count on the outdated lists having been
    // cut back.
    ScoreMessageReactions(view::DeliveredMessages(), c);
    for (const view::InternalMessage* m = view::DeliveredMessages(); m && m->code; ++m) {
        // Messages about another song are passed over. One with a target is for that window alone,
        // one without is for all of them.
        if (m->song != song::CurrentSong()) continue;
        if (m->target && m->target != c) continue;
        take_message(c, *m);
    }
    ScoreView& v = ScoreViewFor(c);
    if (!v.requests) return;
    // The request bits are left set on this path, so a later ScoreUpdate still finds them and does
    // the layout. Without a layout bit the update runs at once.
    if (v.requests & kLayoutBits) {
        // The layout waits for the paint; the lists that may name changed events go now.
        v.deferred = true;
        RebuildScoreDisplay(c);
        invalidate(c);
        return;
    }
    ScoreUpdate(c, false);
}

// Takes the pending requests, carries them out and returns the bits it handled, or 0 when there
// was nothing to do.
uint16_t ScoreUpdate(uint8_t* c, bool painting) {
    ScoreView& v = ScoreViewFor(c);
    uint16_t f = v.requests;
    // A suspended view keeps its requests untouched, and they accumulate until the suspend bit is
    // gone.
    if (f & rq::kSuspended) return 0;
    if (!f) return 0;
    ++v.updates;
    ScoreWindowData* w = ScoreWindowDataOf(c);
    if ((f & rq::kChooseSequences) && w) w->update_flags |= scoreupdate::kRebuildPending;
    if (f & kLayoutBits) {
        RebuildScoreDisplay(c);
        ++v.relayouts;
        // A rebuilt display is a changed display, so the redraw bit joins both the test below and
        // the returned value.
        f |= rq::kRedrawContent;
    }
    if ((f & rq::kScroll) && v.scroll_pending) {
        // An estimated scroll stays pending for the paint to refine.
        if (IsPageView(c) || scroll_to(c, v, v.scroll_position)) v.scroll_pending = false;
    }
    // During a paint the window is already being drawn, and invalidating it there would call for
    // yet another paint.
    if (!painting && (f & (rq::kRedrawAll | rq::kRedrawContent | rq::kRedrawHeader))) invalidate(c);
    v.requests = 0;
    v.deferred = false;
    return f;
}

int ScrollToEvent(uint8_t* c, song::Addr event, int32_t sequence, const uint8_t* source) {
    song::SongArena* s = song::CurrentSong();
    // The last byte of the event's unit has to lie inside the arena before the event is read; an
    // address left over from changed data is turned away with 0.
    if (!c || !s || !event || !s->contains(event + song::ev::kUnit - 1)) return 0;
    if (!song::UnitSelected(event)) return 0;
    ScoreView& v = ScoreViewFor(c);
    v.scroll_event = event;
    v.scroll_sequence = sequence;
    // Events hold their sequence's positions; the map runs in the folder's.
    v.scroll_position = song::WordPosition(song::UnitWord(event));
    // The offset turns a position counted from bar 1 into one counted from the window's origin: an
    // event exactly at kBar1Position ends up at the origin itself.
    if (const ScoreWindowData* w = ScoreWindowDataOf(c)) v.scroll_position += w->origin - kBar1Position;
    v.scroll_from = source;
    v.scroll_pending = true;
    v.requests |= rq::kScroll;
    return 1;
}

void ScoreScrollAfterLayout(uint8_t* c) {
    ScoreView* v = ScoreViewOf(c);
    if (!v || !v->scroll_pending || IsPageView(c)) return;
    // Each estimate that is not final counts one refinement. The ninth in a row gives up, so a
    // position that never settles cannot keep the view scrolling; a final scroll resets the count
    // as well.
    if (scroll_to(c, *v, v->scroll_position) || ++v->scroll_refines > 8) {
        v->scroll_pending = false;
        v->scroll_refines = 0;
    }
}

// The page view answers 0 without looking at the subject, while the linear view needs a subject
// that resolves to a sequence. Content that is no score window counts as missing.
int ScoreSubjectMissing(const uint8_t* c) {
    if (!IsScoreWindowContent(c)) return 1;
    if (page_edit(c)) return 0;
    return song::SequencePointerOrNull(subject_of(c)) ? 0 : 1;
}

void TogglePageView(uint8_t* c) {
    set_view_flags(c, ScoreViewFlags(c) ^ vf::kPageEdit);
    // Print view exists only within page edit, as TogglePrintView also insists, so leaving page
    // edit clears it. Otherwise the flag would come back by itself the next time page edit is
    // turned on.
    if (!page_edit(c)) set_view_flags(c, ScoreViewFlags(c) & ~vf::kPrintView);
    request(c, rq::kChooseSequences | rq::kLayout);
    // No ScoreUpdate is called here. The message brings the window back through
    // ScoreWindowMessages, which sees the layout bits and defers to the paint.
    view::PostMsgToWindowValue(546, c, subject_of(c), rq::kRedrawContent);
    invalidate(c);
}

bool TogglePrintView(uint8_t* c) {
    if (!page_edit(c)) return false;
    set_view_flags(c, ScoreViewFlags(c) ^ vf::kPrintView);
    request(c, rq::kChooseSequences | rq::kLayout);
    ScoreUpdate(c, false);
    return true;
}

void ToggleScoreViewFlag(uint8_t* c, uint16_t flag) {
    const uint16_t now = ScoreViewFlags(c) ^ flag;
    set_view_flags(c, now);
    if (flag == vf::kDiatonicInsert) return; // only note entry reads it
    request(c, rq::kChooseSequences | rq::kLayout);
    ScoreUpdate(c, false);
}

PartBoxState& ScorePartBox(uint8_t* c) {
    PartBoxState& box = ScoreViewFor(c).part_box;
    const uint16_t f = ScoreViewFlags(c);
    // The view flags are the master and the box's two bits are copied from them on each call, its
    // other bits staying as they are. The hidden flag is inverted on the way, so code that needs
    // current bits should fetch the box through here.
    box.view_flags = uint16_t((box.view_flags & ~(kPaletteFixedOrderShown | kPaletteKeepOrder)) |
                              ((f & vf::kGroupsHidden) ? 0 : kPaletteFixedOrderShown) |
                              ((f & vf::kGroupsLocked) ? kPaletteKeepOrder : 0));
    return box;
}

void ShowAllGroups(uint8_t* c) {
    // Hiding sets one flag and leaves the lock alone; showing clears both. A hide followed by a
    // show therefore also ends a lock that was set before.
    const uint16_t f = ScoreViewFlags(c);
    // Showing every group again also lets their positions move.
    set_view_flags(c, (f & vf::kGroupsHidden) ? uint16_t(f & ~(vf::kGroupsHidden | vf::kGroupsLocked))
                                              : uint16_t(f | vf::kGroupsHidden));
    request(c, rq::kLayout);
    ScoreUpdate(c, false);
}

void SetColourView(uint8_t* c, int colour) {
    set_view_flags(c, uint16_t((ScoreViewFlags(c) & ~vf::kColourMask) | (colour & vf::kColourMask)));
    request(c, rq::kLayout);
    ScoreUpdate(c, false);
}

int ColourView(const uint8_t* c) {
    return ScoreViewFlags(c) & vf::kColourMask;
}

void ToggleInstrumentNames(uint8_t* c) {
    ScoreView& v = ScoreViewFor(c);
    const int16_t width = view::ContentI16(c, xmap::kColumnWidth);
    // The view engine keeps the column beside the body while its flag is on.
    const uint32_t flags = view::ContentU32(c, view::content::kFlags);
    if (width > 0) {
        // The width is saved before it is set to 0, so the next toggle restores what the user had.
        // The default serves only when no width has been remembered.
        v.names_width = width;
        view::SetContentU16(c, xmap::kColumnWidth, 0);
        view::SetContentU32(c, view::content::kFlags, flags & ~view::area::kListColumn);
    } else {
        view::SetContentU32(c, view::content::kFlags, flags | view::area::kListColumn);
        view::SetContentU16(c, xmap::kColumnWidth,
                            uint16_t(v.names_width > 0 ? v.names_width : kDefaultNamesWidth));
    }
    request(c, rq::kLayout);
    ScoreUpdate(c, false);
}

bool TogglePageRulers(uint8_t* c) {
    if (!page_edit(c)) return false;
    ToggleScoreTopRow(c);
    request(c, rq::kRedrawAll | rq::kRedrawContent);
    ScoreUpdate(c, false);
    return true;
}

int32_t AdjustHeadroom(uint8_t* c, int clicks, int32_t dy) {
    ScoreView& v = ScoreViewFor(c);
    const int32_t before = v.headroom;
    // A double click resets the headroom. Otherwise a quarter of the drag is added, rounded
    // towards zero: dy of 10 adds 2, dy of 3 adds nothing and so requests no redraw.
    if (clicks >= 2)
        v.headroom = 0;
    else
        v.headroom = std::clamp<int32_t>(v.headroom + dy / 4, 0, kMaxHeadroom);
    if (v.headroom != before) {
        request(c, rq::kRedrawContent);
        ScoreUpdate(c, false);
    }
    return v.headroom;
}

int ResetLineLayout(uint8_t* c) {
    if (!page_edit(c)) return 0;
    // The order matters: ask first, then secure the undo, then delete. Declining the alert or an
    // undo result of 1 returns with the layout events still in place.
    if (app::ShowAlert(1, kAlertResetLinebreaks) != 2) return 0;
    const int32_t seq = subject_of(c), set = layout_set(c);
    if (MakeScoreLayoutUndo(seq, set, kUndoResetLinebreaks) == 1) return 0;
    DeleteScoreLayoutEvents(seq, set, 0);
    // The message has no target, so every page view showing this sequence lays out again, not just
    // the window the command came from.
    view::PostMsgToWindow(552, nullptr, seq);
    app::MarkDocumentChanged();
    return 1;
}

int SplitScoreToChannels(uint8_t* c) {
    const std::vector<int32_t> seqs = shown_sequences(c);
    if (seqs.empty()) return 0;
    view::SetPendingUndoText(kUndoSplitToChannels);
    // One undo step covers all the sequences. If it cannot go ahead, nothing has been split yet.
    if (view::MakeUndoStep(view::kUndoSequence, seqs[0]) == 1) return 0;
    for (size_t k = 1; k < seqs.size(); ++k)
        view::AddSequenceToUndo(seqs[k]);
    // The low seven bits give a split note from 0 to 127; a stored byte of 188 yields 60.
    const int split = app::Preferences().bytes[scorepref::kAutoSplit] & 0x7F;
    int moved = 0;
    for (int32_t n : seqs) {
        const int r = SplitToChannels(n, split, false);
        // Negative results are kept out of the sum, so one failing sequence does not hide the
        // notes moved in another.
        if (r > 0) moved += r;
        view::PostMsgToWindow(564, nullptr, n);
    }
    if (moved) app::MarkDocumentChanged();
    return moved;
}

namespace {

// The mask drops the channel, so a note on any channel matches: 0x93 becomes 0x90.
bool selected_note(song::Addr e) {
    return (song::UnitStatus(e) & 0xF0) == 0x90 && song::UnitSelected(e);
}

bool any_selected_note(const std::vector<int32_t>& seqs) {
    for (int32_t n : seqs) {
        if (!song::SequencePointerOrNull(n)) continue;
        for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            if (selected_note(e)) return true;
    }
    return false;
}

} // namespace

int AttachSymbolToSelection(uint8_t* c, int symbol) {
    if (!song::CurrentSong() || symbol < 0) return 0;
    const std::vector<int32_t> seqs = shown_sequences(c);
    // Checking before the undo step keeps an empty selection from leaving an undo entry that does
    // nothing. It also guarantees that seqs[0] exists, since an empty list holds no selected note.
    if (!any_selected_note(seqs)) return 0;
    view::SetPendingUndoText(kUndoAttachSymbol);
    if (view::MakeUndoStep(view::kUndoSequence, seqs[0]) == 1) return 0;
    for (size_t k = 1; k < seqs.size(); ++k)
        view::AddSequenceToUndo(seqs[k]);
    int count = 0;
    song::SongModelState& model = song::SongModel();
    for (int32_t n : seqs) {
        if (!song::SequencePointerOrNull(n)) continue;
        bool changed = false;
        for (song::Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            if (!selected_note(e)) continue;
            // The insertion may move the song's data: the walk follows its own event.
            const uint32_t before = model.window_delta_total;
            // A result of 0 means the symbol was attached; other results leave the count and the
            // changed mark alone.
            if (ApplyScoreParameter(e, symbol, sp::kSymbol) == 0) {
                ++count;
                changed = true;
            }
            // The total's growth is how far the data moved. If it goes from 100 to 112, the
            // current event now lies 12 bytes further on, and NextEvent has to start from there.
            e += model.window_delta_total - before;
        }
        if (changed) view::PostMsgToWindow(564, nullptr, n);
    }
    if (count) app::MarkDocumentChanged();
    return count;
}

// Menu and key commands find their target here. The answer is null when the active window is not a
// score window, and they then do nothing.
uint8_t* ActiveScoreContent() {
    view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    return w && IsScoreWindowContent(w->content()) ? w->content() : nullptr;
}

namespace {

// The view menu's items and the key commands share these numbers.
enum ViewCommand : int {
    kPageEditCommand = 1,
    kPrintViewCommand,
    kExplodeFoldersCommand,
    kExplodePolyphonyCommand,
    kDiatonicCommand,
    kToolboxCommand,
    kNamesCommand,
    kRulersCommand,
    kAllGroupsCommand,
    kLockGroupsCommand,
    kResetLinesCommand,
    kSplitCommand,
    kColourCommand = 100, // + the colour view
};

// Menu values carry the command in the low byte and the question in these bits above it, so
// command numbers, colour views included, have to stay below 256.
constexpr int16_t kAskEnabled = 0x100, kAskChecked = 0x200;
constexpr int kCommandOpenTempoOperations = 500;

// These three act on the page layout only, so they are disabled in the linear view.
bool command_enabled(const uint8_t* c, int command) {
    if (command == kPrintViewCommand || command == kRulersCommand || command == kResetLinesCommand)
        return page_edit(c);
    return true;
}

bool command_checked(const uint8_t* c, int command) {
    const uint16_t f = ScoreViewFlags(c);
    const ScoreView* v = ScoreViewOf(c);
    // The flag tests yield a bool, so a flag in any bit position comes out as plain true before
    // view_menu widens the answer.
    switch (command) {
    case kPageEditCommand:
        return f & vf::kPageEdit;
    case kPrintViewCommand:
        return f & vf::kPrintView;
    case kExplodeFoldersCommand:
        return f & vf::kExplodeFolders;
    case kExplodePolyphonyCommand:
        return f & vf::kExplodePolyphony;
    case kDiatonicCommand:
        return f & vf::kDiatonicInsert;
    case kToolboxCommand:
        return PositionMap().toolbox_shown;
    case kNamesCommand:
        return view::ContentI16(c, xmap::kColumnWidth) > 0;
    case kRulersCommand:
        return v && v->top_row_shown;
    case kAllGroupsCommand:
        return !(f & vf::kGroupsHidden);
    case kLockGroupsCommand:
        return f & vf::kGroupsLocked;
    default:
        return command >= kColourCommand && ColourView(c) == command - kColourCommand;
    }
}

int run_command(uint8_t* c, int command) {
    switch (command) {
    case kPageEditCommand:
        TogglePageView(c);
        return 1;
    case kPrintViewCommand:
        return TogglePrintView(c) ? 1 : 0;
    case kExplodeFoldersCommand:
        ToggleScoreViewFlag(c, vf::kExplodeFolders);
        return 1;
    case kExplodePolyphonyCommand:
        ToggleScoreViewFlag(c, vf::kExplodePolyphony);
        return 1;
    case kDiatonicCommand:
        ToggleScoreViewFlag(c, vf::kDiatonicInsert);
        return 1;
    case kToolboxCommand:
        PositionMap().toolbox_shown = !PositionMap().toolbox_shown;
        // The hook is optional; when set, it runs after the new state is stored.
        if (PositionMap().toolbox_changed) PositionMap().toolbox_changed();
        invalidate(c);
        return 1;
    case kNamesCommand:
        ToggleInstrumentNames(c);
        return 1;
    case kRulersCommand:
        return TogglePageRulers(c) ? 1 : 0;
    case kAllGroupsCommand:
        ShowAllGroups(c);
        return 1;
    case kLockGroupsCommand:
        ToggleScoreViewFlag(c, vf::kGroupsLocked);
        return 1;
    case kResetLinesCommand:
        return ResetLineLayout(c);
    case kSplitCommand:
        SplitScoreToChannels(c);
        return 1;
    default:
        if (command >= kColourCommand) {
            SetColourView(c, command - kColourCommand);
            return 1;
        }
        return 0;
    }
}

int16_t view_menu(int16_t a) {
    uint8_t* c = ActiveScoreContent();
    const int command = a & 0xFF;
    // A question is answered without running anything: 0x101 asks whether page edit is enabled,
    // 0x201 whether it is checked, and plain 1 toggles it. If both bits are set, the enabled
    // question wins.
    if (a & (kAskEnabled | kAskChecked)) {
        if (!c) return 0;
        if (a & kAskEnabled) return command_enabled(c, command);
        return command_checked(c, command);
    }
    if (!c || !command_enabled(c, command)) return 0;
    return int16_t(run_command(c, command));
}

int key_command(int command) {
    uint8_t* c = ActiveScoreContent();
    // A key arrives without the menu's enabled question, so the same test is made here.
    return c && command_enabled(c, command) ? run_command(c, command) : 0;
}

int open_tempo_operations(int) {
    if (!song::CurrentSong()) return 0;
    OpenTempoOperations(-1);
    return 1;
}

int16_t tempo_operations_menu(int16_t a) {
    if (a & kAskEnabled) return song::CurrentSong() != nullptr;
    return int16_t(open_tempo_operations(0));
}

// "Score Preferences": the Preferences window at its Score page.
int score_preferences_key(int) {
    view::OpenPreferencesAtPage(view::kPrefsScorePage);
    return 1;
}

int attach_key(int symbol) {
    uint8_t* c = ActiveScoreContent();
    if (!c) return 0;
    AttachSymbolToSelection(c, symbol);
    // The answer is 1 whenever a score window is active, even if no selected note took the symbol.
    return 1;
}

// The part box's keys: 0 the whole note, 1..5 the half to the thirty-second (again for the
// triplet and dotted values); 10..13 the next and previous item and group.
int partbox_key(int key) {
    uint8_t* c = ActiveScoreContent();
    if (!c) return 0;
    PartBoxState& box = ScorePartBox(c);
    if (key == 0)
        SelectPaletteItem(box, 0, 0);
    else if (key <= 5)
        PaletteNoteKey(box, key);
    else
        PaletteStepKey(box, key - 10);
    return 1;
}

constexpr uint16_t kAsks = app::kMenuAsksEnabled | app::kMenuAsksChecked;

} // namespace

// The last field of each view item joins the question bits with the command number view_menu takes
// apart again. Split To Channels asks only whether it is enabled, as it has no state to tick.
app::MenuItem g_score_view_command_items[] = {
    app::MenuSeparator(),
    {app::kMenuCommand, view_menu, nullptr, "  &Page Edit", uint16_t(kAsks | kPageEditCommand)},
    {app::kMenuCommand, view_menu, nullptr, " Print &View", uint16_t(kAsks | kPrintViewCommand)},
    {app::kMenuCommand, view_menu, nullptr, " Explode &Folders", uint16_t(kAsks | kExplodeFoldersCommand)},
    {app::kMenuCommand, view_menu, nullptr, " Explode Pol&yphony",
     uint16_t(kAsks | kExplodePolyphonyCommand)},
    {app::kMenuCommand, view_menu, nullptr, " &Diatonic Insert", uint16_t(kAsks | kDiatonicCommand)},
    {app::kMenuCommand, view_menu, nullptr, "  &Toolbox", uint16_t(kAsks | kToolboxCommand)},
    {app::kMenuCommand, view_menu, nullptr, " &Instrument Names", uint16_t(kAsks | kNamesCommand)},
    {app::kMenuCommand, view_menu, nullptr, " Page &Rulers", uint16_t(kAsks | kRulersCommand)},
    app::MenuSeparator(),
    {app::kMenuCommand, view_menu, nullptr, " Show All Groups", uint16_t(kAsks | kAllGroupsCommand)},
    {app::kMenuCommand, view_menu, nullptr, " Lock Group Positions", uint16_t(kAsks | kLockGroupsCommand)},
    app::MenuSeparator(),
    {app::kMenuCommand, view_menu, nullptr, " Normal",
     uint16_t(kAsks | (kColourCommand + colourview::kIndividual))},
    {app::kMenuCommand, view_menu, nullptr, " Show Pitch",
     uint16_t(kAsks | (kColourCommand + colourview::kPitch))},
    {app::kMenuCommand, view_menu, nullptr, " Show Velocity",
     uint16_t(kAsks | (kColourCommand + colourview::kVelocity))},
    {app::kMenuCommand, view_menu, nullptr, " Show Voice Assignment",
     uint16_t(kAsks | (kColourCommand + colourview::kVoices))},
    {app::kMenuCommand, view_menu, nullptr, " Force Black&&White",
     uint16_t(kAsks | (kColourCommand + colourview::kBlackAndWhite))},
    app::MenuSeparator(),
    {app::kMenuCommand, view_menu, nullptr, " Reset &Line Layout", uint16_t(kAsks | kResetLinesCommand)},
    {app::kMenuCommand, view_menu, nullptr, "Split To Channels",
     uint16_t(app::kMenuAsksEnabled | kSplitCommand)},
    app::MenuSeparator(),
    {app::kMenuCommand, tempo_operations_menu, nullptr, " Tempo Operations...", app::kMenuAsksEnabled},
    app::MenuEnd()};

void InstallScoreWindowCommands() {
    struct Key {
        int number, command;
    };
    // Pairs each key command number with a ViewCommand, which key_command receives as its
    // argument. Print view, diatonic insert, the toolbox and the two group commands get no number
    // here.
    static const Key kKeys[] = {{202, kPageEditCommand},
                                {200, kExplodeFoldersCommand},
                                {201, kExplodePolyphonyCommand},
                                {208, kNamesCommand},
                                {209, kRulersCommand},
                                {259, kColourCommand + colourview::kIndividual},
                                {260, kColourCommand + colourview::kPitch},
                                {261, kColourCommand + colourview::kVelocity},
                                {269, kColourCommand + colourview::kVoices},
                                {205, kColourCommand + colourview::kBlackAndWhite},
                                {244, kResetLinesCommand},
                                {257, kSplitCommand}};
    for (const Key& k : kKeys)
        view::SetCommandHandler(k.number, key_command, uint16_t(k.command));
    // Fermata up and down, staccato, staccatissimo, accents, tenuto, bowings, flageolet,
    // pizzicato, the hands, soft, heavy, then the six jazz symbols.
    static const int kSymbols[] = {0, 19, 3, 4, 5, 7, 24, 9, 6, 11, 12, 13, 14, 15};
    // The loop bound has to match the length of kSymbols. The numbers run from 274 to 287,
    // directly after the part box keys.
    for (int k = 0; k < 14; ++k)
        view::SetCommandHandler(274 + k, attach_key, uint16_t(kSymbols[k]));
    view::SetCommandHandler(292, attach_key, 16);
    view::SetCommandHandler(293, attach_key, 17);
    for (int k = 0; k < 6; ++k)
        view::SetCommandHandler(800 + k, attach_key, uint16_t(25 + k));
    view::SetCommandHandler(kCommandOpenTempoOperations, open_tempo_operations, 0);
    view::SetCommandHandler(256, score_preferences_key, 0);
    // "·Partbox: 1/1 Note" .. "·Partbox: 1/32 Note", then the next and previous symbol and group.
    for (int k = 0; k <= 5; ++k)
        view::SetCommandHandler(263 + k, partbox_key, uint16_t(k));
    for (int k = 0; k < 4; ++k)
        view::SetCommandHandler(270 + k, partbox_key, uint16_t(10 + k));
}

} // namespace mizar::score
