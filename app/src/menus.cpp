/*
 * Holds the program's menu tables, builds the native menu bar from them and turns a chosen command
 * number back into a call of an item's handler. Items store no number: Walk counts entries in
 * order from a start value, so building, updating and running must walk the same lists in the same
 * way. One handler answers the state questions and does the work, told apart by two bits of its
 * argument. The bar's handles and the window whose menus are merged in live in one MenuState,
 * which build_bar discards and refills, while gray and check marks stay in the item tables. Window
 * lists are numbered from another start value, by which DispatchMenuCommand tells them from the
 * global ones.
 */
#include "app/menus.h"
#include "app/help_menu.h"

#include "app/bounce_window.h"
#include "app/documents.h"
#include "app/frame_window.h"
#include "app/interchange.h"
#include "app/main_loop.h"
#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "app/platform/main_loop_state.h"
#include "app/printing.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/engine/playback/record_path_dialog.h"
#include "audio/engine/playback/recording.h"
#include "audio/mixer/windows/config_window.h"
#include "audio/mixer/windows/sync_window.h"
#include "editors/marker_text_window.h"
#include "editors/reclock_window.h"
#include "editors/song_information.h"
#include "editors/tempo_interpreter_window.h"
#include "editors/video_window.h"
#include "hardware/ds2416/ds2416_routing.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/install.h"
#include "hardware/surface/surface_windows.h"
#include "midiwindows/performance_meters.h"
#include "midiwindows/song_settings_window.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "sampler/sampler_state.h"
#include "score/window/score_styles_window.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "viewengine/clipboard.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/default_setup.h"
#include "viewengine/key_names.h"
#include "viewengine/plain_windows.h"
#include "viewengine/preferences_window.h"
#include "viewengine/screensets.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <vector>

namespace mizar::app {
namespace {

// A handler's argument has the item's code in its low byte and, for a question, one of these bits.
// With OpenWindowOfType, 0x0115 asks whether code 0x15 is enabled, 0x0215 whether it is checked,
// and 0x0015 runs it. A question should change nothing, since it is asked again at each menu
// refresh.
constexpr int16_t kAskEnabled = 0x100;
constexpr int16_t kAskChecked = 0x200;
// Bounds the scan of one list in Walk::run; the regular end of a list is an entry whose kind is
// zero.
constexpr int kMaxListEntries = 9999;

// Both bits are compared together, so a match needs exactly that one question. A value with 0x300
// set matches neither, and a handler that makes just these two tests would go on to its action.
bool asks(int16_t a, int16_t bit) {
    return (a & 0x300) == bit;
}

// The enabled question is not answered here: it reaches MenuSearchHelp with its bit still set,
// together with the item's code.
int16_t SearchHelpItem(int16_t a) {
    if (asks(a, kAskChecked)) return 0;
    return int16_t(MenuSearchHelp(a));
}

int16_t HowToUseHelpItem(int16_t a) {
    if (asks(a, kAskEnabled)) return 1; // the help window's own page needs no help file
    if (asks(a, kAskChecked)) return 0;
    return int16_t(MenuHowToUseHelp());
}

// Undo, Redo, the undo history and the window's clipboard items belong to the view engine; while
// the controller assignment window is in front, Undo takes back the surface layer's newest edit.
int16_t EditUndoItem(int16_t a) {
    namespace hs = hardware::surface;
    // The front window is looked up for questions as well as for running, so the gray state of
    // Undo and its action follow the same window. Code 0 alone is diverted; Redo, code 6, goes to
    // the view engine even while the assignment window is in front.
    const hs::SurfaceWindow* front = hs::CurrentSurfaceWindow();
    if ((a & 0xFF) == 0 && front && front->kind == hs::kAssignmentWindow) {
        if (asks(a, kAskEnabled)) return hs::SurfaceUndoDepth() > 0 ? 1 : 0;
        if (asks(a, kAskChecked)) return 0;
        hs::UndoSurfaceStep();
        return 1;
    }
    return int16_t(view::EditMenuCommand(a));
}

// Windows > Screensets: lock, copy and paste of the current screenset.
int16_t ScreensetItem(int16_t a) {
    return ScreensetMenuCommand(a);
}

// The card's routing shows the patch settings whether or not its driver family runs.
int16_t Ds2416RoutingItem(int16_t a) {
    if (asks(a, kAskEnabled)) return 1;
    if (asks(a, kAskChecked)) return 0;
    hardware::ds2416::Ds2416OpenRoutingWindow();
    return 0;
}

// Audio > the table of one driver family's channels.
int16_t AudioConfigurationItem(int16_t a) {
    if (asks(a, kAskEnabled)) return 1;
    if (asks(a, kAskChecked)) return 0;
    audio::config::AudioConfigWindowOpen();
    return 0;
}

// Audio > the sampler's instrument editor, on no instrument until one is made or opened in it.
int16_t InstrumentEditorItem(int16_t a) {
    // This answer also guards the call below, which uses open_editor without testing it.
    // RunMenuCommand asks it again right before running the item.
    if (asks(a, kAskEnabled))
        return CurrentDocument() != nullptr && sampler::Sampler().open_editor != nullptr;
    if (asks(a, kAskChecked)) return 0;
    sampler::Sampler().open_editor(nullptr, nullptr);
    return 0;
}

// Audio > the synchronisation check's window (checked while open).
int16_t AudioSyncWindowItem(int16_t a) {
    if (asks(a, kAskEnabled)) return 1;
    if (asks(a, kAskChecked)) return audio::windows::AudioSyncWindowIsOpen() ? 1 : 0;
    audio::windows::AudioSyncWindowOpen();
    return 0;
}

// Windows > the video window and its settings (the parameter's low byte: 0, 1 float, 3 settings).
int16_t VideoPlayerItem(int16_t a) {
    if (asks(a, kAskChecked)) return 0;
    return int16_t(editors::VideoCommand(a));
}

// Audio > the load meters' window (with Ctrl the audio synchronisation display instead).
int16_t SystemPerformanceItem(int16_t a) {
    if (asks(a, kAskEnabled)) return 1;
    if (asks(a, kAskChecked)) return 0;
    return int16_t(midiwin::OpenSystemPerformance(1));
}

// Audio > the record path dialog and the two recording switches (gray while recording).
int16_t RecordPathItem(int16_t a) {
    if (asks(a, kAskEnabled)) return 1;
    if (asks(a, kAskChecked)) return 0;
    audio::RecordPathDialogOpen();
    return 0;
}

int16_t PunchOnTheFlyItem(int16_t a) {
    // The code is dropped and just the question bits are passed on, so the audio layer answers
    // enabled and checked itself and takes 0 as the order to run.
    return int16_t(audio::TogglePunchOnTheFly(a & 0x300));
}

int16_t AutoInputMonitoringItem(int16_t a) {
    return int16_t(audio::ToggleAutoInputMonitoring(a & 0x300));
}

// Options > Preferences: the code is the page.
int16_t PreferencesItem(int16_t a) {
    if (asks(a, kAskEnabled)) return 1;
    if (asks(a, kAskChecked)) return 0;
    view::OpenPreferencesAtPage(a & 0xFF);
    return 0;
}

// Options > Song Settings: code 63 is the Metronome window, the others pages of Song Settings.
int16_t SongSettingsItem(int16_t a) {
    return midiwin::MenuSongSettings(a);
}

// Windows > Score Styles: the list of the song's styles.
int16_t ScoreStylesItem(int16_t a) {
    if (asks(a, kAskEnabled)) return song::CurrentSong() != nullptr;
    if (asks(a, kAskChecked)) return 0;
    score::OpenScoreStylesWindow(score::kStylesListMode);
    return 0;
}

// Windows > Open Marker Text: the text of the marker at the song position, else of the first.
int16_t MarkerTextItem(int16_t a) {
    if (asks(a, kAskEnabled)) return song::CurrentSong() != nullptr && song::MarkerCount() > 0;
    if (asks(a, kAskChecked)) return 0;
    // The song is used without a null test because the enabled answer above already requires one.
    // If neither search finds a marker, no window opens.
    song::SongArena* s = song::CurrentSong();
    song::Addr m = song::FindMarkerAt(int32_t(song::HeaderU32(s, song::hdr::kSongPosition)), -2);
    if (!m) m = song::FindMarkerAt(0, -1);
    if (m) editors::OpenMarkerTextOfMarker(m);
    return 0;
}

// Options > Song Information: the song's tables counted, kept current while open.
int16_t SongInformationItem(int16_t a) {
    return int16_t(editors::SongInformationCommand(a));
}
int16_t MidiRemoteItem(int16_t a) {
    return int16_t(editors::MidiRemoteCommand(a));
}

// Options > Control Surfaces: the Setup window, and the Install window beside it.
int16_t SurfaceSetupItem(int16_t a) {
    if (asks(a, kAskEnabled)) return 1;
    if (asks(a, kAskChecked)) return 0;
    hardware::surface::OpenSurfaceWindowKind(hardware::surface::kDeviceListWindow);
    return 0;
}
int16_t SurfaceAssignmentsItem(int16_t a) {
    if (asks(a, kAskEnabled)) return 1;
    if (asks(a, kAskChecked)) return 0;
    hardware::surface::OpenSurfaceWindowKind(hardware::surface::kAssignmentWindow);
    return 0;
}
int16_t SurfaceMonitorItem(int16_t a) {
    if (asks(a, kAskEnabled)) return 1;
    if (asks(a, kAskChecked)) return 0;
    hardware::surface::OpenSurfaceWindowKind(hardware::surface::kMonitorWindow);
    return 0;
}
int16_t SurfacePreferencesItem(int16_t a) {
    if (asks(a, kAskEnabled)) return 1;
    if (asks(a, kAskChecked)) return 0;
    hardware::surface::OpenSurfaceWindowKind(hardware::surface::kPreferencesWindow);
    return 0;
}
int16_t SurfaceInstallItem(int16_t a) {
    if (asks(a, kAskEnabled)) return 1;
    if (asks(a, kAskChecked)) return 0;
    hardware::surface::ShowInstallWindow();
    return 0;
}

int16_t ReclockSongItem(int16_t a) {
    // The window's own function decides whether it can open: 0x100 puts the question to it, 0
    // opens the window.
    if (asks(a, kAskEnabled)) return editors::OpenReclockWindow(0x100);
    if (asks(a, kAskChecked)) return 0;
    editors::OpenReclockWindow(0);
    return 0;
}

int16_t TempoInterpreterItem(int16_t a) {
    if (asks(a, kAskEnabled)) return song::CurrentSong() != nullptr;
    if (asks(a, kAskChecked)) return 0;
    editors::OpenTempoInterpreter(0);
    return 0;
}

int16_t OpenKeyCommandsItem(int16_t a) {
    if (asks(a, kAskEnabled)) return 1;
    if (asks(a, kAskChecked)) return 0;
    view::OpenKeyCommandsWindow();
    return 0;
}

// Shared body for items that are never checked. The caller works out `enabled` before every call,
// even when the item is to run, and the value is read for the enabled question alone. `run` is a
// plain function pointer, so the lambdas passed in can capture nothing and fetch the current
// document again themselves.
int16_t Command(int16_t a, bool enabled, void (*run)()) {
    if (asks(a, kAskEnabled)) return enabled;
    if (asks(a, kAskChecked)) return 0;
    run();
    return 0;
}

int16_t MenuNew(int16_t a) {
    if (asks(a, kAskEnabled)) return 1;
    // GetAsyncKeyState sets the top bit of its 16-bit result while the key is down, which makes
    // the value negative.
    bool empty = gui::GetAsyncKeyState(gui::VK_CONTROL) < 0;
    ReportFileError(NewDocumentFromAutoload(!empty));
    return 0;
}
int16_t MenuOpen(int16_t a) {
    return Command(a, true, [] {
        std::string path = AskOpenFileName();
        if (!path.empty()) OpenDocumentPath(path);
    });
}
int16_t MenuClose(int16_t a) {
    return Command(a, CurrentDocument() != nullptr, [] { CloseDocumentAsking(CurrentDocument()); });
}
int16_t MenuSave(int16_t a) {
    DocumentRecord* d = CurrentDocument();
    // Save is gray until the document has changed. As RunMenuCommand repeats the enabled question,
    // its key does nothing on an unchanged document either.
    return Command(a, d && d->changed, [] { ReportFileError(SaveDocument(CurrentDocument(), kSaveNormal)); });
}
int16_t MenuSaveAs(int16_t a) {
    return Command(a, CurrentDocument() != nullptr,
                   [] { ReportFileError(SaveDocument(CurrentDocument(), kSaveAs)); });
}
int16_t MenuSaveCopy(int16_t a) {
    return Command(a, CurrentDocument() != nullptr,
                   [] { ReportFileError(SaveDocument(CurrentDocument(), kSaveACopy)); });
}
int16_t MenuRevert(int16_t a) {
    DocumentRecord* d = CurrentDocument();
    // Needs a changed document with a folder; a document whose folder is empty leaves the item
    // gray.
    return Command(a, d && d->changed && !d->folder.empty(), [] { RevertDocument(CurrentDocument()); });
}
int16_t MenuQuit(int16_t a) {
    // Choosing Quit need not end the program: OnQuit returns without setting the quit flag when
    // the ReWire check refuses or when closing the documents is cancelled.
    return Command(a, true, [] { OnQuit(); });
}

// What belongs to the bar now shown. Everything here is rebuilt together, because destroying the
// bar also destroys the submenus whose handles are kept here.
struct MenuState {
    gui::HMENU bar = nullptr;
    // The top-level popups in the order of kMenuBarList. Menus inserted for a window are not among
    // them, so an index here stays the same while positions on the bar shift.
    gui::HMENU submenus[6] = {};
    gui::HMENU recent = nullptr;
    // The ids appended to Open Recent, kept so that the next rebuild can delete exactly those
    // entries.
    std::vector<uint32_t> recent_ids;
    // The same for the open documents at the end of the Windows menu. Their separator has no id of
    // its own, hence the separate flag.
    std::vector<uint32_t> document_ids;
    bool document_separator = false;
    // The window whose menus the bar shows beside the global ones, and how many menus of its own
    // stand before Windows; whether its Edit items replace the global ones.
    WindowRecord* window = nullptr;
    // Added to kMenuWindows, this gives the present bar position of the Windows menu.
    int inserted = 0;
    bool edit_replaced = false;
};

MenuState& menu_state() {
    static MenuState s;
    return s;
}

// The low byte is the window type. An installed hook takes precedence over the document's own
// openWindow, yet the item is enabled only with a current document even when the hook would do the
// work.
int16_t OpenWindowOfType(int16_t a) {
    if (asks(a, kAskEnabled)) return CurrentDocument() != nullptr;
    if (asks(a, kAskChecked)) return 0;
    DocumentRecord* d = CurrentDocument();
    if (OpenWindowOfTypeHook open_window = InstalledOpenWindowOfTypeHook()) {
        open_window(a & 0xFF);
    } else if (d && d->openWindow) {
        d->openWindow(d, a & 0xFF);
    }
    return 0;
}

int16_t WindowCommand(int16_t a) {
    if (asks(a, kAskEnabled)) return ActiveWindowRecord() != nullptr || CurrentDocument() != nullptr;
    if (asks(a, kAskChecked)) return 0;
    gui::HWND client = Shell().mdiClient;
    WindowRecord* active = ActiveWindowRecord();
    switch (a & 0xFF) {
    case 0: // next window
        gui::SendMessage(client, gui::WM_MDINEXT, 0, 0);
        break;
    case 1: // close window: the song goes with its last window
        // A count of one means the active window is the last of its document, so the document is
        // closed with its question about saving. A window without a document, or one of several,
        // is just asked to close.
        if (active && active->document && WindowCountOfDocument(active->document) <= 1)
            CloseDocumentAsking(active->document);
        else if (active)
            RequestCloseWindowRecord(active);
        break;
    case 2:
        gui::SendMessage(client, gui::WM_MDITILE, gui::MDITILE_VERTICAL, 0);
        break;
    case 3:
        gui::SendMessage(client, gui::WM_MDITILE, gui::MDITILE_HORIZONTAL, 0);
        break;
    case 4:
        gui::SendMessage(client, gui::WM_MDICASCADE, 0, 0);
        break;
    case 5: // zoom
        if (active && active->window) gui::ShowWindow(active->window, gui::SW_SHOWMAXIMIZED);
        break;
    }
    return 0;
}

int16_t ViewSize(int16_t a) {
    if (asks(a, kAskEnabled)) return ActiveWindowRecord() != nullptr;
    if (asks(a, kAskChecked)) return 0;
    // The lowest bit of the code picks the direction: Larger View has code 1 and sends 1, Smaller
    // View has code 0 and sends -1. The window sees the same kZoomWheel message in both cases.
    CallWindowHandler(ActiveWindowRecord(), kZoomWheel, (a & 1) ? 1 : -1, 3, 0);
    return 0;
}

int16_t About(int16_t a) {
    if (asks(a, kAskEnabled)) return 1;
    if (asks(a, kAskChecked)) return 0;
    // Without an installed hook the item stays enabled and choosing it does nothing.
    if (AboutHook h = InstalledAboutHook()) h();
    return 0;
}

// Builders for table entries: handler, title and parameter. A title has up to three fields split
// by '|', the text, a key hint and a help line; '&' marks the access key and leading blanks are
// removed before it is shown.
#define CMD(h, t, p)                                                                                         \
    MenuItem {                                                                                               \
        kMenuCommand, h, nullptr, t, p                                                                       \
    }
// A separator is stored as a command entry, so it uses up a command number like any other item.
// Adding or removing one shifts the numbers after it.
#define SEP                                                                                                  \
    MenuItem {                                                                                               \
        kMenuCommand, nullptr, nullptr, "-", kMenuDisabled                                                   \
    }
#define SUB(l, t)                                                                                            \
    MenuItem {                                                                                               \
        kMenuSubmenu, nullptr, l, t, 0x3000                                                                  \
    }
// The zero kind of this entry ends a list. Walk and the loops over kEditList and kMenuBarList run
// until they meet it.
#define END                                                                                                  \
    MenuItem {}

// Stays empty on purpose: the walk still creates a popup for it, and BuildRecentFilesMenu fills
// that popup directly with ids outside the counted range.
MenuItem kRecentList[] = {END};
MenuItem kExportList[] = {
    CMD(ExportMidiFileCommand, "E&xport Selection as MIDI File...", 0x0100),
    CMD(OmfExportCommand, "Export Song as OMF File...", 0x0100),
    CMD(OpenTlExportCommand, "Export Song as OpenTL File...", 0x0100),
    CMD(ExportSongFormat48, "Export Song as Mizar 4.8 Song...", 0x0100),
    END,
};
// Numbers follow from position. Counted from kFirstGlobalCommand, New is +0 and Open is +1; the
// Open Recent submenu takes none, the separator is +2 and Close is +3. Code that needs a lasting
// reference should look an item up by title or handler, not store its number.
MenuItem kFileList[] = {
    CMD(MenuNew, "&New|^N", 0x0100),
    CMD(MenuOpen, "&Open...|^O", 0x0100),
    SUB(kRecentList, "Open Recent"),
    SEP,
    CMD(MenuClose, "&Close", 0x0100),
    CMD(MenuSave, "&Save|^S", 0x0100),
    CMD(MenuSaveAs, "Save &As...|^M", 0x0100),
    CMD(MenuSaveCopy, "Save a &Copy as...", 0x0100),
    CMD(MenuRevert, "&Revert to Saved", 0x0100),
    SEP,
    CMD(MenuPageSetup, "Pa&ge Setup...", 0x0100),
    CMD(MenuPrint, "&Print|^P", 0x0100),
    SEP,
    CMD(ImportMidiFileCommand, "&Import...", 0x0100),
    CMD(InterchangeImportCommand, "Import OMF/OpenTL File to Song...", 0x0100),
    SUB(kExportList, "Export"),
    CMD(BounceMenuItem, "&Bounce...", 0x0100),
    SEP,
    CMD(MenuQuit, "&Quit|^Q", 0x0000),
    END,
};
// SetPopupItemText addresses these entries by their place in the list, so reordering them changes
// which item a caller renames. The low byte is the edit code passed on by EditUndoItem and is
// independent of that place.
MenuItem kEditList[] = {
    CMD(EditUndoItem, " Undo|^Z|Undoes the last action", 0x0100),
    CMD(EditUndoItem, "&Redo|^Y", 0x0106),
    CMD(EditUndoItem, "Undo History...", 0x0107),
    CMD(EditUndoItem, "Delete Undo History", 0x0108),
    SEP,
    CMD(EditUndoItem, " Cut|^X|Cuts the selection and moves it on the Clipboard", 0x0101),
    CMD(EditUndoItem, " Copy|^C|Copies the selection to the Clipboard", 0x0102),
    CMD(EditUndoItem, " Paste|^V|Inserts the Clipboard contents at the insertion point", 0x0103),
    CMD(EditUndoItem, " Clear|BS|Deletes the selection", 0x0104),
    SEP,
    CMD(EditUndoItem, " Select &All|^A|Selects all Objects or text", 0x0105),
    END,
};
MenuItem kAudioList[] = {
    CMD(OpenWindowOfType, "Audio Window...|^9", 0x0115),
    CMD(OpenWindowOfType, "Sample Editor...|^0", 0x0116),
    CMD(OpenWindowOfType, " &WavePlayer...", 0x011E),
    CMD(InstrumentEditorItem, "KVQ36 Instrument Editor", 0x0100),
    SEP,
    CMD(AudioConfigurationItem, " &Audio Configuration...", 0x0100),
    CMD(Ds2416RoutingItem, " DS2416 Routing", 0x0100),
    SEP,
    CMD(AudioSyncWindowItem, " Audio/MIDI Synchronisation...", 0x0100),
    CMD(SystemPerformanceItem, "System Performance...", 0x0100),
    SEP,
    CMD(RecordPathItem, " Set Audio Record Path ... ", 0x0100),
    CMD(PunchOnTheFlyItem, " Punch on the Fly", 0x0300),
    CMD(AutoInputMonitoringItem, " Auto Input Monitoring", 0x0300),
    END,
};
MenuItem kPreferencesList[] = {
    CMD(PreferencesItem, "Communication...", 0x0100 | 0),
    CMD(PreferencesItem, "Global...", 0x0100 | 1),
    CMD(PreferencesItem, "Display...", 0x0100 | 2),
    CMD(PreferencesItem, "Score...", 0x0100 | 3),
    CMD(PreferencesItem, "Reset Messages...", 0x0100 | 4),
    SEP,
    CMD(PreferencesItem, "Audio...", 0x0100 | 5),
    CMD(PreferencesItem, "Audio Driver...", 0x0100 | 6),
    CMD(PreferencesItem, "Audio Driver 2...", 0x0100 | 7),
    CMD(PreferencesItem, "Surround...", 0x0100 | 8),
    END,
};
MenuItem kSongSettingsList[] = {
    CMD(SongSettingsItem, "Recording Options...", 0x0100 | 0),
    CMD(SongSettingsItem, "MIDI Options...", 0x0100 | 1),
    CMD(SongSettingsItem, "Chase Events...", 0x0100 | 2),
    SEP,
    CMD(SongSettingsItem, "Metronome...", 0x0100 | 63),
    END,
};
MenuItem kSurfaceList[] = {
    CMD(SurfaceSetupItem, "&Setup...", 0x0100),
    CMD(SurfaceInstallItem, "&Install...", 0x0100),
    CMD(SurfaceAssignmentsItem, "&Controller Assignments...", 0x0100),
    CMD(SurfaceMonitorItem, "&MIDI Monitor...", 0x0100),
    CMD(SurfacePreferencesItem, "&Preferences...", 0x0100),
    END,
};
// The submenus stand last: keyboard travel along the bar (Right) would enter a submenu that
// opens the list highlighted.
MenuItem kOptionsList[] = {
    CMD(OpenWindowOfType, " Tempo List Editor...", 0x010B),
    CMD(TempoInterpreterItem, " Tempo Interpreter...", 0x0100),
    CMD(ReclockSongItem, "Reclock Song...", 0x0100),
    CMD(OpenWindowOfType, "Signature/Key Change List Editor...", 0x0122),
    CMD(OpenKeyCommandsItem, "Key Commands...", 0x0100),
    CMD(SongInformationItem, "Song Information...", 0x0100),
    CMD(MidiRemoteItem, " MIDI Remote", 0x0310),
    SEP,
    SUB(kSurfaceList, "Control Surfaces"),
    SUB(kPreferencesList, "Preferences"),
    SUB(kSongSettingsList, "Song Settings"),
    END,
};
MenuItem kScreensetList[] = {
    CMD(ScreensetItem, " Lock Screenset", 0x027F),
    CMD(ScreensetItem, "Copy Screenset", 0x0000),
    CMD(ScreensetItem, "Paste Screenset", 0x017E),
    END,
};
MenuItem kWindowsList[] = {
    SUB(kScreensetList, " Screensets"),
    SEP,
    CMD(OpenWindowOfType, "Open &Arrange|^1", 0x0109),
    CMD(OpenWindowOfType, "Open Track &Mixer", 0x0121),
    CMD(OpenWindowOfType, "Open Event &List|^2", 0x0101),
    CMD(OpenWindowOfType, "Open &Score|^3", 0x0108),
    CMD(OpenWindowOfType, "Open &Transform|^4", 0x0106),
    CMD(OpenWindowOfType, "Open &Hyper Edit|^5", 0x0103),
    CMD(OpenWindowOfType, "Open &Matrix Edit|^6", 0x0102),
    CMD(OpenWindowOfType, "Open Transport|^7", 0x010A),
    CMD(OpenWindowOfType, "Open &Environment|^8", 0x0110),
    CMD(OpenWindowOfType, " Open Keyboard Window", 0x0124),
    CMD(ScoreStylesItem, " Score &Styles...", 0x0100),
    CMD(MarkerTextItem, "Open Marker Text...", 0x0100),
    CMD(VideoPlayerItem, "Video Player...", 0x0100),
    CMD(VideoPlayerItem, "Video Player as Float...", 0x0101),
    CMD(VideoPlayerItem, "Video Settings...", 0x0103),
    SEP,
    CMD(ViewSize, "L&arger View|^n+", 0x0101),
    CMD(ViewSize, "Smaller &View|^n-", 0x0100),
    CMD(WindowCommand, "&Next Window", 0x0100),
    CMD(WindowCommand, "&Zoom Window|^#", 0x0105),
    CMD(WindowCommand, "&Close Window|^F4", 0x0101),
    CMD(WindowCommand, "&Tile Windows", 0x0102),
    CMD(WindowCommand, "Tile Windows &horizontally", 0x0103),
    CMD(WindowCommand, "Stac&k Windows", 0x0104),
    END,
};
// The help files' items: the template takes each file's title in turn.
MenuItem kHelpFileTemplate = CMD(SearchHelpItem, "Help", 0x0163);
// The generator comes first and yields one item per help file, so the numbers of the entries below
// it depend on how many there are. With two help files, Search Help gets the third number of this
// menu.
MenuItem kHelpList[] = {
    MenuGeneratorEntry(&kHelpFileTemplate, HelpFileMenuItems),
    CMD(SearchHelpItem, "&Search Help...", 0x0001),
    CMD(HowToUseHelpItem, "How to &use Help", 0x0002),
    SEP,
    CMD(About, "&About ^0...", 0x0001),
    END,
};
// The order is shared with kMenuEdit, kMenuAudio and kMenuWindows, which index this list,
// MenuState::submenus and the bar. Moving a menu means changing those constants too. The three
// underscores in the Windows title are the place WindowsMenuTitle fills in.
MenuItem kMenuBarList[] = {
    SUB(kFileList, "&File"),
    SUB(kEditList, " &Edit "),
    SUB(kAudioList, " &Audio "),
    SUB(kOptionsList, " &Options "),
    SUB(kWindowsList, "&Windows  ___"),
    SUB(kHelpList, "&Help"),
    END,
};

#undef CMD
#undef SEP
#undef SUB
#undef END

// Key commands that run a menu item of another name ("Open Transport..." is the Windows menu's
// "Open Transport"): the item shows the command's key and the command runs the item.
struct ItemKeyCommand {
    // An item is recognised by handler and low byte together, since many items share
    // OpenWindowOfType. For example, Open Transport has parameter 0x010A, whose low byte 0x0A
    // leads to command 499.
    MenuHandler handler;
    uint8_t parameter;
    int command;
};
// The Options menu's windows are among them: Preferences... opens the Global page.
constexpr ItemKeyCommand kItemKeyCommands[] = {
    {OpenWindowOfType, 0x09, 686}, {OpenWindowOfType, 0x21, 690}, {OpenWindowOfType, 0x01, 487},
    {OpenWindowOfType, 0x08, 488}, {OpenWindowOfType, 0x06, 775}, {OpenWindowOfType, 0x03, 490},
    {OpenWindowOfType, 0x02, 489}, {OpenWindowOfType, 0x0A, 499}, {OpenWindowOfType, 0x10, 495},
    {OpenWindowOfType, 0x15, 497}, {OpenWindowOfType, 0x16, 498}, {MenuSaveAs, 0x00, 32},
    {PreferencesItem, 0x01, 30},   {OpenWindowOfType, 0x0B, 39},  {SongSettingsItem, 0x00, 62},
    {SongSettingsItem, 0x01, 61},
};

// A title's own hint is shown only as Ctrl ('^') and a key or a key's name ("^F4", "BS"): its other
// modifier letters ("sB") name keys that no key command of the item holds.
bool plain_key_hint(const std::string& hint) {
    // The leading '^' is skipped before looking for lower-case letters. "^F4" and "BS" pass, "^n+"
    // fails on its 'n', and a lone '^' fails because no key follows it.
    const size_t from = hint[0] == '^' ? 1 : 0;
    if (from >= hint.size()) return false;
    for (size_t i = from; i < hint.size(); ++i)
        if (std::islower(static_cast<unsigned char>(hint[i]))) return false;
    return true;
}

// Gives the command linked to the item, or -1 when the table has none. Callers then fall back on
// matching by title.
int linked_key_command(const MenuItem& item) {
    for (const ItemKeyCommand& k : kItemKeyCommands)
        if (item.handler == k.handler && (item.parameter & 0xFF) == k.parameter) return k.command;
    return -1;
}

int ScreensetNumber() {
    return song::file::FileState().screenset;
}

// A null title counts as a separator, so code that has passed this test may use the title as a
// string.
bool is_separator(const MenuItem& item) {
    return !item.title || std::strcmp(item.title, "-") == 0;
}

// Walks a list in order: `on_group` for submenus (its answer, when not null, is the menu that
// receives the submenu's items), `on_item` for command items with their numbers. A true answer of
// `on_item` stops the walk.
struct Walk {
    // The number the next command item gets. The caller must set it to the first number of the
    // list's range before run, otherwise the numbers do not match those in the native menu.
    uint32_t counter = 0;
    std::function<void*(MenuItem&, void* parent)> on_group;
    std::function<bool(MenuItem&, uint32_t number, void* parent)> on_item;
    bool stopped = false;

    // The count advances before the callback is asked and whatever it answers, so entries a caller
    // ignores still use up their numbers. The result tells a generator whether to go on making
    // items.
    bool visit(MenuItem& item, void* parent) {
        uint32_t number = counter++;
        if (on_item && on_item(item, number, parent)) stopped = true;
        return !stopped;
    }

    // Goes through one list and enters submenus depth first. `stopped` is tested at every level,
    // so a match inside a nested list also ends the loops around it. A null list is accepted and
    // does nothing, which lets callers pass on a window without menus.
    void run(MenuItem* list, void* parent) {
        for (int i = 0; list && i < kMaxListEntries && list[i].kind && !stopped; ++i) {
            MenuItem& item = list[i];
            // Bit 0x20 of the kind is masked out here and in the two tests below, so an entry is
            // handled alike with or without it.
            if ((item.kind & ~0x20) == kMenuSubmenu) {
                // A submenu takes no number itself. on_group is called before its items, which
                // lets the builder create the popup that they are then appended to, even when the
                // list turns out empty.
                void* sub = on_group ? on_group(item, parent) : nullptr;
                run(item.list, sub);
            } else if ((item.kind & ~0x20) == kMenuCommand) {
                visit(item, parent);
            } else if ((item.kind & ~0x20) == kMenuGenerator && item.generator && item.list) {
                // Each generated item counts as one more command item, numbered in order.
                item.generator(*item.list, [&](MenuItem& made) { return visit(made, parent); });
            }
        }
    }
};

// Picks the list and its number range together so that they cannot be mixed: null stands for the
// global bar, a record for that window's menus. The result can be null for a window without menus.
MenuItem* menus_of(WindowRecord* record, uint32_t* first) {
    *first = record ? kFirstWindowCommand : kFirstGlobalCommand;
    if (!record) return kMenuBarList;
    return static_cast<MenuItem*>(record->menus);
}

// The item of a command number; the generated item index it was walked with in `index`.
MenuItem* find_by_number(WindowRecord* record, uint32_t command, int* index = nullptr) {
    uint32_t first;
    MenuItem* list = menus_of(record, &first);
    MenuItem* found = nullptr;
    // Walking past generated items can change the shared index, so it is saved here and restored
    // after the walk. The value belonging to the match is read inside the callback, before that
    // restore; without a match `index` keeps what the caller put in.
    const int before = MenuGeneratedItemIndex();
    Walk w;
    w.counter = first;
    w.on_item = [&](MenuItem& item, uint32_t number, void*) {
        if (number != command) return false;
        found = &item;
        if (index) *index = MenuGeneratedItemIndex();
        return true;
    };
    w.run(list, nullptr);
    MenuGeneratedItemIndex() = before;
    return found;
}

// Puts the questions an item wants to its handler and stores the answers as bits in the item
// itself. item_flags and UpdateMenuStates read those bits, so this must run first. An item that
// asks nothing keeps the state written in its table.
void ask_states(MenuItem& item) {
    if (!item.handler || is_separator(item)) return;
    // Only the code goes along. The state bits kept in the same parameter would otherwise reach
    // the handler as part of its argument.
    int16_t low = int16_t(item.parameter & 0xFF);
    if (item.parameter & kMenuAsksEnabled) {
        if (item.handler(int16_t(low | kAskEnabled)))
            item.parameter &= uint16_t(~kMenuDisabled);
        else
            item.parameter |= kMenuDisabled;
    }
    if (item.parameter & kMenuAsksChecked) {
        if (item.handler(int16_t(low | kAskChecked)))
            item.parameter |= kMenuChecked;
        else
            item.parameter &= uint16_t(~kMenuChecked);
    }
}

uint32_t item_flags(const MenuItem& item) {
    if (is_separator(item)) return gui::MF_SEPARATOR;
    uint32_t flags = gui::MF_STRING;
    if (item.parameter & kMenuDisabled) flags |= gui::MF_GRAYED;
    if (item.parameter & kMenuChecked) flags |= gui::MF_CHECKED;
    return flags;
}

// Splits at the last slash and leaves the slash with the folder: "/music/demo.song" returns
// "demo.song" and sets `folder` to "/music/". A path without a slash is returned whole with an
// empty folder.
std::string file_name_of(const std::string& path, std::string* folder) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder->clear();
        return path;
    }
    *folder = path.substr(0, slash + 1);
    return path.substr(slash + 1);
}

// The Windows menu's title ends in three characters that show the screenset: '#' while it is
// locked (else a blank) and its number in two characters.
std::string WindowsMenuTitle(std::string title) {
    // Any title that does not end in the three underscores comes back unchanged, so the number is
    // filled in just once and only where a place for it exists.
    if (title.size() < 3 || title.compare(title.size() - 3, 3, "___") != 0) return title;
    // Clamped because there is room for two digits; 120 would show as 99. A locked screenset 7
    // gives "# 7" and an unlocked 12 gives " 12", both three characters long, so the title keeps
    // its length.
    int screenset = std::clamp(ScreensetNumber(), 0, 99);
    char tail[4] = {view::Screensets().locked ? '#' : ' ', screenset >= 10 ? char('0' + screenset / 10) : ' ',
                    char('0' + screenset % 10), 0};
    return title.substr(0, title.size() - 3) + tail;
}

} // namespace

int16_t ExportSongFormat48(int16_t a) {
    const bool query = (a & 0x300) != 0;
    // Read before the save, because writing the copy clears the mark that is restored below.
    const bool was_changed = DocumentSongChanged(CurrentDocument());
    song::file::SongFileState& st = song::file::FileState();
    // The format is chosen through shared state, not an argument, so the flag is set just around
    // the call and later saves do not see it. Questions pass through here as well and get the
    // answer of Save a Copy.
    st.save_as_48 = true;
    const int16_t answer = MenuSaveCopy(a);
    st.save_as_48 = false;
    // Writing the copy cleared the song's changed mark; the song itself was not saved.
    if (!query && was_changed) MarkCurrentSongChanged();
    return answer;
}

// Handles the copy, paste and lock codes itself and leaves every other code to the view engine,
// questions included. Both the menu items and the key commands installed below come through here.
int16_t ScreensetMenuCommand(int16_t a) {
    const int n = a & 0xFF;
    if (n != kScreensetCopy && n != kScreensetPaste && n != kScreensetLock)
        return int16_t(view::ScreensetMenuCommand(uint16_t(a)));
    // Lock alone can show a check mark. Of the three, only Paste can be gray, namely while the
    // clipboard holds no screenset.
    if (a & kAskChecked) return n == kScreensetLock ? view::Screensets().locked : 0;
    if (a & kAskEnabled)
        return n == kScreensetPaste ? view::ClipboardSongOfKind(view::kClipScreenset) != nullptr : 1;
    switch (n) {
    case kScreensetCopy:
        view::ClipboardCopy(view::kClipScreenset, 0);
        break;
    case kScreensetPaste:
        view::ClipboardPaste(view::kClipScreenset, 0, -1, 0);
        break;
    default:
        // The open windows are stored first: locking keeps the arrangement as it is now, and
        // unlocking stores nothing (the screenset is still locked while they are stored).
        view::SaveScreensetWindows();
        view::Screensets().locked = !view::Screensets().locked;
        view::SelectScreensetNumber(view::CurrentScreenset());
        break;
    }
    return 1;
}

// Ties three key commands to the function behind the Screensets menu, so that a key and its menu
// item act the same way. Each registration also passes the code of its action.
void InstallShellMenuHandlers() {
    view::SetCommandHandler(
        479, [](int p) { return int(ScreensetMenuCommand(int16_t(p))); }, kScreensetLock);
    view::SetCommandHandler(
        703, [](int p) { return int(ScreensetMenuCommand(int16_t(p))); }, kScreensetCopy);
    // The command asks no enabled state: the clipboard's paste decides.
    view::SetCommandHandler(
        704, [](int p) { return int(ScreensetMenuCommand(int16_t(p & 0xFF))); }, kScreensetPaste);
}

// Makes the text the native menu shows: title, then a tab and the key if there is one. "&Save|^S"
// becomes "&Save", a tab and "Ctrl+S" when no key command supplies a key. The '&' is left in for
// the menu to underline the access key.
std::string MenuItemText(const MenuItem& item) {
    if (is_separator(item)) return "-";
    std::string title = item.title;
    size_t start = title.find_first_not_of(' ');
    title = start == std::string::npos ? std::string() : title.substr(start);
    size_t end = title.find_first_of("|\t");
    std::string hint;
    // A tab may end the text too, but only a bar starts a hint. The hint runs to the next bar or,
    // without one, to the end of the title.
    if (end != std::string::npos && title[end] == '|') {
        size_t next = title.find('|', end + 1);
        hint = title.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
    }
    std::string shown = title.substr(0, end);
    std::string out;
    for (size_t i = 0; i < shown.size(); ++i) {
        // Replaced in the visible part only. In "&About ^0..." it becomes the product name, while
        // the "^0" after the bar in "Sample Editor...|^0" is a hint and is read as Ctrl and 0.
        if (shown.compare(i, 2, "^0") == 0) {
            out += kProductName;
            ++i;
        } else if (shown[i] == '(' && i + 3 < shown.size() && shown[i + 1] == '&' && shown[i + 3] == ')') {
            // Drops an access key written as a group such as "(&X)". Three characters are skipped
            // here and the fourth by the loop's own step.
            i += 3;
        } else {
            out.push_back(shown[i]);
        }
    }
    // The key of the item's key command (linked above, else of that name) when the key commands
    // have one; else the title's hint, where '^' is Ctrl.
    const int command = linked_key_command(item);
    // A linked command whose table entry gives no key text leaves this empty, and the title's hint
    // is then used just as for an unlinked item.
    std::string key = command > 0 ? view::KeyHintText(view::KeyCommands().table[command])
                                  : view::MenuKeyHintForTitle(item.title);
    if (!key.empty()) {
        out += "\t" + key;
    } else if (!hint.empty() && plain_key_hint(hint)) {
        std::string keys;
        for (size_t i = 0; i < hint.size(); ++i) {
            // A '^' in last place has no key after it and is kept as the key itself, so "^^" reads
            // as Ctrl and '^'.
            if (hint[i] == '^' && i + 1 < hint.size())
                keys += "Ctrl+";
            else
                keys.push_back(hint[i]);
        }
        out += "\t" + keys;
    }
    return out;
}

// Runs or questions the menu item that stands for a key command, found by the link table or by its
// shown name. The result is 0 when the command or its item is not found and also after running the
// item, so it tells a caller nothing about success; it has a meaning only for questions.
int RunMenuItemOfCommand(int number, int parameter) {
    const view::CommandRecord* r = view::FindCatalogueCommand(number, nullptr);
    if (!r) return 0;
    char name[64];
    view::CommandDisplayName(name, sizeof name, r);
    // The item whose shown title (before its key) is the command's name: among the menus of the
    // window the bar shows first, as the bar shows that item's key, then among the global ones.
    MenuItem* found = nullptr;
    // Number and owner are kept with the item, since the same item can only be run again through
    // the range it was counted in.
    uint32_t found_number = 0;
    WindowRecord* found_in = nullptr;
    WindowRecord* shown = MenuBarWindow();
    for (int pass = shown ? 0 : 1; pass < 2 && !found; ++pass) {
        WindowRecord* record = pass == 0 ? shown : nullptr;
        uint32_t first = 0;
        MenuItem* list = menus_of(record, &first);
        if (!list) continue;
        Walk w;
        w.counter = first;
        w.on_item = [&](MenuItem& item, uint32_t n, void*) {
            if (is_separator(item) || !item.handler) return false;
            std::string text = MenuItemText(item);
            // A link by number is enough even if the texts differ. Otherwise the part before the
            // tab must equal the name exactly; a text without a tab is compared whole.
            if (linked_key_command(item) != number && text.substr(0, text.find('\t')) != name) return false;
            found = &item, found_number = n, found_in = record;
            return true;
        };
        w.run(list, nullptr);
    }
    if (!found) return 0;
    if (parameter & (kAskEnabled | kAskChecked)) {
        // An item that never asks for its enabled state counts as enabled, without troubling its
        // handler, which might not expect the question.
        if (!(found->parameter & kMenuAsksEnabled) && (parameter & kAskEnabled)) return 1;
        return found->handler(int16_t((found->parameter & 0xFF) | (parameter & 0x300)));
    }
    // Run by number and not through `found`, so that the enabled question is asked again and a
    // generated item gets its index back.
    RunMenuCommand(found_in, found_number);
    return 0;
}

// Writes the text of every global item again after key assignments change. Separators are skipped
// but still counted. The walk covers kMenuBarList alone, not the menus of a window.
void RefreshMenuKeyHints(int) {
    gui::HMENU bar = MenuBar();
    if (!bar) return;
    // Every item: a key may have moved from one command to another.
    Walk w;
    w.counter = kFirstGlobalCommand;
    w.on_group = [](MenuItem&, void* parent) -> void* {
        return parent ? parent : reinterpret_cast<void*>(intptr_t(1));
    };
    w.on_item = [&](MenuItem& item, uint32_t number, void*) {
        if (!is_separator(item)) gui::SetMenuItemText(bar, number, gui::MF_BYCOMMAND, MenuItemText(item));
        return false;
    };
    w.run(kMenuBarList, nullptr);
}

void UpdateWindowsMenuTitle() {
    gui::HMENU bar = MenuBar();
    if (!bar) return;
    for (const MenuItem* i = kMenuBarList; i->kind; ++i) {
        if (i->list != kWindowsList) continue;
        // Set by position, because a popup on the bar has no command number. The position includes
        // the menus inserted for a window; the plain constant would hit one of those.
        gui::SetMenuItemText(bar, uint32_t(MenuBarPositionOfWindows()), gui::MF_BYPOSITION,
                             WindowsMenuTitle(MenuItemText(*i)));
        break;
    }
    // A changed bar is not repainted by itself, so the frame window has to be told to draw it.
    if (Shell().frameWindow) gui::DrawMenuBar(Shell().frameWindow);
}

// Changes the text of one entry of the Edit list and of the live menu. Positions out of range and
// separators are ignored.
void SetPopupItemText(int position, const std::string& text) {
    // The item stores a bare pointer to its title, so the built strings need static storage. An
    // entry here must not be altered without setting the item's pointer again.
    static std::string titles[16];
    int count = 0;
    while (kEditList[count].kind)
        ++count;
    if (position < 0 || position >= count || position >= 16 || is_separator(kEditList[position])) return;
    // The shown text may carry its key after a tab; the item keeps its help text.
    std::string shown = text.substr(
        text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
    // Copied before titles[position] is overwritten, as after a first change the item's title
    // points into that very string.
    std::string old = kEditList[position].title ? kEditList[position].title : "";
    size_t bar = old.find('|');
    std::string tail = bar == std::string::npos ? std::string() : old.substr(bar); // "|hint|help"
    std::string plain = shown.substr(0, shown.find('\t'));
    // Text "Undo Move" with a key after a tab, set on " Undo|^Z|Undoes the last action", gives "
    // Undo Move|^Z|Undoes the last action". The live menu below gets the text with its key, the
    // item the text without it.
    titles[position] = " " + plain + tail;
    kEditList[position].title = titles[position].c_str();
    // While a window's Edit items stand in the menu, the next build shows the new text.
    if (menu_state().edit_replaced) return;
    if (gui::HMENU edit = GlobalSubmenu(kMenuEdit))
        gui::SetMenuItemText(edit, uint32_t(position), gui::MF_BYPOSITION, shown);
}

// Returns the third field of a title. With fewer than two bars, as in "&Open...|^O", there is no
// help and the result is empty.
std::string MenuItemHelp(const MenuItem& item) {
    if (!item.title) return {};
    std::string title = item.title;
    size_t first = title.find('|');
    if (first == std::string::npos) return {};
    size_t second = title.find('|', first + 1);
    return second == std::string::npos ? std::string() : title.substr(second + 1);
}

namespace {

bool has_items(const MenuItem* list) {
    return list && list->kind;
}

// The window's menus join the bar: one titled like a global menu left of Windows joins it (its
// Edit items alone replace the global Edit items; the others follow a separator), any other
// becomes a menu of its own before Windows. Commands are numbered as window commands.
void merge_window_menus(MenuState& s, WindowRecord* record) {
    MenuItem* list = record ? static_cast<MenuItem*>(record->menus) : nullptr;
    // Set only if the window has menus, so a non-null `window` means that its items are in the
    // bar. SwitchMenuBar relies on this when it compares records.
    s.window = list ? record : nullptr;
    if (!list) return;
    Walk w;
    w.counter = kFirstWindowCommand;
    w.on_group = [&](MenuItem& item, void* parent) -> void* {
        const std::string text = MenuItemText(item);
        // Inside one of the window's menus a submenu always becomes a popup of its own. Matching
        // against global titles is done at the top level alone.
        if (parent) {
            gui::HMENU sub = gui::CreatePopupMenu();
            gui::AppendMenu(static_cast<gui::HMENU>(parent), gui::MF_POPUP, reinterpret_cast<uintptr_t>(sub),
                            text);
            return sub;
        }
        for (int i = 0; i < kMenuWindows && item.title; ++i) {
            const char* global = kMenuBarList[i].title;
            // The raw titles are compared, blanks and '&' included, so a window's Edit menu must
            // be titled exactly " &Edit " to join the global one.
            if (!global || std::strcmp(global, item.title) != 0) continue;
            gui::HMENU into = s.submenus[i];
            // A window menu without entries leaves the global one as it is; otherwise an empty
            // Edit list would wipe out the Edit items.
            if (!has_items(item.list)) return into;
            if (i == kMenuEdit) {
                // Deletes at position 0 until nothing is left, because the remaining items move up
                // after each deletion. Only the native items go; kEditList keeps its entries and
                // their numbers.
                while (gui::GetMenuItemCount(into) > 0)
                    gui::DeleteMenu(into, 0, gui::MF_BYPOSITION);
                s.edit_replaced = true;
            } else {
                gui::AppendMenu(into, gui::MF_SEPARATOR, 0, "");
            }
            return into;
        }
        gui::HMENU sub = gui::CreatePopupMenu();
        // Each new menu goes behind those inserted earlier and still before Windows. After two of
        // them Windows stands at kMenuWindows + 2.
        gui::InsertMenu(s.bar, uint32_t(kMenuWindows + s.inserted), gui::MF_BYPOSITION | gui::MF_POPUP,
                        reinterpret_cast<uintptr_t>(sub), text);
        ++s.inserted;
        return sub;
    };
    w.on_item = [&](MenuItem& item, uint32_t number, void* parent) {
        // The questions come first, since item_flags in the next step reads the answers.
        ask_states(item);
        gui::AppendMenu(static_cast<gui::HMENU>(parent), item_flags(item), number, MenuItemText(item));
        return false;
    };
    w.run(list, nullptr);
}

// Builds the whole bar anew. The old one is destroyed and all state cleared before new handles are
// stored. The global menus must exist before the window's are merged into them, and the recent
// files, documents and title come last because they look up the finished bar through menu_state.
void build_bar(WindowRecord* record) {
    MenuState& s = menu_state();
    if (s.bar) gui::DestroyMenu(s.bar);
    s = MenuState{};
    s.bar = gui::CreateMenu();
    int top = 0;
    Walk w;
    w.counter = kFirstGlobalCommand;
    w.on_group = [&](MenuItem& item, void* parent) -> void* {
        gui::HMENU sub = gui::CreatePopupMenu();
        gui::HMENU into = parent ? static_cast<gui::HMENU>(parent) : s.bar;
        std::string text = MenuItemText(item);
        if (item.list == kWindowsList) text = WindowsMenuTitle(text);
        gui::AppendMenu(into, gui::MF_POPUP, reinterpret_cast<uintptr_t>(sub), text);
        // Nested popups are left out, so the stored order matches the top level of kMenuBarList.
        // The limit is the size of the array.
        if (!parent && top < 6) s.submenus[top++] = sub;
        if (item.list == kRecentList) s.recent = sub;
        return sub;
    };
    w.on_item = [&](MenuItem& item, uint32_t number, void* parent) {
        ask_states(item);
        gui::AppendMenu(static_cast<gui::HMENU>(parent), item_flags(item), number, MenuItemText(item));
        return false;
    };
    w.run(kMenuBarList, nullptr);
    merge_window_menus(s, record);
    if (Shell().frameWindow) gui::SetMenu(Shell().frameWindow, s.bar);
    BuildRecentFilesMenu();
    RebuildDocumentMenuEntries();
    EnableDocumentMenus(CurrentDocument() != nullptr);
    UpdateWindowsMenuTitle();
}

} // namespace

void BuildMenuBar() {
    build_bar(nullptr);
}

// Rebuilds only when another window's menus are needed. A window without menus is treated as none,
// so moving between such windows leaves the bar alone.
void SwitchMenuBar(WindowRecord* record) {
    MenuState& s = menu_state();
    if (record && !record->menus) record = nullptr;
    if (s.bar && record == s.window) return;
    build_bar(record);
}

// Brings the states up to date just before a popup opens. With no window menus merged in, a bar
// position equals a list position and one menu is enough; for those before Audio the active
// window's update handler is not called.
void RefreshMenusForPopup(int position) {
    MenuState& s = menu_state();
    if (!s.window) {
        if (position >= kMenuAudio)
            RefreshWindowMenus(ActiveWindowRecord(), position);
        else
            UpdateMenuStates(nullptr, position);
        return;
    }
    // The window's menus shift the bar's positions away from the lists': every state is asked.
    if (position == MenuBarPositionOfWindows()) RebuildDocumentMenuEntries();
    if (s.window->handlers[kMenuUpdate]) s.window->handlers[kMenuUpdate](0, 0, 0);
    UpdateMenuStates(s.window, -1);
    UpdateMenuStates(nullptr, -1);
}

WindowRecord* MenuBarWindow() {
    return menu_state().window;
}

int MenuBarPositionOfWindows() {
    return kMenuWindows + menu_state().inserted;
}

// Null before the first build, after ResetMenus, or when the handle is no longer a menu. The
// functions that change the bar start with this test.
gui::HMENU MenuBar() {
    return gui::IsMenu(menu_state().bar) ? menu_state().bar : nullptr;
}

// Takes a place in kMenuBarList, not a position on the bar, so the result is right even while a
// window's menus are inserted.
gui::HMENU GlobalSubmenu(int position) {
    if (position < 0 || position >= 6 || !MenuBar()) return nullptr;
    return menu_state().submenus[position];
}

// Returns the item without its generated index, which is put back after the search. To run an item
// use RunMenuCommand, which sets that index.
MenuItem* FindMenuItemById(WindowRecord* record, uint32_t command) {
    return find_by_number(record, command);
}

// Compares with the full stored title, so "&New|^N" is found and "New" is not. SetPopupItemText
// changes the title an Edit item is found by.
MenuItem* FindMenuItemByTitle(WindowRecord* record, const std::string& title) {
    uint32_t first;
    MenuItem* list = menus_of(record, &first);
    MenuItem* found = nullptr;
    Walk w;
    w.counter = first;
    w.on_item = [&](MenuItem& item, uint32_t, void*) {
        if (!item.title || title != item.title) return false;
        found = &item;
        return true;
    };
    w.run(list, nullptr);
    return found;
}

// Searches the global menus and returns 0 when no title matches. The number holds only as long as
// the lists before the item keep their length.
uint32_t MenuCommandOfTitle(const std::string& title) {
    uint32_t command = 0;
    Walk w;
    w.counter = kFirstGlobalCommand;
    w.on_item = [&](MenuItem& item, uint32_t number, void*) {
        if (!item.title || title != item.title) return false;
        command = number;
        return true;
    };
    w.run(kMenuBarList, nullptr);
    return command;
}

// Finds the item by walking the list again and runs it with its code alone, both question bits
// clear. Unknown numbers, separators and items without a handler are ignored.
void RunMenuCommand(WindowRecord* record, uint32_t command) {
    int index = MenuGeneratedItemIndex();
    MenuItem* item = find_by_number(record, command, &index);
    if (!item || !item->handler || is_separator(*item)) return;
    // A generated item's handler sees the index it was made with.
    MenuGeneratedItemIndex() = index;
    // The enable query is asked again: a key or a stale menu must not run a gray command.
    if (item->parameter & kMenuAsksEnabled) {
        if (!item->handler(int16_t((item->parameter & 0xFF) | kAskEnabled))) return;
    }
    item->handler(int16_t(item->parameter & 0xFF));
}

// Asks the items for their states and shows the answers in the live menu. `position` selects one
// top-level menu of the list, and a negative value takes them all. Without a bar the answers are
// still stored in the items.
void UpdateMenuStates(WindowRecord* record, int position) {
    uint32_t first;
    MenuItem* list = menus_of(record, &first);
    gui::HMENU bar = MenuBar();
    int top = -1;
    Walk w;
    w.counter = first;
    w.on_group = [&](MenuItem&, void* parent) -> void* {
        // The group callback returns a non-null marker, so a nested submenu arrives with a parent
        // and is not counted. Items of Preferences thus belong to the position of Options.
        if (!parent) ++top;
        return reinterpret_cast<void*>(intptr_t(1));
    };
    w.on_item = [&](MenuItem& item, uint32_t number, void*) {
        // Returning false skips the item without ending the walk, so the numbers of later items
        // stay right.
        if (position >= 0 && top != position) return false;
        if (is_separator(item)) return false;
        ask_states(item);
        if (bar) {
            gui::EnableMenuItem(bar, number,
                                (item.parameter & kMenuDisabled) ? gui::MF_GRAYED : gui::MF_ENABLED);
            gui::CheckMenuItem(bar, number,
                               (item.parameter & kMenuChecked) ? gui::MF_CHECKED : gui::MF_UNCHECKED);
        }
        return false;
    };
    w.run(list, nullptr);
}

// The window's update handler runs before any item is asked, so answers that depend on what it
// refreshes are current. The document entries are rebuilt only when the Windows menu is among
// those refreshed.
void RefreshWindowMenus(WindowRecord* record, int position) {
    if (position < 0 || position == kMenuWindows) RebuildDocumentMenuEntries();
    if (record && record->handlers[kMenuUpdate]) record->handlers[kMenuUpdate](0, 0, 0);
    if (record && record->menus) UpdateMenuStates(record, position);
    UpdateMenuStates(nullptr, position);
}

void DispatchMenuCommand(WindowRecord* record, uint32_t command) {
    // Read first, so that a handler which looks at the modifier state finds the keys of this
    // command and not those of the last timer pass.
    ReadModifierKeys();
    // The ranges are tested from the highest start downwards, and each branch relies on the ones
    // above it having taken the larger numbers. New command ranges must keep this order.
    if (command >= kFirstWindowCommand) {
        RunMenuCommand(record, command);
    } else if (command >= kFirstGlobalCommand) {
        RunMenuCommand(nullptr, command);
    } else if (command >= kFirstWindowListCommand) {
        for (DocumentRecord* d = FirstDocument(); d; d = d->next) {
            // The id is compared with the one given at the last rebuild of the entries. The loop
            // ends after the match, so it does not go on through a list that opening a window may
            // have changed.
            if (d->windowMenuId != command) continue;
            SetCurrentDocument(d);
            if (d->openWindow) d->openWindow(d, -1);
            RebuildDocumentMenuEntries();
            break;
        }
    } else if (command >= kFirstRecentFileCommand && command < kFirstRecentFileCommand + kMaxRecentFiles) {
        OpenRecentFile(int(command - kFirstRecentFileCommand));
    }
}

void ShowMenuHelp(uint32_t command) {
    // Only global items supply help. For any other command the empty text clears what the status
    // bar showed before.
    MenuItem* item = command >= kFirstGlobalCommand ? find_by_number(nullptr, command) : nullptr;
    SetStatusBarText(item ? MenuItemHelp(*item) : std::string());
}

void RebuildDocumentMenuEntries() {
    MenuState& s = menu_state();
    gui::HMENU windows = GlobalSubmenu(kMenuWindows);
    if (!windows) {
        // Without a Windows menu the documents still get their ids, so each has a current one
        // whether or not it is shown.
        uint16_t id = kFirstDocumentMenuId;
        for (DocumentRecord* d = FirstDocument(); d; d = d->next)
            d->windowMenuId = id++;
        return;
    }
    // The documents go first, which leaves their separator as the last entry. It is then deleted
    // by position, after a check that the last entry really is a separator.
    for (uint32_t id : s.document_ids)
        gui::DeleteMenu(windows, id, gui::MF_BYCOMMAND);
    s.document_ids.clear();
    if (s.document_separator) {
        int last = gui::GetMenuItemCount(windows) - 1;
        if (last >= 0 && (gui::GetMenuState(windows, uint32_t(last), gui::MF_BYPOSITION) & gui::MF_SEPARATOR))
            gui::DeleteMenu(windows, uint32_t(last), gui::MF_BYPOSITION);
        s.document_separator = false;
    }
    if (!FirstDocument()) return;
    gui::AppendMenu(windows, gui::MF_SEPARATOR, 0, "");
    s.document_separator = true;
    uint16_t id = kFirstDocumentMenuId;
    for (DocumentRecord* d = FirstDocument(); d; d = d->next, ++id) {
        // Ids are given anew in list order at each rebuild, so closing the first document lowers
        // the ids of the others. Item and record are set together and therefore agree.
        d->windowMenuId = id;
        uint32_t flags = d == CurrentDocument() ? gui::MF_CHECKED : gui::MF_UNCHECKED;
        gui::AppendMenu(windows, flags, id, d->name);
        s.document_ids.push_back(id);
    }
}

void BuildRecentFilesMenu() {
    MenuState& s = menu_state();
    if (!gui::IsMenu(s.recent)) return;
    for (uint32_t id : s.recent_ids)
        gui::DeleteMenu(s.recent, id, gui::MF_BYCOMMAND);
    s.recent_ids.clear();
    std::string path;
    // Stops at the first index that has no path, so the entries have no gaps.
    for (int i = 0; i < kMaxRecentFiles && RecentFilePath(i, &path); ++i) {
        std::string folder;
        std::string name = file_name_of(path, &folder);
        // The third entry for "/music/demo.song" reads "&3 demo.song", followed by a tab and
        // "/music/", which puts the folder in the column used for keys elsewhere.
        std::string text = "&" + std::to_string(i + 1) + " " + name;
        if (!folder.empty()) text += "\t" + folder;
        // The id is the first id plus the entry's index. DispatchMenuCommand subtracts the same
        // base to get back the index for OpenRecentFile.
        uint32_t id = kFirstRecentFileCommand + uint32_t(s.recent_ids.size());
        gui::AppendMenu(s.recent, gui::MF_STRING, id, text);
        s.recent_ids.push_back(id);
    }
}

void EnableDocumentMenus(bool enabled) {
    gui::HMENU bar = MenuBar();
    if (!bar) return;
    for (int p = kMenuAudio; p <= kMenuWindows; ++p)
        gui::EnableMenuItem(bar, uint32_t(p),
                            gui::MF_BYPOSITION | (enabled ? gui::MF_ENABLED : gui::MF_GRAYED));
    if (Shell().frameWindow) gui::DrawMenuBar(Shell().frameWindow);
}

// Drops the bar and every handle, after which MenuBar returns null and the update functions leave
// the native menu alone. The hook goes too, so OpenWindowOfType falls back on the document's
// openWindow. Titles and states stored in the item tables stay as they are.
void ResetMenus() {
    MenuState& s = menu_state();
    if (s.bar) gui::DestroyMenu(s.bar);
    s = MenuState{};
    SetOpenWindowOfTypeHook(nullptr);
}

} // namespace mizar::app
