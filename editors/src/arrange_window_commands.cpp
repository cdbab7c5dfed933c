// The arrange's menus, its key commands and its view toggles.
#include "app/menu_items.h"
#include "app/platform/alert.h"
#include "app/platform/main_loop_state.h"
#include "app/platform/vs_hooks.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/files/audio_quantize.h"
#include "audio/files/audio_window_commands.h"
#include "audio/files/playlists.h"
#include "audio/files/region_events.h"
#include "audio/files/view_options.h"
#include "audio/files/windows/strip_silence_window.h"
#include "editors/arrange_edits.h"
#include "editors/arrange_hyper_draw.h"
#include "editors/arrange_vs.h"
#include "editors/arrange_window.h"
#include "editors/copy_midi_events.h"
#include "editors/crossfade_window.h"
#include "editors/editor_edit_menu.h"
#include "editors/editor_shared_commands.h"
#include "editors/environment_window.h"
#include "editors/folder_tracks.h"
#include "editors/groove_window.h"
#include "editors/parameter_box.h"
#include "editors/parameter_fields.h"
#include "editors/place_audio.h"
#include "editors/reclock_window.h"
#include "editors/sample_editor_launch.h"
#include "editors/smpte_lock.h"
#include "editors/tempo_interpreter_window.h"
#include "editors/tool_box.h"
#include "editors/track_list.h"
#include "editors/track_protection.h"
#include "editors/transform_window.h"
#include "environment/env_objects.h"
#include "hardware/vs/vs_transmit.h"
#include "midiengine/engine_notices.h"
#include "midifunctions/librarian_link.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "score/layout/xmap.h"
#include "song/arena.h"
#include "song/demix.h"
#include "song/events.h"
#include "song/folder_ops.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/command_run.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/trash_commands.h"
#include "viewengine/undo.h"

namespace mizar::editors {
namespace {

// Builds the arrange window's menu bar, supplies the handlers behind its items and keys, and flips
// the view bits kept in the window's content bytes. The handlers share one calling form: the low
// byte picks a variant, 0x100 asks whether the command is available, 0x200 asks whether it is
// ticked, and with neither bit set the command runs. Edits of a folder go through on_arrange or
// on_selection, which call a small wrapper and then redraw. The menu tables and kOwnCommands name
// the same wrappers, so an item and its key reach the same edit. InstallArrangeCommands has to run
// before the keys reach these handlers.
constexpr int kAskEnabled = 0x100, kAskChecked = 0x200;

// Notes the draw mode in the shared window stats, then invalidates the window without naming a
// rectangle. When the content has no editor window, no record or no window handle, the mode is
// still noted and nothing is invalidated.
void redraw(uint8_t* c, int mode) {
    ArrangeWindowStats().last_draw_mode = mode;
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

// A toggle of one bit of a content byte: asked with 0x200 it answers the bit.
int toggle_bit(int argument, size_t field, uint8_t bit, int draw_mode) {
    uint8_t* c = CommandArrangeContent();
    // With no arrange to act on, both questions and the command itself answer 0.
    if (!c) return 0;
    // The tick is tested before availability, so an argument carrying both ask bits (0x300) gets
    // the state of the bit. Both questions return before the flip, so asking leaves the content
    // unchanged.
    if (argument & kAskChecked) return (c[field] & bit) ? 1 : 0;
    if (argument & kAskEnabled) return 1;
    // Only the given bit changes. With a bit of 0x08, a byte of 0x0C becomes 0x04, and the next
    // call brings back 0x0C.
    c[field] ^= bit;
    redraw(c, draw_mode);
    return 1;
}

// Commands that come later: listed in the menus and key commands, grey until then.
int later_command(int) {
    // Answering 0 to the availability question is what greys the command, and running it has no
    // effect. InstallArrangeCommands gives this handler to the arrange commands that have none.
    return 0;
}

// Narrows an int handler to the 16-bit form the menu tables take. The argument passes unchanged,
// ask bits included, so the wrapped toggle answers the questions itself.
int16_t menu(int (*f)(int), int16_t argument) {
    return int16_t(f(argument));
}

// Defines one menu handler per toggle, because the menu items hold a plain function and the
// toggles take and return int.
#define MENU_HANDLER(name, call)                                                                             \
    int16_t name(int16_t a) {                                                                                \
        return menu(call, a);                                                                                \
    }

MENU_HANDLER(m_delay, ToggleDelayInMs)
MENU_HANDLER(m_grid, ToggleGrid)
MENU_HANDLER(m_plain, TogglePlainBackground)
MENU_HANDLER(m_content, ToggleObjectContent)
MENU_HANDLER(m_numbers, ToggleTrackNumbers)
MENU_HANDLER(m_smpte, ToggleSmpteRuler)
MENU_HANDLER(m_scroll, ToggleScrollInPlay)
MENU_HANDLER(m_column, ToggleTrackListColumn)

// "  Toolbox": one switch for every arrange, as the score's tool box keeps it.
int16_t m_toolbox(int16_t a) {
    // Availability is answered here without looking for an arrange. The tick question and the
    // command itself both go on to the score's switch, which receives the 0x200 bit with the
    // argument.
    if (a & kAskEnabled) return 1;
    return int16_t(score::ToggleToolbox(uint16_t(a)));
}

// Passes the argument whole, so TrackZoomCommand sees the ask bits as well as the zoom variant, 0
// to 5 in the key table.
int zoom_command(int a) {
    return TrackZoomCommand(CommandArrangeContent(), a);
}
int view_automation(int a) {
    return ToggleAutomationView(CommandArrangeContent(), a);
}
int take_parameters(int a) {
    // A handler with no tick of its own: 0x100 gives 1, 0x200 alone gives 0, and both return
    // before the selection is touched. Availability does not depend on an arrange being there.
    if (a & 0x300) return (a & kAskEnabled) ? 1 : 0;
    return TakeParametersOfSelection(CommandArrangeContent());
}
int neighbour_object(int a) {
    if (a & 0x300) return (a & kAskEnabled) ? 1 : 0;
    // Bit 0 is the direction, so commands 82 and 83 share this handler with parameters 0 and 1.
    return SelectNeighbourObject(CommandArrangeContent(), a & 1);
}
int16_t m_view_automation(int16_t a) {
    return int16_t(view_automation(a));
}
int16_t m_auto_zoom(int16_t a) {
    // Keeps the two ask bits and puts in variant 5 whatever the item carried, so a tick question
    // of 0x205 stays 0x205. Key command 598 uses the same variant.
    return int16_t(zoom_command((a & 0x300) | 5));
}
// Bit 0 picks the action: 0 starts editing the name of the current track, 1 deletes that name. The
// folder is the one the arrange shows, while the track number comes from the song header.
int create_track_name(int a) {
    uint8_t* c = CommandArrangeContent();
    if (!c || (a & kAskChecked)) return 0;
    if (a & kAskEnabled) return 1;
    const int32_t folder = ArrangeFolder(c);
    const int track = int16_t(song::HeaderU16(song::CurrentSong(), song::hdr::kCurrentTrack));
    if (a & 1) return DeleteTrackName(folder, track) ? 1 : 0;
    return BeginTrackNameEdit(c, folder, track) ? 1 : 0;
}
int16_t m_track_name(int16_t a) {
    return int16_t(create_track_name(a));
}
// Gives the object number stored in the track's record, or -1 when the folder has no such track.
// The stored word is read unsigned, so a real number cannot be mistaken for the -1.
int32_t current_track_object(int32_t folder, int track) {
    const song::Addr r = song::FolderTrackRecordOf(folder, track);
    return r ? int32_t(platform::le16(song::CurrentSong()->ptr(r + song::trk::kObject))) : -1;
}
// " Create New Instrument": a new Instrument object plays on the current track of the folder.
int create_new_instrument(int a) {
    uint8_t* c = CommandArrangeContent();
    if (!c || (a & kAskChecked)) return 0;
    if (a & kAskEnabled) return 1;
    song::SongArena* s = song::CurrentSong();
    const int32_t folder = ArrangeFolder(c);
    const int track = int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack));
    // The current track in the header counts within the current folder, so it means nothing for an
    // arrange that shows another one. Tracks run from 1 to the folder's count: in a folder of 8,
    // both 0 and 9 lead to the alert, and no object is created.
    if (folder != int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder)) || track < 1 ||
        track > song::GetFolderTrackCount(folder)) {
        app::ShowAlert(1, "[1][No track selected in|current folder][OK]");
        return 0;
    }
    const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
    // A zero slot means that no object was created, so the track keeps the object it had.
    if (!slot) return 0;
    // EnvCreateObject answers a place in the song arena, while the calls below want the object's
    // number, which is its distance from the start of the environment table.
    const int32_t object = int32_t(slot - song::TableStart(song::CurrentSong(), song::kTableEnvironment));
    environment::EnvMoveToFreePlace(object); // not on the type's one default spot
    EnvGiveNewObjectPort(object);
    // The track is assigned last, when the object has its place and its port, and the message goes
    // out after that, so its receivers find the finished assignment.
    midi::SetTrackObject(track, folder, object, 0);
    view::PostSongMsg(69); // the tracks changed
    return 1;
}
int16_t m_new_instrument(int16_t a) {
    return int16_t(create_new_instrument(a));
}
// " Open PatchHaven for Instrument": the linked librarian comes forward for the track's instrument.
int open_librarian_for_instrument(int a) {
    uint8_t* c = CommandArrangeContent();
    if (!c || (a & kAskChecked)) return 0;
    if (a & kAskEnabled) return 1;
    const int32_t folder = ArrangeFolder(c);
    const int track = int16_t(song::HeaderU16(song::CurrentSong(), song::hdr::kCurrentTrack));
    // A track without a record hands -1 to the link instead of an object number. The answer is
    // reduced to 0 or 1.
    return midifunctions::LinkShowInstrument(current_track_object(folder, track)) != 0;
}
int16_t m_open_librarian(int16_t a) {
    return int16_t(open_librarian_for_instrument(a));
}
int neighbour_track(int a) {
    if (a & 0x300) return (a & kAskEnabled) ? 1 : 0;
    // Bit 0 gives the direction, as in neighbour_object: command 80 passes 0 and command 81 passes
    // 1.
    return SelectNeighbourTrack(CommandArrangeContent(), a & 1);
}
int deselect_others(int a) {
    if (a & 0x300) return (a & kAskEnabled) ? 1 : 0;
    return DeselectOtherTracks(CommandArrangeContent());
}
// One handler serves two commands, told apart by the low byte. Only the ask bits are passed on,
// because the toggles have no variants: 0x201 becomes a tick question of 0x200 to the object
// content toggle.
int view_toggle_command(int a) {
    // 120 "Delay in ms" and 565 "Object Content" share the toggles of the View menu.
    return (a & 0xFF) == 1 ? ToggleObjectContent(a & 0x300) : ToggleDelayInMs(a & 0x300);
}

// The edits of the Functions menu on the command arrange's folder; asked with 0x100 they answer
// whether an arrange is there to take them.
template <int (*Fn)(uint8_t*, int)> int16_t on_arrange(int16_t a) {
    uint8_t* c = CommandArrangeContent();
    // These edits have no tick, so 0x200 gets 0 even when 0x100 is set with it.
    if (a & kAskChecked) return 0;
    if (a & kAskEnabled) return c ? 1 : 0;
    if (!c) return 0;
    // Only the low byte reaches the edit, so a wrapper compares its parameter with small numbers
    // and has no ask bits to mask. A new variant number must therefore fit in 0 to 255.
    const int r = Fn(c, a & 0xFF);
    // The redraw happens whatever the edit answered, so an edit that reports 0 still refreshes the
    // window.
    redraw(c, 7);
    return int16_t(r);
}
// As on_arrange, but grey unless the folder passes `Enabled` (a selected object, a selected alias).
template <int (*Fn)(uint8_t*, int), bool (*Enabled)(int32_t)> int16_t on_selection(int16_t a) {
    uint8_t* c = CommandArrangeContent();
    if (a & kAskChecked) return 0;
    // The arrange is tested first because ArrangeFolder needs its content. The selection test
    // belongs to this question alone: running the command goes straight to on_arrange without
    // asking `Enabled` again.
    if (a & kAskEnabled) return c && Enabled(ArrangeFolder(c)) ? 1 : 0;
    return on_arrange<Fn>(a);
}
// Stands in for a selection test where none is wanted: the orphan alias items are available as
// soon as a song is open, whatever is selected. The folder is ignored.
bool any_song(int32_t) {
    return song::CurrentSong() != nullptr;
}
// Parameter 1 is the variant that copies a folder instead of aliasing it, and 0 is the plain
// alias.
int make_alias(uint8_t* c, int p) {
    return MakeAliasCommand(ArrangeFolder(c), p == 1);
}
int reassign_alias(uint8_t* c, int) {
    return ReassignAliasCommand(ArrangeFolder(c));
}
int alias_to_copy(uint8_t* c, int) {
    return TurnAliasToRealCopyCommand(ArrangeFolder(c));
}
int alias_original(uint8_t* c, int) {
    return FindAliasOriginalCommand(ArrangeFolder(c));
}
// Passes the variant through: 0 selects the aliases of the object, 1 selects the orphan aliases
// and 2 deletes the orphans.
int alias_selection(uint8_t* c, int p) {
    return AliasSelectionCommand(ArrangeFolder(c), p);
}
// A result of 0 counts as done and only a negative one as failed. The variants are 0 to remove
// overlaps, 2 to tie by length, 3 to tie by position and 4 to replace overlapped objects.
int overlap_tie(uint8_t* c, int p) {
    return OverlapTieCommand(ArrangeFolder(c), p) >= 0;
}
// Here 0 counts as nothing done, unlike in overlap_tie, where 0 is still a success.
int tie_within_locators(uint8_t* c, int) {
    return TieSequencesWithinLocators(ArrangeFolder(c)) > 0;
}
int erase_duplicates(uint8_t* c, int) {
    return EraseDuplicateEvents(ArrangeFolder(c)) >= 0;
}
// Low byte 1 is paste and 0 is copy, and the availability question passes the same choice on, so
// the two items can be grey independently. It is not run through on_arrange, so no redraw is
// requested here.
int16_t signature_clipboard(int16_t a) {
    if (a & kAskChecked) return 0;
    if (a & kAskEnabled) return CommandArrangeContent() && SignatureKeyClipboardEnabled((a & 0xFF) == 1);
    return SignatureKeyClipboardCommand((a & 0xFF) == 1) ? 1 : 0;
}
// Parameter 1 creates the track with the next instrument. Only a result above 0 is reported as
// success.
int create_track(uint8_t* c, int p) {
    return CreateTrackCommand(c, p == 1) > 0;
}
int create_overlapped(uint8_t* c, int) {
    return CreateTracksForOverlappedObjects(ArrangeFolder(c), false);
}
int create_selected(uint8_t* c, int) {
    return MoveSelectedObjectsToNewTracks(ArrangeFolder(c));
}
int delete_track(uint8_t* c, int) {
    return DeleteTrackCommand(c) ? 1 : 0;
}
int delete_unused(uint8_t* c, int) {
    // The undo text is set first so that it is there when the step is made. If MakeUndoStep
    // answers 1, the command ends before a track is deleted.
    view::SetPendingUndoText("Delete unused");
    if (view::MakeUndoStep(view::kUndoSequence, ArrangeFolder(c)) == 1) return 0;
    return DeleteUnusedTracks(ArrangeFolder(c), 3);
}
int delete_redundant(uint8_t* c, int) {
    return DeleteRedundantAudioTracks(ArrangeFolder(c));
}
// The parameter is the sort key, 0 to 4 in the order of the Sort Tracks menu. The message for this
// folder is posted even when the sort reports no moves.
int sort_tracks(uint8_t* c, int p) {
    const int moves = SortFolderTracks(ArrangeFolder(c), p);
    view::PostMsgToWindow(69, nullptr, ArrangeFolder(c));
    return moves;
}
int to_current_track(uint8_t* c, int) {
    return MoveSelectionToCurrentTrack(ArrangeFolder(c));
}
int split_locators(uint8_t* c, int p) {
    // Parameter 0 splits at the locators, and other values divide at the song position. The menu
    // item for the latter carries 2.
    if (p == 0) return SplitObjectsByLocators(ArrangeFolder(c));
    return DivideObjectsAt(ArrangeFolder(c),
                           int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongPosition)));
}
int erase_unselected(uint8_t* c, int) {
    return EraseUnselectedWithinSelection(c) > 0;
}
int merge_objects(uint8_t* c, int) {
    return MergeSelectedObjects(ArrangeFolder(c));
}
int snip(uint8_t* c, int) {
    return SnipCommand(ArrangeFolder(c)) ? 1 : 0;
}
int insert_time(uint8_t* c, int) {
    return InsertTimeCommand(ArrangeFolder(c)) ? 1 : 0;
}
int splice(uint8_t* c, int) {
    return SpliceCommand(ArrangeFolder(c)) ? 1 : 0;
}
// The choice between channel and pitch is left in the shared demix state, where
// DemixSelectedLaunches finds it, since the call itself passes only the folder. It must be set
// before that call, and it stays set if the undo step ends the command early.
int demix(uint8_t* c, int p) {
    song::Demix().by_pitch = p == 1;
    view::SetPendingUndoText("Demix");
    if (view::MakeUndoStep(view::kUndoSequenceDeep, ArrangeFolder(c)) == 1) return 0;
    song::DemixSelectedLaunches(ArrangeFolder(c));
    view::PostMsgToWindow(564, nullptr, ArrangeFolder(c));
    return 1;
}
// The content is not used, but going through on_arrange still means that an arrange must be there.
// Parameter 1 belongs to Open Trash and 0 to Empty Trash.
int trash(uint8_t*, int p) {
    view::EmptyTrashCommand(p == 1, true);
    return 1;
}
// Parameter 1 erases outside the locators, 0 inside them.
int erase_locators(uint8_t* c, int p) {
    return EraseEventsByLocators(ArrangeFolder(c), p == 1);
}
int erase_borders(uint8_t* c, int) {
    return EraseOutsideObjectBorders(ArrangeFolder(c)) > 0;
}
int pack_folder(uint8_t* c, int) {
    return PackSelectedObjects(ArrangeFolder(c)) >= 0;
}
// Parameter 1 unpacks onto existing tracks, 0 creates new ones.
int unpack_folder(uint8_t* c, int p) {
    return UnpackFolders(ArrangeFolder(c), p == 1);
}
// Parameter 1 makes aliases of the loops, 0 makes real copies.
int loops_to_copies(uint8_t* c, int p) {
    return TurnLoopsToCopies(ArrangeFolder(c), p == 1);
}
int normalize(uint8_t* c, int p) {
    // The item's parameter: 0 all, 6 without channel, 2 without channel and delay, 1 quantize.
    const uint32_t mask = p == 6   ? kNormalizeWithoutChannel
                          : p == 2 ? kNormalizeWithoutChannelDelay
                          : p == 1 ? kFixQuantize
                                   : kNormalizeAll;
    // Zero or more counts as success, so a run that had nothing to change is not reported as a
    // failure.
    return NormalizeSequenceParameters(ArrangeFolder(c), mask) >= 0;
}
// Three parameters arrive here: 0x80 from the menu, 0 from command 104 and 1 from command 124. A
// modifier held while pressing 104 does not change its meaning, because the modifier state is read
// only for 0x80. That value fits the low byte, so it survives the mask in on_arrange.
int optimal_sizes(uint8_t* c, int p) {
    // The menu entry takes the denominator while a modifier key is held; the key commands say.
    const bool by_denominator = p == 1 || (p == 0x80 && app::MainLoop().modifierState != 0);
    return SetOptimalObjectSizes(ArrangeFolder(c), by_denominator);
}
// Passes the whole argument on, so the tick shown by the menu comes from the audio option and does
// not depend on an arrange.
int16_t zero_crossings(int16_t a) {
    return int16_t(audio::files::AudioZeroCrossingOption(a));
}
int tracknames(uint8_t* c, int) {
    return TracknamesToObjects(ArrangeFolder(c));
}
int merge_per_track(uint8_t* c, int) {
    return MergeObjectsPerTrack(ArrangeFolder(c));
}
int locators_by_objects(uint8_t* c, int p) {
    return SetLocatorsByObjects(ArrangeFolder(c), p == 1);
}
// 126 Make Groove Template, 127 Remove Groove Template from List: the groove-template mark of
// every sequence launched in the folder; the first audio region launch met becomes the source of
// an audio groove template.
constexpr uint16_t kGrooveTemplateMark = 0x0004;
struct GrooveMarkWalk {
    // True while the walk sets the mark, false while it clears it.
    bool set = false;
    // Zero means that no region launch has been met yet, which is how the walk keeps the first one
    // and ignores later ones.
    song::Addr region_launch = 0;
    int32_t region_folder = -1;
};
// The walk's callback receives just an event and a folder, so its settings and findings live in
// this one static instance. Two walks cannot overlap, and MakeGrooveTemplate resets it before each
// one.
GrooveMarkWalk& groove_mark_walk() {
    static GrooveMarkWalk w;
    return w;
}
void groove_mark(song::Addr e, int32_t folder) {
    GrooveMarkWalk& w = groove_mark_walk();
    song::SongArena* s = song::CurrentSong();
    const uint8_t status = song::UnitStatus(e);
    if (status == song::ev::kStatusLaunch) {
        // The launch event holds the number of its sequence in the two bytes at offset 12. A
        // launch whose number leads to no sequence is skipped.
        const song::Addr h = song::SequenceByNumber(int16_t(platform::le16(s->ptr(e + 12))));
        if (!h) return;
        const uint16_t flags = platform::le16(s->ptr(h + song::seq::kFlags));
        // Only the mark bit changes. Flags of 0x0005 stay 0x0005 when marking and become 0x0001
        // when clearing. A sequence launched several times is written several times with the same
        // result.
        song::WriteU16(s, h + song::seq::kFlags,
                       w.set ? uint16_t(flags | kGrooveTemplateMark)
                             : uint16_t(flags & ~kGrooveTemplateMark));
    } else if (status == song::ev::kStatusRegionLaunch && !w.region_launch) {
        // The folder is kept with the launch because the sequence offset is later taken from the
        // folder in which it was found, which need not be the one where the walk began.
        w.region_launch = e;
        w.region_folder = folder;
    }
}
int groove_template(int a) {
    if (a & kAskChecked) return 0;
    // Availability asks for an open song alone, while running the command also needs an arrange to
    // supply the folder.
    if (a & kAskEnabled) return song::CurrentSong() ? 1 : 0;
    uint8_t* c = CommandArrangeContent();
    if (!c) return 0;
    const int r = MakeGrooveTemplate(ArrangeFolder(c), (a & 0xFF) == 1);
    redraw(c, 7);
    return r;
}
int groove_window(int a) {
    if (a & kAskChecked) return 0;
    // The question is passed on as a bare 0x100, without the low byte. An actual opening gets the
    // low byte alone.
    if (a & kAskEnabled) return OpenGrooveWindow(0x100);
    return OpenGrooveWindow(a & 0xFF);
}
int reclock_window(int a) {
    if (a & kAskChecked) return 0;
    if (a & kAskEnabled) return OpenReclockWindow(0x100);
    return OpenReclockWindow(a & 0xFF);
}
int crossfade_window(int a) {
    if (a & kAskChecked) return 0;
    // The ask bit and the low byte travel in one call, so OpenCrossfadeWindow answers the
    // availability question and also does the opening.
    return OpenCrossfadeWindow(a & (kAskEnabled | 0xFF));
}
int16_t crossfade_menu(int16_t a) {
    return int16_t(crossfade_window(a));
}
int tempo_interpreter_window(int a) {
    if (a & kAskChecked) return 0;
    return OpenTempoInterpreter(a & (kAskEnabled | 0xFF));
}
// The window type under which InstallArrangeCommands registers the opener of the transform window.
constexpr int kTransformWindowType = 6;
int transform_window(int a) {
    if (a & kAskChecked) return 0;
    if (a & kAskEnabled) return OpenTransformWindow(0x100);
    return OpenTransformWindow(a & 0xFF);
}
// The parameter is passed unchanged: the menu sends 0 to unlock and 2 to lock.
int smpte_lock(uint8_t* c, int p) {
    return SmpteLockCommand(ArrangeFolder(c), p, false) ? 1 : 0;
}
int snap_objects(uint8_t* c, int) {
    return SnapSelectedObjects(ArrangeFolder(c));
}
int individual_regions(uint8_t* c, int) {
    return ConvertRegionsToIndividual(ArrangeFolder(c));
}
int convert_regions(uint8_t* c, int) {
    return ConvertRegionsToAudioFiles(ArrangeFolder(c));
}
int import_audio(uint8_t* c, int) {
    return ImportAudioFile(c);
}
int16_t copy_rex_loop(int16_t a) {
    if (a & kAskChecked) return 0;
    // Both an arrange and something to copy are needed for the item to be available. Running it
    // does not repeat these tests.
    if (a & kAskEnabled) return CommandArrangeContent() && CopyReCycleLoopEnabled() ? 1 : 0;
    return int16_t(CopyReCycleLoop(CommandArrangeContent()));
}
int16_t copy_events_item(int16_t a) {
    return int16_t(CopyMidiEventsCommand(a));
}
int16_t repeat_objects_item(int16_t a) {
    return int16_t(RepeatObjectsCommand(a));
}
int16_t paste_rex_loop(int16_t a) {
    if (a & kAskChecked) return 0;
    // Pasting depends on what the clipboard holds, whereas copying asks CopyReCycleLoopEnabled
    // instead.
    if (a & kAskEnabled) return CommandArrangeContent() && ReCycleLoopInClipboard() ? 1 : 0;
    return int16_t(PasteReCycleLoop(CommandArrangeContent()));
}
int instrument_colours(uint8_t* c, int) {
    InstrumentColoursToObjects(c);
    return 1;
}
int mute_command(int a) {
    if (a & kAskChecked) return 0;
    // The 0x100 bit goes along with the variant, 0 to 2 in the key table, so MuteTrackCommand
    // answers for availability.
    return MuteTrackCommand(a);
}
int record_command(int a) {
    if (a & 0x300) return (a & kAskEnabled) ? 1 : 0;
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    // Folder and track both come from the song header, so the command follows the current track
    // even when the arrange shows another folder.
    const int32_t folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
    const int track = int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack));
    return ToggleTrackRecord(folder, track) ? 1 : 0;
}
int colours_command(int a) {
    if (a & 0x300) return (a & kAskEnabled) ? 1 : 0;
    // Going through on_arrange adds the arrange test and the redraw. The key answers that it is
    // available without that test, and pressing it with no arrange simply gives 0.
    return on_arrange<instrument_colours>(0);
}
int borders_command(int a) {
    if (a & 0x300) return (a & kAskEnabled) ? 1 : 0;
    return on_arrange<erase_borders>(0);
}
int pack_command(int a) {
    if (a & 0x300) return (a & kAskEnabled) ? 1 : 0;
    return on_arrange<pack_folder>(0);
}
int snap_command(int a) {
    if (a & 0x300) return (a & kAskEnabled) ? 1 : 0;
    return on_arrange<snap_objects>(0);
}
int insert_settings(uint8_t* c, int) {
    return InsertInstrumentSettings(ArrangeFolder(c));
}
int regions_to_record(uint8_t* c, int) {
    return RegionsToRecordPosition(ArrangeFolder(c));
}
// " &Strip Silence": the audio files' window on the first selected region launch.
int16_t strip_silence_item(int16_t a) {
    uint8_t* c = CommandArrangeContent();
    if (a & kAskChecked) return 0;
    if (!c) return 0;
    // The availability question is passed to the audio side along with the folder, so the answer
    // can depend on what that folder holds.
    return int16_t(audio::files::StripSilenceArrangeCommand(ArrangeFolder(c), a & (kAskEnabled | 0xFF)));
}
// Menu items that run a command of the catalogue as its key does, on the command arrange.
int run_catalogue_command(int number, int a) {
    const view::CommandRecord* r = view::FindCommandEntry(number);
    uint8_t* c = CommandArrangeContent();
    // A number that is not in the catalogue, an entry without a handler and a lack of an arrange
    // all give 0, which also greys the menu item.
    if (!r || !r->handler || !c) return 0;
    if (a & kAskChecked) return 0;
    uint8_t* was = view::CurrentContent();
    // The arrange is made the current content for the length of the call and the former one is put
    // back afterwards. Without the restore, later commands would act on this arrange instead of
    // the content that was current before.
    view::SetCurrentContent(c);
    // The variant is the one stored in the catalogue record, and the low byte of the menu argument
    // is not used. With a stored parameter of 2, the availability question becomes 0x102.
    const int answer = r->handler((a & kAskEnabled) | r->parameter);
    view::SetCurrentContent(was);
    return answer;
}
// " Scroll To Selection": the editors' shared command; " Ob&ject Colors...": the palette's.
constexpr int kScrollToSelectionCommand = 364, kObjectColorsCommand = 483;
int16_t scroll_selection_item(int16_t a) {
    return int16_t(run_catalogue_command(kScrollToSelectionCommand, a));
}
int16_t object_colours_item(int16_t a) {
    // The availability answer is reduced to 0 or 1. A real run answers 1 whatever the command
    // returned.
    if (a & kAskEnabled) return run_catalogue_command(kObjectColorsCommand, a) ? 1 : 0;
    run_catalogue_command(kObjectColorsCommand, a);
    return 1;
}
// " VS": the recorder's playlist and mixer settings read into an import folder of the window's
// folder, the complete playlist merged onto its tracks (a key command), and the overviews of the
// files on the recorder. Grey without a recorder ready for it.
template <int (*Transfer)(int32_t)> int vs_transfer_command(int a) {
    uint8_t* c = CommandArrangeContent();
    if (a & kAskChecked) return 0;
    // Readiness is worked out afresh on each call and guards the run as well as the question, so a
    // recorder that has gone away since the menu opened leads to 0 and no transfer.
    const bool ready = c && hardware::vs::VsTransferReady();
    if (a & kAskEnabled) return ready ? 1 : 0;
    return ready ? Transfer(ArrangeFolder(c)) : 0;
}
int vs_playlist_command(int a) {
    return vs_transfer_command<GetVsPlaylist>(a);
}
int vs_complete_playlist_command(int a) {
    return vs_transfer_command<GetCompleteVsPlaylist>(a);
}
int16_t vs_playlist_item(int16_t a) {
    return int16_t(vs_playlist_command(a));
}
int16_t vs_overviews_item(int16_t a) {
    if (a & kAskChecked) return 0;
    // One call serves the question and the run, and only a result above 0 counts as yes.
    return int16_t(audio::files::RecorderOverviewsCommand(a & (kAskEnabled | 0xFF)) > 0);
}
int16_t vs_track_overview_item(int16_t a) {
    uint8_t* c = CommandArrangeContent();
    // The arrange is needed even for the availability question, since its folder and the current
    // track say which overview is meant.
    if ((a & kAskChecked) || !c) return 0;
    const int track = int16_t(song::HeaderU16(song::CurrentSong(), song::hdr::kCurrentTrack));
    return int16_t(
        audio::files::RecorderTrackOverviewCommand(ArrangeFolder(c), track, a & (kAskEnabled | 0xFF)) > 0);
}
MENU_HANDLER(m_transport, ToggleTransportView)
MENU_HANDLER(m_parameters, ToggleArrangeParameterView)

// Key commands that are a menu entry, grey as the entry is.
template <int16_t (*Menu)(int16_t)> int key_item(int a) {
    // The mask 0x3FF keeps the low byte and both ask bits, so the menu handler itself decides
    // whether the key is available. Use this form for entries that depend on a selection.
    return Menu(int16_t(a & 0x3FF));
}
// Key commands that run a menu entry's edit (the parameter picks the variant).
template <int16_t (*Menu)(int16_t)> int key_command(int a) {
    // Answers availability with 1 without consulting the menu handler and passes on just the
    // variant. Tests that must hold at run time therefore belong in the handler.
    if (a & 0x300) return (a & kAskEnabled) ? 1 : 0;
    return Menu(int16_t(a & 0xFF));
}

using app::kMenuAsksChecked;
using app::kMenuAsksEnabled;
using app::kMenuCommand;
using app::kMenuSubmenu;
using app::MenuItem;

#include "app/menu_list_macros.h"
#define LATER(title, parameter) ITEM(title, app::MenuNotBuilt, (parameter) | kMenuAsksEnabled)
// Such an item is asked for its tick only. One that can also be grey adds kMenuAsksEnabled to its
// parameter, as the icon shadow does.
#define CHECK(title, handler, parameter) ITEM(title, handler, (parameter) | kMenuAsksChecked)

// Items that share a handler differ in the low byte of the parameter, with the ask flags added
// above it. END closes the list, so new items go before it.
MenuItem g_track[] = {ITEM(" &Create", on_arrange<create_track>, kMenuAsksEnabled),
                      ITEM(" Create with next Instrument", on_arrange<create_track>, 1 | kMenuAsksEnabled),
                      ITEM(" Create for Overlapped Objects", on_arrange<create_overlapped>, kMenuAsksEnabled),
                      ITEM(" Create for Selected Objects", on_arrange<create_selected>, kMenuAsksEnabled),
                      SEP,
                      ITEM(" &Delete", on_arrange<delete_track>, kMenuAsksEnabled),
                      ITEM(" Delete unused", on_arrange<delete_unused>, kMenuAsksEnabled),
                      ITEM(" Delete redundant audio tracks", on_arrange<delete_redundant>, kMenuAsksEnabled),
                      SEP,
                      ITEM(" Create Trackname", m_track_name, kMenuAsksEnabled),
                      ITEM(" Delete Trackname", m_track_name, 1 | kMenuAsksEnabled),
                      SEP,
                      ITEM(" Create New Instrument", m_new_instrument, kMenuAsksEnabled),
                      ITEM(" Open PatchHaven for Instrument", m_open_librarian, kMenuAsksEnabled),
                      END};
// The numbers go unchanged through sort_tracks to SortFolderTracks as the sort key, so an item can
// move in the list but must keep its number.
MenuItem g_sort[] = {ITEM("MIDI Channel", on_arrange<sort_tracks>, 0 | kMenuAsksEnabled),
                     ITEM("Audio Channel", on_arrange<sort_tracks>, 1 | kMenuAsksEnabled),
                     ITEM("Output Channel", on_arrange<sort_tracks>, 2 | kMenuAsksEnabled),
                     ITEM("Instrument Name", on_arrange<sort_tracks>, 3 | kMenuAsksEnabled),
                     ITEM("Track Name", on_arrange<sort_tracks>, 4 | kMenuAsksEnabled),
                     END};
MenuItem g_folder[] = {
    ITEM(" &Pack Folder", on_arrange<pack_folder>, kMenuAsksEnabled),
    ITEM(" &Unpack Folder (Create new tracks)", on_arrange<unpack_folder>, kMenuAsksEnabled),
    ITEM(" Unpack Folder (Use existing tracks)", on_arrange<unpack_folder>, 1 | kMenuAsksEnabled), END};
// The handlers with two template arguments stand in parentheses because the preprocessor would
// otherwise split them at the comma and hand ITEM too many arguments.
MenuItem g_object[] = {
    ITEM(" Repeat Objects...", repeat_objects_item, kMenuAsksEnabled),
    ITEM(" Replace Overlapped Objects", (on_selection<overlap_tie, HasSelectedObject>), 4 | kMenuAsksEnabled),
    ITEM(" Move Selected Objects to current track", on_arrange<to_current_track>, kMenuAsksEnabled),
    SEP,
    ITEM(" Set &Locators by Objects|sB", on_arrange<locators_by_objects>, kMenuAsksEnabled),
    SEP,
    ITEM(" Set &Optimal Object Sizes", on_arrange<optimal_sizes>, 0x80 | kMenuAsksEnabled),
    ITEM(" &Snap Objects", on_arrange<snap_objects>, kMenuAsksEnabled),
    ITEM(" &Remove Overlaps", (on_selection<overlap_tie, HasSelectedObject>), kMenuAsksEnabled),
    SEP,
    ITEM(" Tie Objects by Length Change", (on_selection<overlap_tie, HasSelectedObject>),
         2 | kMenuAsksEnabled),
    ITEM(" Tie Objects by Position Change", (on_selection<overlap_tie, HasSelectedObject>),
         3 | kMenuAsksEnabled),
    ITEM(" Tie Sequences within Locators", (on_selection<tie_within_locators, HasSelectedObject>),
         kMenuAsksEnabled),
    SEP,
    ITEM("Unlock SMPTE Position", on_arrange<smpte_lock>, 0 | kMenuAsksEnabled),
    ITEM("Lock SMPTE Position", on_arrange<smpte_lock>, 2 | kMenuAsksEnabled),
    END};
// The items split by what they need: an object to make an alias from, an alias to change or
// follow, or merely an open song for the orphans.
MenuItem g_alias[] = {
    ITEM(" M&ake", (on_selection<make_alias, HasSelectedObject>), kMenuAsksEnabled),
    ITEM(" Make but Copy Folder", (on_selection<make_alias, HasSelectedObject>), 1 | kMenuAsksEnabled),
    SEP,
    ITEM(" &Reassign", (on_selection<reassign_alias, HasSelectedAlias>), kMenuAsksEnabled),
    ITEM(" Turn to Rea&l Copy", (on_selection<alias_to_copy, HasSelectedAlias>), kMenuAsksEnabled),
    SEP,
    ITEM(" Select Original", (on_selection<alias_original, HasSelectedAlias>), kMenuAsksEnabled),
    SEP,
    ITEM(" Select All Aliases of Object", (on_selection<alias_selection, HasSelectedObject>),
         kMenuAsksEnabled),
    ITEM(" Select All Orphan Aliases", (on_selection<alias_selection, any_song>), 1 | kMenuAsksEnabled),
    ITEM(" Delete All Orphan Aliases", (on_selection<alias_selection, any_song>), 2 | kMenuAsksEnabled),
    END};
// The parameters of the normalize items are the codes that function translates into masks, not
// masks themselves. The loop items at the end have their own meaning for 0 and 1.
MenuItem g_seqparam[] = {ITEM(" &Normalize Sequence Parameters", on_arrange<normalize>, kMenuAsksEnabled),
                         ITEM(" Normalize w/o Channel", on_arrange<normalize>, 6 | kMenuAsksEnabled),
                         ITEM(" Normalize w/o Channel && Delay", on_arrange<normalize>, 2 | kMenuAsksEnabled),
                         SEP,
                         ITEM(" Fix &Quantize", on_arrange<normalize>, 1 | kMenuAsksEnabled),
                         SEP,
                         ITEM("Turn Loops to R&eal Copies", on_arrange<loops_to_copies>, kMenuAsksEnabled),
                         ITEM(" Turn Loops to Aliases", on_arrange<loops_to_copies>, 1 | kMenuAsksEnabled),
                         END};
MenuItem g_instparam[] = {ITEM(" Insert Instrument MIDI settings as Events",
                               (on_selection<insert_settings, HasSelectedObject>), 1 | kMenuAsksEnabled),
                          END};
MenuItem g_signature[] = {ITEM(" Copy All to Clipboard", signature_clipboard, kMenuAsksEnabled),
                          ITEM(" Paste All from Clipboard", signature_clipboard, 1 | kMenuAsksEnabled), END};
MenuItem g_trash[] = {ITEM(" Open Tras&h", on_arrange<trash>, 1 | kMenuAsksEnabled),
                      ITEM(" &Empty Trash", on_arrange<trash>, kMenuAsksEnabled), END};
MenuItem g_split[] = {
    ITEM(" &Split Objects by Locators", on_arrange<split_locators>, kMenuAsksEnabled),
    ITEM(" Split Objects by Song Position", on_arrange<split_locators>, 2 | kMenuAsksEnabled),
    SEP,
    ITEM(" Demi&x by Event Channel", on_arrange<demix>, kMenuAsksEnabled),
    ITEM(" Demix by Note Pitch", on_arrange<demix>, 1 | kMenuAsksEnabled),
    END};
MenuItem g_merge[] = {ITEM(" Objects", on_arrange<merge_objects>, kMenuAsksEnabled),
                      ITEM(" Objects per Tracks", on_arrange<merge_per_track>, kMenuAsksEnabled), END};
// The 1 on the Splice item has no effect, since splice ignores its parameter. Key command 563
// passes 0 and runs the same edit.
MenuItem g_cut[] = {
    ITEM(" Snip: Cut Time and Move by Locators", on_arrange<snip>, kMenuAsksEnabled),
    ITEM(" Insert Time and Move by Locators", on_arrange<insert_time>, kMenuAsksEnabled),
    ITEM(" Splice: Insert snipped part at Song Position", on_arrange<splice>, 1 | kMenuAsksEnabled), END};
MenuItem g_erase[] = {
    ITEM(" Duplicates", (on_selection<erase_duplicates, HasSelectedObject>), kMenuAsksEnabled),
    SEP,
    ITEM(" Inside Locators", on_arrange<erase_locators>, kMenuAsksEnabled),
    ITEM(" Outside Locators", on_arrange<erase_locators>, 1 | kMenuAsksEnabled),
    ITEM(" Outside Object Borders", on_arrange<erase_borders>, kMenuAsksEnabled),
    SEP,
    ITEM(" Unselected within Selection", on_arrange<erase_unselected>, 4 | kMenuAsksEnabled),
    END};
// The submenus are defined above because each SUB refers to its table by name. Table order here is
// the order on screen.
MenuItem g_functions[] = {SUB(" Track", g_track),
                          SUB("Sort Tracks by", g_sort),
                          SUB("Folder", g_folder),
                          SUB("Object", g_object),
                          SUB(" Alias", g_alias),
                          SEP,
                          SUB("Sequence Parameter", g_seqparam),
                          SUB("Instrument Parameter", g_instparam),
                          SEP,
                          SUB("Signature and Key", g_signature),
                          SUB(" Trash", g_trash),
                          SEP,
                          SUB(" Split/Demix", g_split),
                          SUB(" Merge", g_merge),
                          SUB(" Cut/Insert Time", g_cut),
                          SEP,
                          SUB(" Erase MIDI Events", g_erase),
                          ITEM(" Copy MIDI Events...", copy_events_item, kMenuAsksEnabled),
                          END};
MenuItem g_vs[] = {ITEM("Get playlist && mixer settings", vs_playlist_item, kMenuAsksEnabled),
                   ITEM("Get/Refresh Overviews", vs_overviews_item, kMenuAsksEnabled),
                   ITEM("Get/Refresh Overview for selected track", vs_track_overview_item, kMenuAsksEnabled),
                   END};
// Digital Mixdown runs the same merge_objects as the Objects entry of the Merge menu, so a change
// to that wrapper affects both.
MenuItem g_audio[] = {
    SUB(" VS", g_vs),
    SEP,
    ITEM(" Import Audio File...", on_arrange<import_audio>, kMenuAsksEnabled),
    SEP,
    ITEM(" Regions to original Record Position", (on_selection<regions_to_record, HasSelectedRegionLaunch>),
         kMenuAsksEnabled),
    ITEM(" Convert Regions to Individual Regions", on_arrange<individual_regions>, kMenuAsksEnabled),
    ITEM(" Convert Regions to Individual Audio Files", on_arrange<convert_regions>, 1 | kMenuAsksEnabled),
    SEP,
    ITEM(" &Strip Silence", strip_silence_item, kMenuAsksEnabled),
    SEP,
    ITEM(" Copy ReCycle Loop", copy_rex_loop, kMenuAsksEnabled),
    ITEM(" Paste ReCycle Loop", paste_rex_loop, kMenuAsksEnabled),
    SEP,
    ITEM("Digital Mixdown", on_arrange<merge_objects>, kMenuAsksEnabled),
    ITEM(" Default Audio Crossfade Options...", crossfade_menu, kMenuAsksEnabled),
    SEP,
    CHECK(" Search Zero Crossings", zero_crossings, 0),
    END};
// The Hyper Draw items check what the record of the selection (or the current track) holds.
#define HYPER(title, handler, parameter)                                                                     \
    ITEM(title, handler, (parameter) | kMenuAsksEnabled | kMenuAsksChecked)
// The parameter is one less than the channel shown, so the item for channel 10 carries 9. The
// value 16 lies past the last channel and stands for any.
MenuItem g_hyper_channel[] = {
    HYPER(" Any", ArrangeHyperChannelItem, 16), HYPER(" 1", ArrangeHyperChannelItem, 0),
    HYPER(" 2", ArrangeHyperChannelItem, 1),    HYPER(" 3", ArrangeHyperChannelItem, 2),
    HYPER(" 4", ArrangeHyperChannelItem, 3),    HYPER(" 5", ArrangeHyperChannelItem, 4),
    HYPER(" 6", ArrangeHyperChannelItem, 5),    HYPER(" 7", ArrangeHyperChannelItem, 6),
    HYPER(" 8", ArrangeHyperChannelItem, 7),    HYPER(" 9", ArrangeHyperChannelItem, 8),
    HYPER(" 10", ArrangeHyperChannelItem, 9),   HYPER(" 11", ArrangeHyperChannelItem, 10),
    HYPER(" 12", ArrangeHyperChannelItem, 11),  HYPER(" 13", ArrangeHyperChannelItem, 12),
    HYPER(" 14", ArrangeHyperChannelItem, 13),  HYPER(" 15", ArrangeHyperChannelItem, 14),
    HYPER(" 16", ArrangeHyperChannelItem, 15),  END};
// For ArrangeHyperControllerItem the parameter is the MIDI controller number, such as 7 for
// volume, 10 for pan and 64 for the sustain pedal. For ArrangeHyperKindItem it is a kind code from
// 0 to 5, so the same number means different things in the two groups.
MenuItem g_hyper[] = {HYPER(" off", ArrangeHyperKindItem, 0),
                      HYPER(" Autodefine", ArrangeHyperKindItem, 4),
                      SUB(" Channel", g_hyper_channel),
                      SEP,
                      HYPER(" Volume", ArrangeHyperControllerItem, 7),
                      HYPER(" Pan", ArrangeHyperControllerItem, 10),
                      HYPER(" Balance", ArrangeHyperControllerItem, 8),
                      HYPER(" Modulation", ArrangeHyperControllerItem, 1),
                      HYPER(" Breath", ArrangeHyperControllerItem, 2),
                      HYPER(" Foot Control", ArrangeHyperControllerItem, 4),
                      HYPER(" Port.-Time", ArrangeHyperControllerItem, 5),
                      HYPER(" Expression", ArrangeHyperControllerItem, 11),
                      HYPER("Sustain Pedal", ArrangeHyperControllerItem, 64),
                      HYPER(" Surround Angle", ArrangeHyperControllerItem, 25),
                      HYPER(" Surround Radius", ArrangeHyperControllerItem, 26),
                      HYPER(" Surround LFE", ArrangeHyperControllerItem, 27),
                      HYPER(" Other...", ArrangeHyperOtherItem, 0),
                      SEP,
                      HYPER(" Channel Pressure", ArrangeHyperKindItem, 1),
                      HYPER(" Pitch Bend", ArrangeHyperKindItem, 2),
                      HYPER(" Program Change", ArrangeHyperKindItem, 3),
                      HYPER(" Note Velocity", ArrangeHyperKindItem, 5),
                      END};
#undef HYPER
// For the m_column items the parameter is the number of a bit in the column word, so 8 means bit
// 0x0100. The shadow item also asks for availability, because it depends on the icon column. The
// other toggles ignore the low byte, as with the 64 of Scroll in Play.
MenuItem g_view[] = {CHECK(" Track Automation", m_view_automation, 1),
                     CHECK(" Auto Track Zoom", m_auto_zoom, 5),
                     SUB("Hyper Draw", g_hyper),
                     SEP,
                     CHECK("  Scroll in Play", m_scroll, 64),
                     CHECK("  SMPTE Time Ruler", m_smpte, 0),
                     CHECK("  Transport", m_transport, 0),
                     CHECK("  Parameters", m_parameters, 0),
                     CHECK("  Toolbox", m_toolbox, 0),
                     CHECK("  Delay in ms", m_delay, 0),
                     CHECK("  Grid", m_grid, 0),
                     CHECK(" Plain Background", m_plain, 0),
                     CHECK("  Object Content", m_content, 0),
                     SEP,
                     CHECK("  Track numbers/Level meters", m_numbers, 0),
                     CHECK("  Mute Switch", m_column, 0),
                     CHECK("  Record Switch", m_column, 1),
                     CHECK("Track Protect Switch", m_column, 8),
                     CHECK("Track Instrument Channel", m_column, 9),
                     CHECK("  Instrument Icon", m_column, 3),
                     CHECK("  Shadow for Instrument Icon", m_column, 7 | kMenuAsksEnabled),
                     CHECK("  Instrument Name", m_column, 4),
                     CHECK("  Track Name", m_column, 5),
                     SEP,
                     ITEM(" Scroll To Selection", scroll_selection_item, kMenuAsksEnabled),
                     ITEM(" Instrument Colors To Objects", on_arrange<instrument_colours>, kMenuAsksEnabled),
                     ITEM(" Tracknames To Objects", on_arrange<tracknames>, kMenuAsksEnabled),
                     ITEM(" Ob&ject Colors...", object_colours_item, kMenuAsksEnabled),
                     END};
// The Edit menu is the editors' shared one; until it is built, its place holds nothing.
MenuItem g_edit[] = {END};
// The window's complete menu tree hangs from this list, which ArrangeMenuBar hands out.
MenuItem g_bar[] = {SUB(" &Edit ", g_edit), SUB(" F&unctions ", g_functions), SUB(" &Audio ", g_audio),
                    SUB(" &View ", g_view), END};

// The arrange's own key commands that this window answers; the others of its group stay grey.
struct OwnCommand {
    // The number under which the catalogue knows the command.
    int number;
    view::CommandHandler handler;
    // The variant kept with the handler. It has to stay clear of 0x100 and 0x200, which are the
    // ask bits when the handler is called.
    uint16_t parameter;
};
// Pairs each command with the handler it gets at installation. Commands whose availability depends
// on a selection use key_item, which asks the menu handler, while key_command reports them as
// available. Two numbers may share one action, as 775 and 737 do for the transform window.
constexpr OwnCommand kOwnCommands[] = {
    {80, neighbour_track, 0},
    {81, neighbour_track, 1},
    {570, deselect_others, 0},
    {557, take_parameters, 0},
    {82, neighbour_object, 0},
    {83, neighbour_object, 1},
    {589, zoom_command, 0},
    {590, zoom_command, 1},
    {597, zoom_command, 4},
    {598, zoom_command, 5},
    {591, zoom_command, 2},
    {592, zoom_command, 3},
    {571, create_track_name, 0},
    {586, open_librarian_for_instrument, 0},
    {99, create_new_instrument, 0},
    {572, create_track_name, 1},
    {116, view_automation, 1},
    {120, view_toggle_command, 0},
    {565, view_toggle_command, 1},
    {566, mute_command, 0},
    {567, mute_command, 1},
    {568, mute_command, 2},
    {593, record_command, 0},
    {560, colours_command, 0},
    {84, pack_command, 0},
    {87, key_command<on_arrange<create_track>>, 0},
    {581, key_command<on_arrange<create_track>>, 1},
    {88, key_command<on_arrange<delete_track>>, 0},
    {89, key_command<on_arrange<delete_unused>>, 0},
    {115, key_command<on_arrange<create_overlapped>>, 0},
    {562, key_command<on_arrange<create_selected>>, 0},
    {552, key_command<on_arrange<snip>>, 0},
    {551, key_command<on_arrange<insert_time>>, 0},
    {108, key_command<on_arrange<erase_locators>>, 0},
    {109, key_command<on_arrange<erase_locators>>, 1},
    {584, key_command<on_arrange<to_current_track>>, 0},
    {579, key_command<on_arrange<individual_regions>>, 0},
    {582, key_command<on_arrange<convert_regions>>, 1},
    {112, snap_command, 0},
    {113, borders_command, 0},
    {563, key_command<on_arrange<splice>>, 0},
    {92, key_command<on_arrange<demix>>, 0},
    {93, key_command<on_arrange<trash>>, 0},
    {94, key_command<on_arrange<trash>>, 1},
    {85, key_command<on_arrange<unpack_folder>>, 0},
    {553, key_command<on_arrange<merge_per_track>>, 0},
    {578, key_command<on_arrange<tracknames>>, 0},
    {103, key_command<on_arrange<loops_to_copies>>, 0},
    {561, key_command<on_arrange<loops_to_copies>>, 1},
    {101, key_command<on_arrange<normalize>>, 0},
    {575, key_command<on_arrange<normalize>>, 6},
    {576, key_command<on_arrange<normalize>>, 2},
    {102, key_command<on_arrange<normalize>>, 1},
    {104, key_command<on_arrange<optimal_sizes>>, 0},
    {550, groove_window, 0},
    {126, groove_template, 1},
    {127, groove_template, 0},
    {767, reclock_window, 0},
    {775, transform_window, 0},
    {531, tempo_interpreter_window, 0},
    {564, crossfade_window, 0},
    {737, transform_window, 0},
    {124, key_command<on_arrange<optimal_sizes>>, 1},
    {95, key_item<on_selection<make_alias, HasSelectedObject>>, 0},
    {594, key_item<on_selection<make_alias, HasSelectedObject>>, 1},
    {96, key_item<on_selection<alias_to_copy, HasSelectedAlias>>, 0},
    {97, key_item<on_selection<reassign_alias, HasSelectedAlias>>, 0},
    {98, key_item<on_selection<alias_original, HasSelectedAlias>>, 0},
    {569, key_item<on_selection<alias_selection, HasSelectedObject>>, 0},
    {114, key_item<on_selection<erase_duplicates, HasSelectedObject>>, 0},
    {105, key_item<on_selection<overlap_tie, HasSelectedObject>>, 0},
    {106, key_item<on_selection<overlap_tie, HasSelectedObject>>, 2},
    {119, key_item<on_selection<overlap_tie, HasSelectedObject>>, 3},
    {331, key_item<on_selection<overlap_tie, HasSelectedObject>>, 4},
    {585, key_item<on_selection<tie_within_locators, HasSelectedObject>>, 0},
    {125, key_item<on_selection<insert_settings, HasSelectedObject>>, 1},
    {129, key_item<on_selection<regions_to_record, HasSelectedRegionLaunch>>, 0},
    {599, key_item<strip_silence_item>, 0},
    {649, vs_complete_playlist_command, 0},
};

} // namespace

// The arrange key-command group's 80 command numbers, in their order.
const int kArrangeCommandNumbers[80] = {
    80,  81,  82,  83,  570, 557, 588, 84,  85,  86,  580, 87,  581, 88,  89,  115, 562, 566, 567, 568,
    593, 589, 590, 597, 598, 591, 592, 95,  594, 96,  97,  98,  569, 564, 553, 552, 551, 563, 92,  93,
    94,  99,  571, 572, 584, 586, 128, 129, 579, 582, 599, 101, 575, 576, 102, 111, 103, 561, 114, 104,
    124, 112, 105, 106, 119, 331, 585, 125, 108, 109, 113, 127, 126, 550, 116, 120, 565, 560, 578, 649};

// Returns the static table itself and not a copy, so the caller must not free it, and changes made
// through the pointer are seen by later callers.
app::MenuItem* ArrangeMenuBar() {
    return g_bar;
}

void InstallArrangeCommands() {
    // Commands another subsystem already answers keep their handler.
    for (const view::CommandGroup& g : view::g_catalogue_groups) {
        // Other window types have groups in the same catalogue, and their empty commands must not
        // get the placeholder from here.
        if (g.type != kArrangeWindowType) continue;
        for (int i = 0; i < g.count; ++i)
            if (!g.commands[i].handler) view::SetCommandHandler(g.commands[i].number, later_command, 0);
    }
    // These handlers are set without testing for an existing one, so an entry of the table
    // replaces the placeholder as well as a handler that was already there.
    for (const OwnCommand& c : kOwnCommands)
        view::SetCommandHandler(c.number, c.handler, c.parameter);
    InstallToolBoxCommands();
    InstallSampleEditorCommand();
    InstallEditorClipboardKeys();
    // The tool box switch is common to the arranges, so a change has to redraw each open arrange
    // window, not just the one that took the command. The walk covers the application's windows,
    // and the content test filters out the other kinds.
    score::PositionMap().toolbox_changed = [] {
        for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
            if (r->window && r->content && IsArrangeContent(static_cast<uint8_t*>(r->content)))
                gui::InvalidateRect(r->window, nullptr, false);
    };
    // The opener ignores the argument it is given, opens with parameter 0 and reports the result
    // as a plain yes or no.
    view::SetWindowTypeOpener(kTransformWindowType, [](int) { return OpenTransformWindow(0) != 0; });
}

int MakeGrooveTemplate(int32_t folder, bool make) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    GrooveMarkWalk& w = groove_mark_walk();
    // The static state still holds the findings of the last walk. Without the reset, an old region
    // launch would count as already found and the new one would be passed over.
    w = GrooveMarkWalk{};
    w.set = make;
    // The walk calls groove_mark for the events it meets. Sequences are marked on the spot, while
    // a region launch is only remembered and handled once the walk has ended.
    song::FolderWalkEvents(folder, -1, groove_mark, 1);
    // The audio part runs for making alone. Removal clears the marks of the sequences and leaves
    // the region launch it may have found unused.
    if (make && w.region_launch) {
        const uint8_t* e = s->ptr(w.region_launch);
        // Clears the low byte of the event's first word and keeps the upper 24 bits: 0x00012C90
        // becomes 0x00012C00. The sequence offset of the launch's folder is added to the result in
        // the call below.
        const int32_t word = int32_t(platform::le32(e) & 0xFFFFFF00u);
        const int32_t file = int16_t(platform::le16(e + audio::files::rev::kFileId));
        const int32_t region = int16_t(platform::le16(e + audio::files::rev::kRegion));
        audio::files::AudioGrooveFromRegion(file, region, word + song::TakeSequenceOffset(w.region_folder),
                                            1);
    }
    // Answers 1 whenever a song is open, even if the folder held nothing to mark.
    return 1;
}

int ToggleDelayInMs(int a) {
    return toggle_bit(a, arr::kViewA, kViewDelayMs, 7);
}
int ToggleGrid(int a) {
    return toggle_bit(a, arr::kViewA, kViewGrid, 7);
}
int TogglePlainBackground(int a) {
    return toggle_bit(a, arr::kViewA, kViewPlainBackground, 7);
}
// This bit lives in the content flags, not in the view byte that the delay, grid and background
// toggles use.
int ToggleObjectContent(int a) {
    return toggle_bit(a, arr::kContentFlags, kContentObjects, 7);
}
// Uses a different draw mode from its neighbours, which redraw passes to the window stats for the
// drawing code.
int ToggleTrackNumbers(int a) {
    return toggle_bit(a, arr::kViewA, kViewTrackNumbers, 1281);
}
int ToggleScrollInPlay(int a) {
    return toggle_bit(a, arr::kContentFlags, kContentScrollInPlay, 7);
}

int ToggleSmpteRuler(int a) {
    uint8_t* c = CommandArrangeContent();
    if (!c) return 0;
    // The tick is read from the second view byte, which holds the ruler bit itself.
    if (a & kAskChecked) return (c[arr::kViewB] & kViewSmpteRuler) ? 1 : 0;
    if (a & kAskEnabled) return 1;
    // Bit 6 of the first byte holds the opposite of the ruler bit before the toggle.
    if (c[arr::kViewB] & kViewSmpteRuler)
        c[arr::kViewA] = uint8_t(c[arr::kViewA] & ~kViewFollowsSmpte);
    else
        c[arr::kViewA] |= kViewFollowsSmpte;
    // The ruler bit flips last because the test above needs its old value. Starting from off, the
    // companion bit is set and then the ruler bit, and starting from on, both are cleared, so the
    // two bits agree after each toggle.
    c[arr::kViewB] ^= kViewSmpteRuler;
    redraw(c, 516);
    return 1;
}

// Works like toggle_bit but on the option flags, and it asks for draw mode 3329, the same one the
// parameter and column toggles use.
int ToggleTransportView(int a) {
    uint8_t* c = CommandArrangeContent();
    if (!c) return 0;
    if (a & kAskChecked) return (c[arr::kOptionFlags] & kOptionTransport) ? 1 : 0;
    if (a & kAskEnabled) return 1;
    c[arr::kOptionFlags] ^= kOptionTransport;
    redraw(c, 3329);
    return 1;
}

int ToggleArrangeParameterView(int a) {
    uint8_t* c = CommandArrangeContent();
    if (!c) return 0;
    // The stored bit means hidden, so the tick is its opposite: a clear bit shows the parameters
    // and gives 1. A zeroed option field therefore has the parameters visible.
    if (a & kAskChecked) return (c[arr::kOptionFlags] & kOptionHideParameters) ? 0 : 1;
    if (a & kAskEnabled) return 1;
    c[arr::kOptionFlags] ^= kOptionHideParameters;
    redraw(c, 3329);
    return 1;
}

int ToggleTrackListColumn(int a) {
    uint8_t* c = CommandArrangeContent();
    if (!c) return 0;
    // The low byte is a bit number, not a mask. Numbers of 16 and above are turned away before the
    // shift, as they have no place in the word.
    const int bit_number = a & 0xFF;
    if (bit_number >= 16) return 0; // the column word has 16 bits
    const uint16_t bit = uint16_t(1u << bit_number);
    uint16_t cols = TrackListColumns(c);
    if (a & kAskChecked) return (cols & bit) ? 1 : 0;
    // Bit 7, the icon shadow, is available only while the icon column is shown. The other columns
    // can be switched at any time.
    if (a & kAskEnabled) return bit_number == 7 ? ((cols & kColIcon) ? 1 : 0) : 1;
    // Works on a local copy, so the name rule below is applied before the window's word is
    // written. With Instrument Name (4) as the only name column, switching it off brings in Track
    // Name, and switching off a lone Track Name (5) brings Instrument Name back.
    cols ^= bit;
    // One of the two name columns always stays.
    if (!(cols & (kColInstrument | kColName))) cols |= bit_number == 4 ? kColName : kColInstrument;
    // The whole word is stored at once, so the window does not hold a state with neither name
    // column.
    view::SetContentU16(c, arr::kColumns, cols);
    redraw(c, 3329);
    return 1;
}

} // namespace mizar::editors
