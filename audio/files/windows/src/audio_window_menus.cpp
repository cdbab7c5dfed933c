// The audio window's menu bar: its Audio File, Edit, View and Options menus over the window's
// commands. The bar joins the program's menus while the audio window is active.
#include "audio/files/windows/audio_window.h"
#include "audio/files/windows/optimize_settings.h"
#include "audio/files/windows/strip_silence_window.h"

#include <vector>

#include "app/documents.h"
#include "app/menu_items.h"
#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/file_selector.h"
#include "app/window_management.h"
#include "audio/engine/audio_rates.h"
#include "audio/files/audio_window_commands.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/fades.h"
#include "audio/files/file_copies.h"
#include "audio/files/optimize.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_services.h"
#include "audio/files/region_files.h"
#include "audio/files/view_options.h"
#include "song/model_state.h"
#include "viewengine/clipboard.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/default_setup.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace mizar::audio::files {

namespace {

using app::kMenuAsksChecked;
using app::kMenuAsksEnabled;
using app::kMenuCommand;
using app::kMenuDisabled;
using app::kMenuSubmenu;
using app::MenuItem;

// An item's word holds its argument in the low byte, and these two bits above it turn the call
// into a question. A handler given 0x101 says whether its item with argument 1 may be chosen,
// while 0x001 carries that item out.
constexpr int16_t kEnabledQuery = 0x100, kCheckedQuery = 0x200;

bool query(int16_t a, int16_t bit) {
    return (a & bit) != 0;
}
bool song_open() {
    return song::CurrentSong() != nullptr;
}
// For commands that alter the song: it is marked as changed and message 515 goes to the audio
// window. Handlers that alter just the selection or what is shown, such as select_files and
// regions_shown, post that message themselves and leave the song unmarked.
void changed() {
    app::MarkCurrentSongChanged();
    AudioWindowPost(0x100, 515, -1, -1);
}

// The enabled question is answered before any work, so asking it can't start the command. It tests
// for an open song alone; a missing selection is left for the command to deal with. Many handlers
// below follow this pattern and call changed() when the command's result says something was done.
int16_t delete_files(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    if (AudioDeleteFiles(true)) changed();
    return 0;
}
int16_t optimize_files(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    AudioOptimizeCommand();
    return 0;
}
int16_t strip_silence(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    StripSilenceAudioCommand();
    return 0;
}
int16_t backup_files(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    AudioBackupFilesCommand();
    return 0;
}
int16_t copy_files(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    if (AudioCopyFilesCommand((a & 0xFF) == 1)) changed();
    return 0;
}
int16_t delete_fades(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    if (FadeFilesDelete(false)) changed();
    return 0;
}
int16_t update_file_info(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    AudioUpdateFileInfoCommand();
    changed();
    return 0;
}
// Redo and the undo history are the song's own, as in every window.
int16_t song_undo(int16_t a) {
    return int16_t(view::EditMenuCommand(a));
}
int16_t cut(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    if (AudioCutCommand()) changed();
    return 0;
}
int16_t copy(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    AudioCopyCommand();
    return 0;
}
int16_t paste(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    if (AudioPasteCommand()) changed();
    return 0;
}
int16_t refresh_overviews(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    AudioRefreshOverviewsCommand(a & 0xFF);
    return 0;
}
int16_t clear(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    if (AudioClearCommand()) changed();
    return 0;
}
int16_t select_files(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    if (AudioSelectFiles(a & 0xFF)) AudioWindowPost(0x100, 515, -1, -1);
    return 0;
}
int16_t region_sort(int16_t a) {
    // Being enabled takes more than an open song here: the sort command gives its own answer to
    // kAskEnabled, and the && keeps it from being asked without a song.
    if (query(a, kEnabledQuery)) return song_open() && AudioRegionSortCommand(kAskEnabled);
    // The sort command receives the undo step as a function, so the moment of making it is in its
    // hands. The function returns false when MakeUndoStep gives 1, the value AudioRegionUndoStep
    // also takes as failure.
    const int32_t sorted = AudioRegionSortCommand(a & 0xFF, [] {
        view::SetPendingUndoText("Region Sort");
        return view::MakeUndoStep(view::kUndoAudioPool, 0) != 1;
    });
    if (sorted) changed();
    return 0;
}
int16_t info(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    AudioPoolInfoCommand();
    return 0;
}
int16_t split_link(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    if (AudioSplitLinkCommand(a & 0xFF)) changed();
    return 0;
}
int16_t sort(int16_t a) {
    // With no song, both the checked question and the command give 0: no order is ticked and
    // nothing is sorted. Otherwise the question carries kAskChecked beside the order's number, so
    // AudioSortMenu can tell it from a choice.
    if (!song_open()) return 0;
    if (query(a, kCheckedQuery)) return int16_t(AudioSortMenu(kAskChecked | (a & 0xFF)));
    return int16_t(AudioSortMenu(a & 0xFF));
}
int16_t file_infos(int16_t a) {
    if (!song_open()) return 0;
    if (query(a, kCheckedQuery)) return int16_t(AudioShowFileInfosMenu(kAskChecked));
    return int16_t(AudioShowFileInfosMenu(0));
}
int16_t length_format(int16_t a) {
    if (!song_open()) return 0;
    if (query(a, kCheckedQuery)) return int16_t(AudioLengthFormatMenu(kAskChecked | (a & 0xFF)));
    return int16_t(AudioLengthFormatMenu(a & 0xFF));
}
int16_t regions_shown(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    if (AudioRegionsShowAll((a & 0xFF) == 1)) AudioWindowPost(0x100, 515, -1, -1);
    return 0;
}
int16_t add_region(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    if (AudioAddRegionCommand() >= 0) changed();
    return 0;
}
int16_t add_files(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    const std::vector<app::AudioFileType> types = {{app::kAudioTypeWave, "Wave", {".wav"}},
                                                   {app::kAudioTypeAiff, "AIFF", {".aif", ".aiff"}}};
    const int32_t chosen = app::ChooseAudioFileWithSelector(types);
    std::vector<app::FileSpec> specs;
    // The chosen files are fetched before FileSelectorFreeState drops the selector's state. When
    // nothing was chosen the list stays empty, the state is freed all the same and the loop does
    // nothing.
    if (chosen > 0) specs = app::FileSelectorChosenFiles();
    app::FileSelectorFreeState();
    bool show = true, added = false;
    // Files already in the pool are skipped, and just the first one tried is added with show set.
    // If the first of three is in the pool, the second goes in with show true and the third with
    // show false. A failure doesn't keep later files out, and one success is enough for changed().
    for (const app::FileSpec& spec : specs) {
        if (AudioFileFindSame(spec) >= 0) continue;
        added |= AddAudioFileToPool(spec, 0, nullptr, show) >= 0;
        show = false;
    }
    if (added) changed();
    return 0;
}
int16_t save_regions(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    if (SaveSelectedRegions() > 0) changed();
    return 0;
}
int16_t undo(int16_t a) {
    if (query(a, kEnabledQuery)) return song_open();
    if (AudioWindowUndo()) changed();
    return 0;
}
int16_t zero_crossings(int16_t a) {
    // The song doesn't matter to this option, so it is enabled without one. The checked question
    // isn't split off here: it reaches the option's own function in the unmasked word.
    if (query(a, kEnabledQuery)) return 1;
    return int16_t(AudioZeroCrossingOption(a));
}
int16_t sample_rate(int16_t a) {
    // The argument is a code for the rate, as the rate itself wouldn't fit the low byte: in the
    // table below 1 stands for 44100, 5 for 88200 and 12 for 192000.
    if (query(a, kCheckedQuery)) return int16_t(AudioSampleRateMenu(kAskChecked | (a & 0xFF)));
    return int16_t(AudioSampleRateMenu(a & 0xFF));
}

#include "app/menu_list_macros.h"
// This window's separators are disabled items.
#undef SEP
#define SEP                                                                                                  \
    MenuItem {                                                                                               \
        kMenuCommand, nullptr, nullptr, "-", kMenuDisabled                                                   \
    }

MenuItem g_file[] = {ITEM(" Add &Audio File...", add_files, kMenuAsksEnabled),
                     ITEM(" Add &Region", add_region, kMenuAsksEnabled),
                     SEP,
                     ITEM(" &Delete File(s)", delete_files, kMenuAsksEnabled),
                     ITEM(" &Optimize File(s)", optimize_files, kMenuAsksEnabled),
                     ITEM(" &Backup File(s)", backup_files, kMenuAsksEnabled),
                     ITEM(" Copy/Convert File(s)", copy_files, kMenuAsksEnabled),
                     ITEM(" Move File(s)", copy_files, 1 | kMenuAsksEnabled),
                     ITEM(" Delete Fade File(s)", delete_fades, kMenuAsksEnabled),
                     SEP,
                     ITEM(" Save Region(s) As...", save_regions, kMenuAsksEnabled),
                     SEP,
                     ITEM(" Update File Information", update_file_info, kMenuAsksEnabled),
                     ITEM(" &Refresh Overview(s)", refresh_overviews, kMenuAsksEnabled),
                     END};
// Undo goes to the audio window's own undo, while Redo and the two history items pass to the
// song's. The bars in a text split it into the label, its key and a help line. Select takes 0 for
// all, 1 for used and 2 for unused files.
MenuItem g_edit[] = {
    ITEM(" Undo|^Z|Undoes the last action", undo, kMenuAsksEnabled),
    ITEM("&Redo|^Y", song_undo, 0x0106),
    ITEM("Undo History...", song_undo, 0x0107),
    ITEM("Delete Undo History", song_undo, 0x0108),
    SEP,
    ITEM(" Cut|^X|Cuts the selection and moves it on the Clipboard", cut, kMenuAsksEnabled),
    ITEM(" Copy|^C|Copies the selection to the Clipboard", copy, kMenuAsksEnabled),
    ITEM(" Paste|^V|Inserts the Clipboard contents at the insertion point", paste, kMenuAsksEnabled),
    ITEM(" Clear|BS|Deletes the selection", clear, kMenuAsksEnabled),
    SEP,
    ITEM(" Select &All|^A|Selects all Objects or text", select_files, kMenuAsksEnabled),
    ITEM(" Select &Used", select_files, 1 | kMenuAsksEnabled),
    ITEM(" Select U&nused", select_files, 2 | kMenuAsksEnabled),
    SEP,
    ITEM(" Info", info, kMenuAsksEnabled),
    SEP,
    ITEM(" Search Zero Crossings", zero_crossings, kMenuAsksChecked),
    SEP,
    ITEM(" Disconnect selected split stereo file", split_link, kMenuAsksEnabled),
    ITEM(" Reconnect all split stereo file(s)", split_link, 1 | kMenuAsksEnabled),
    END};
MenuItem g_sort[] = {
    ITEM(" None", sort, 0 | kMenuAsksChecked),      ITEM(" Name", sort, 1 | kMenuAsksChecked),
    ITEM(" Size", sort, 2 | kMenuAsksChecked),      ITEM(" Drive", sort, 3 | kMenuAsksChecked),
    ITEM(" Bit Depth", sort, 4 | kMenuAsksChecked), END};
// The arguments are format codes and don't follow the order of the items: SMPTE Time is 0 though
// it stands fourth. None uses 0xFF, the whole low byte, which length_format passes on as 255.
MenuItem g_length[] = {ITEM(" None", length_format, 0xFF | kMenuAsksChecked),
                       ITEM(" Min:Sec:Ms", length_format, 1 | kMenuAsksChecked),
                       ITEM(" Samples", length_format, 2 | kMenuAsksChecked),
                       ITEM(" SMPTE Time", length_format, 0 | kMenuAsksChecked),
                       ITEM(" Bars/Beats...", length_format, 3 | kMenuAsksChecked),
                       END};
MenuItem g_region_sort[] = {ITEM(" Start", region_sort, 0 | kMenuAsksEnabled),
                            ITEM(" Length", region_sort, 1 | kMenuAsksEnabled),
                            ITEM(" Name", region_sort, 2 | kMenuAsksEnabled), END};
MenuItem g_view[] = {SUB(" Files sorted by", g_sort),
                     ITEM(" Show File Infos", file_infos, kMenuAsksChecked),
                     SEP,
                     ITEM(" &Show All Regions", regions_shown, 1 | kMenuAsksEnabled),
                     ITEM(" &Hide All Regions", regions_shown, 0 | kMenuAsksEnabled),
                     SUB(" Sort Regions by", g_region_sort),
                     SEP,
                     SUB(" Show Length as", g_length),
                     END};
MenuItem g_rates[] = {ITEM(" 44100", sample_rate, 1 | kMenuAsksChecked),
                      ITEM(" 48000", sample_rate, 2 | kMenuAsksChecked),
                      ITEM(" 88200", sample_rate, 5 | kMenuAsksChecked),
                      ITEM(" 96000", sample_rate, 6 | kMenuAsksChecked),
                      ITEM(" 176400", sample_rate, 11 | kMenuAsksChecked),
                      ITEM(" 192000", sample_rate, 12 | kMenuAsksChecked),
                      END};
MenuItem g_options[] = {SUB(" Sample Rate", g_rates),
                        ITEM(" &Strip Silence", strip_silence, kMenuAsksEnabled), END};
MenuItem g_bar[] = {SUB(" &Audio File ", g_file), SUB(" &Edit ", g_edit), SUB(" &View ", g_view),
                    SUB(" &Options ", g_options), END};

// The destination of a copy or move: the audio save selector, with the type choice for a copy.
bool ask_destination(app::FileSpec& spec, int32_t& format, int32_t& bytes, bool move) {
    std::vector<app::AudioFileType> types = {{app::kAudioTypeWave, "Wave", {".wav"}}};
    // A copy may change the type, so Original Type is put at the front and AIFF is added at the
    // end. A move lists Wave alone, and the index that comes back is replaced by 0 below.
    if (!move) {
        types.insert(types.begin(), app::AudioFileType{0, "Original Type", {}});
        types.push_back({app::kAudioTypeAiff, "AIFF", {".aif"}});
    }
    int32_t index = 0;
    if (!app::AskSaveAudioFiles(spec, index, types, move ? " Move File(s)" : " Copy/Convert File(s)"))
        return false;
    format = move ? 0 : index;
    bytes = 0;
    return true;
}

// The region Copy remembered for Paste: its file and index, -1 for none.
int32_t g_copied_file = -1, g_copied_region = -1;

// Ids run in steps of 4 and end at 0x7FFC, or 32764, the last such step that fits a signed 16-bit
// id. The selection byte is signed: above 0 is selected, and a negative value doesn't count. Fade
// files are passed over even when their byte is set.
bool any_file_selected() {
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= 0x7FFC; id += 4)
        if (const uint8_t* e = AudioFileById(int32_t(id));
            e && !e[afe::kFadeFile] && int8_t(e[afe::kSelection]) > 0)
            return true;
    return false;
}

// Selected files and their partners to the clipboard (kind 5). False when none could go.
bool copy_files() {
    // Marked entries are purged before the copy so they don't reach the clipboard. The selection
    // is widened to the linked files next, since ClipboardCopy is given no list of files to take.
    AudioPoolPurgeMarked();
    AudioSelectLinkedFiles(nullptr);
    return view::ClipboardCopy(view::kClipAudioFiles, 0) == 0;
}

} // namespace

// Selected files come before selected regions. Copying files fills the clipboard and forgets the
// remembered region, which Paste would otherwise prefer; copying a region leaves the clipboard
// alone and remembers the first selected one, in order of file id and then index. With neither
// selected an alert is shown and 0 returned.
int32_t AudioCopyCommand() {
    if (!song::CurrentSong()) return 0;
    if (any_file_selected()) {
        g_copied_file = g_copied_region = -1;
        return copy_files() ? 1 : 0;
    }
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= 0x7FFC; id += 4) {
        const uint8_t* e = AudioFileById(int32_t(id));
        if (!e || e[afe::kFadeFile] || int8_t(e[afe::kSelection]) < 0) continue;
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i)
            if (int8_t(RegionAt(const_cast<uint8_t*>(e), i)[arg::kState]) >= 1) {
                g_copied_file = int32_t(id);
                g_copied_region = i;
                return 1;
            }
    }
    app::ShowAlert(1, kAlertNoFileSelected);
    return 0;
}

int32_t AudioCutCommand() {
    if (!song::CurrentSong()) return 0;
    // What is cut must be on the clipboard first: a failed copy takes nothing out of the song.
    if (any_file_selected()) {
        g_copied_file = g_copied_region = -1;
        if (!copy_files()) return 0;
    }
    return AudioRemoveSelection(true);
}

int32_t AudioPasteCommand() {
    if (!song::CurrentSong()) return 0;
    // The pool may have changed since the copy, so what was remembered is tested again: the entry
    // must exist, the index lie within its regions and the region's state not be negative. If one
    // test fails, the memory is cleared below and the clipboard is used instead.
    if (uint8_t* e = g_copied_file >= 0 ? AudioFileById(g_copied_file) : nullptr;
        e && g_copied_region >= 0 && g_copied_region < AudioEntryRegionCount(e) &&
        int8_t(RegionAt(e, g_copied_region)[arg::kState]) >= 0) {
        AudioDeselectAll();
        // The entry is fetched anew by its id after the deselection. Its region is then made the
        // selected one, because AudioAddRegionCommand takes no argument to name it.
        e = AudioFileById(g_copied_file);
        RegionAt(e, g_copied_region)[arg::kState] = 1;
        e[afe::kFlags] |= afe::kFlagUnfolded; // a region is found selected where it shows
        return AudioAddRegionCommand() >= 0 ? 1 : 0;
    }
    g_copied_file = g_copied_region = -1;
    AudioPoolPurgeMarked();
    song::SongArena* clip = view::ClipboardSongOfKind(view::kClipAudioFiles);
    if (!clip) return 0;
    // The clipboard's entries came without the display order that the pool's walk follows.
    song::SongArena* target = song::CurrentSong();
    // AudioPoolResort takes no song and sorts the current one, so the clipboard's song is made
    // current for that single call. The target must be put back before the paste; a return between
    // the two switches would leave the program working on the clipboard.
    song::SetCurrentSong(clip);
    AudioPoolResort();
    song::SetCurrentSong(target);
    return AudioPoolPasteFromSong(clip, true) > 0 ? 1 : 0;
}

void* AudioWindowMenuBar() {
    return g_bar;
}

namespace {

// A key command runs its menu item: the query bits stay, the low byte is the item's argument.
template <int16_t (*Item)(int16_t), int16_t Argument> int key_command(int parameter) {
    // Bits of the parameter other than the two questions are dropped, so they can't disturb the
    // argument. For command 407, which runs select_files with 2, a parameter of 0x100 becomes
    // 0x102 and asks whether the item is enabled; 0 becomes 2 and selects the unused files.
    return Item(int16_t((parameter & (kEnabledQuery | kCheckedQuery)) | Argument));
}

} // namespace

void InstallAudioWindowCommands() {
    view::SetCommandHandler(403, key_command<add_files, 0>, 0);
    view::SetCommandHandler(404, key_command<add_region, 0>, 0);
    view::SetCommandHandler(406, key_command<select_files, 1>, 0);
    view::SetCommandHandler(407, key_command<select_files, 2>, 0);
    view::SetCommandHandler(408, key_command<delete_files, 0>, 0);
    view::SetCommandHandler(409, key_command<optimize_files, 0>, 0);
    view::SetCommandHandler(410, key_command<regions_shown, 1>, 0);
    view::SetCommandHandler(411, key_command<regions_shown, 0>, 0);
    view::SetCommandHandler(412, key_command<strip_silence, 0>, 0);
    view::SetCommandHandler(413, key_command<backup_files, 0>, 0);
    // copy_files has two overloads; the template parameter's type picks the one that takes a word,
    // not the one that fills the clipboard.
    view::SetCommandHandler(414, key_command<copy_files, 0>, 0);
    view::SetCommandHandler(415, key_command<copy_files, 1>, 0);
    AudioOptimizeState& o = AudioOptimize();
    o.mark_changed = [] { app::MarkCurrentSongChanged(); };
    o.open_settings = [] { OpenOptimizeSettingsWindow(); };
    o.save_song = [] {
        // Cut files cannot be undone: a song that has a file of its own records their regions at once.
        app::DocumentRecord* d = app::DocumentOfSong(song::CurrentSong());
        if (d && !d->saveNeedsName && !d->name.empty()) app::SaveDocument(d, app::kSaveNormal);
    };
    AudioWindowCommandHooks& h = AudioWindowCommands();
    h.ask_destination = ask_destination;
    h.engine_rate = [] { return AudioEngineRate(); };
}

} // namespace mizar::audio::files
