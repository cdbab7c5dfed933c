/*
 * Fills a new song's environment with default objects, carries out the Edit menu, and registers
 * command handlers and services with the rest of the program. InstallViewCommandServices wires
 * these functions into the catalogue, key dispatch, main loop and file services, through which
 * CreateDefaultEnvironment can then be called. Optional hooks in one shared DefaultSetup supply
 * port counts, extra objects and editor-specific editing; an unset hook is skipped or replaced by
 * a default. Outside the environment window, Clear and Select All let the editor's hook go first
 * and fall back to the sequence that is the content's subject.
 */
#include "viewengine/default_setup.h"
#include "viewengine/messages.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/main_loop_state.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "environment/env_cables.h"
#include "environment/env_objects.h"
#include "environment/env_subchannels.h"
#include "midiengine/port_layer.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/trash_ops.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/entry_field_window.h"
#include "viewengine/key_names.h"
#include "viewengine/plain_windows.h"
#include "viewengine/scroll_areas.h"
#include "viewengine/undo.h"
#include "viewengine/value_editing.h"
#include "viewengine/window_keys.h"

namespace mizar::view {

using namespace mizar::song;
namespace env = mizar::environment;
namespace eo = mizar::environment::envobj;

namespace {

DefaultSetup g_setup;

constexpr int kOldIconKind = 286, kIconKind = 307;
constexpr uint16_t kEnvironmentWindowType = 0x1010, kArrangeWindowType = 0x7049;
constexpr int kArrangeTemplate = 9; // the arrange window's template number

// Address 0 means there is no such object and becomes null, which the setters below take as
// nothing to do. Callers can therefore pass on the result of a creation that failed.
uint8_t* object(int32_t n) {
    Addr a = env::EnvObjectOfSong(CurrentSong(), n);
    return a ? CurrentSong()->ptr(a) : nullptr;
}

// Stores the low byte first: 262 (0x106) becomes 0x06, 0x01.
void put16(uint8_t* p, uint32_t at, int v) {
    p[at] = uint8_t(v), p[at + 1] = uint8_t(v >> 8);
}

void set_name(uint8_t* p, const char* name) {
    // A blank, then up to 31 characters.
    std::memset(p + eo::kName, 0, 32);
    p[eo::kName] = ' ';
    // A leading blank in the given name is dropped, so " WAVE" and "WAVE" are stored alike.
    const char* n = name[0] == ' ' ? name + 1 : name;
    std::strncpy(reinterpret_cast<char*>(p + eo::kName + 1), n, 31);
}

void set_port(int32_t n, int port) {
    // Only the low seven bits take the port; the top bit of the byte keeps its value, so 0x80 with
    // port 1 becomes 0x81.
    if (uint8_t* p = object(n)) p[eo::kPort] = uint8_t((p[eo::kPort] & 0x80) | (port & 0x7F));
}

// The first cable of `from` leads to `to`; an object without one gets it.
void link_objects(int32_t from, int32_t to) {
    uint8_t* p = object(from);
    if (!p || to < 0) return;
    const uint32_t first = uint32_t(p[eo::kCableOffset] | p[eo::kCableOffset + 1] << 8);
    const uint32_t size = uint32_t(p[0] | p[1] << 8);
    // The object's first two bytes hold its size. If a whole cable record fits between the cable
    // offset and that size, a cable exists and its destination is overwritten; otherwise one is
    // inserted.
    if (first + eo::kCableRecord <= size)
        put16(p, first, to);
    else
        env::EnvInsertCables(from, 1, int16_t(to));
}

// The environment's layer table (record 8 of the environment globals): 32-byte entries with the
// name at byte 16. Layer 0 shows every object, layer 1 holds those shown on every layer.
constexpr int32_t kLayerRecord = 8;
constexpr uint32_t kLayerEntry = 32, kLayerName = 16, kLayerNameBytes = 16;
constexpr const char* kLayerNames[] = {" All Objects", " Global Objects", " Click & Ports", " MIDI Instr.",
                                       " GM Mixer",    " Audio",          " Instruments"};
constexpr int kLayerClickAndPorts = 2, kLayerInstruments = 3, kLayerGmMixer = 4;

void ensure_layer_table() {
    // The parameter box copies and the layer table; a fresh song lacks them.
    const int32_t sizes[][2] = {{0, 220}, {4, 220}, {kLayerRecord, int32_t(kLayerEntry * 7)}};
    for (const auto& r : sizes)
        if (ObjectSlotState(CurrentSong(), kTableScoreObjects, r[0]) > 1)
            SongObjectGetOrCreate(kTableScoreObjects, r[0], r[1]);
    SongArena* s = CurrentSong();
    // Checked again because the creation above may not have succeeded.
    if (ObjectSlotState(s, kTableScoreObjects, kLayerRecord) > 1) return;
    Addr a = SongTableLookupInSong(s, kTableScoreObjects, kLayerRecord);
    const int32_t size = ObjectByteSize(s, a);
    // A first entry that already has a name marks the table as filled in, so existing layer names
    // are not overwritten.
    if (size < int32_t(kLayerEntry) || s->ptr(a)[kLayerName] != 0) return;
    // A table shorter than 7 entries gets names only for the entries that fit. Each name keeps at
    // most 15 characters and a closing zero; " Global Objects" uses exactly 15.
    for (uint32_t i = 0; i < 7 && int32_t((i + 1) * kLayerEntry) <= size; ++i) {
        uint8_t* name = s->ptr(a + i * kLayerEntry + kLayerName);
        std::memset(name, 0, kLayerNameBytes);
        std::strncpy(reinterpret_cast<char*>(name), kLayerNames[i], kLayerNameBytes - 1);
    }
}

void set_layer(int32_t n, int layer) {
    if (uint8_t* p = object(n)) put16(p, eo::kLayer, layer);
}

// The 16 subchannels the tracks take as first + 4i: each object there is the device's channel i.
bool consecutive_channels(int32_t first, int32_t device) {
    for (int i = 0; i < 16; ++i) {
        const uint8_t* p = object(first + 4 * i);
        if (!env::IsSubchannelObject(p, device) || p[eo::kChannel] != i) return false;
    }
    return true;
}

} // namespace

DefaultSetup& DefaultSetupHooks() {
    return g_setup;
}

// Returns the number of the new object in the current song, or -1 if there is no song or the
// creation fails. A null name leaves the name field as it was created.
int32_t CreateObjectAt(int type, int x, int y, const char* name, int cable_dest) {
    SongArena* s = CurrentSong();
    if (!s) return -1;
    Addr slot = env::EnvCreateObject(type, cable_dest, -1, 0);
    if (!slot) return -1;
    // An object's number is the byte offset of its slot in the environment table, so numbers go up
    // in steps of 4: the third slot is 8. This is why loops over objects add 4.
    int32_t n = int32_t(slot - TableStart(s, kTableEnvironment));
    uint8_t* p = object(n);
    if (!p) return -1;
    put16(p, eo::kX, x);
    put16(p, eo::kY, y);
    if (name) set_name(p, name);
    return n;
}

void CreateDefaultEnvironment() {
    SongArena* s = CurrentSong();
    if (!s) return;
    int objects = 0;
    for (int32_t n = 0; n < int32_t(TableByteSize(kTableEnvironment)); n += 4)
        if (env::EnvObjectOfSong(s, n)) ++objects;
    ensure_layer_table();
    // Up to two objects count as an environment not yet set up. With more, the song keeps its own
    // objects, and only the icon conversion and the folder and wave player checks below apply.
    if (objects <= 2) {
        int ports = g_setup.output_ports ? g_setup.output_ports() : 0;
        // More ports move the row further left to make room: 2 ports give x = 272, while 14 give
        // -16, which becomes 10.
        int x = 320 - 24 * ports;
        if (x < 0) x = 10;
        // A missing hook or a first port of 0 or less falls back to port 1.
        const int first = g_setup.first_port && g_setup.first_port() > 0 ? g_setup.first_port() : 1;
        int32_t out = CreateObjectAt(env::kEnvTypeInterface, x + 160, 40, " MIDI Out 1");
        if (ports > 0) set_port(out, first);
        int32_t click = CreateObjectAt(env::kEnvTypeMidiClick, 336, 7, "MIDI Click");
        set_port(click, first);
        set_layer(click, kLayerClickAndPorts);
        set_layer(CreateObjectAt(env::kEnvTypeSequencerInput, 274, 49, "to Recording & Thru"),
                  kLayerClickAndPorts);
        int32_t physical = CreateObjectAt(env::kEnvTypePhysicalInput, 34, 13, "Physical Input");
        set_layer(physical, kLayerClickAndPorts);
        int32_t mixer = CreateObjectAt(22, 0, 30, "GM Mixer");
        set_port(mixer, first);
        set_layer(mixer, kLayerGmMixer);
        g_setup.gm_mixer = mixer;
        int32_t device = CreateObjectAt(env::kEnvTypeMultiInstrument, 180, 114, "GM Device");
        if (uint8_t* p = object(device)) {
            // 311 is 0x137, so the channel byte gets 0x37 and the byte after it 0x01, which
            // set_port then replaces in its low seven bits.
            put16(p, eo::kChannel, 311);
            set_port(device, first); // after the word above, whose high byte is the port
            set_layer(device, kLayerInstruments);
        }
        if (uint8_t* p = object(env::kObjSequencerInput)) {
            put16(p, eo::kX, 604);
            put16(p, eo::kY, 86);
        }
        // What is played in is shown on its way to the sequencer: input, view, notes, recording.
        int32_t view = CreateObjectAt(env::kEnvTypeMonitor, 266, 86, "Input View");
        int32_t notes = CreateObjectAt(env::kEnvTypeKeyboard, 260, 188, "Input Notes");
        if (uint8_t* p = object(notes)) put16(p, eo::kWidth, 406);
        link_objects(physical, view);
        link_objects(view, notes);
        link_objects(notes, env::kObjSequencerInput);
        // The drums are created with a cable to the GM device. Their channel 9 counts from 0 and
        // is the tenth; writing the single byte leaves the port byte next to it alone.
        int32_t drums = CreateObjectAt(env::kEnvTypeMappedInstrument, 96, 144, "Drums Mapped", device);
        if (uint8_t* p = object(drums)) p[eo::kChannel] = 9;
        // The new root folder's 16 MIDI tracks play the GM device's channels, the tenth the drums.
        const int32_t channels = g_setup.create_gm_channels ? g_setup.create_gm_channels(device) : -1;
        // The tracks later reach their channels by counting up from the first, so the numbers are
        // handed over only if all 16 slots really are this device's channels 0 to 15 in order.
        // Otherwise the prepared set stays as it was.
        if (channels >= 0 && consecutive_channels(channels, device)) {
            song::PreparedMidiChannels& prepared = song::SongModel().prepared_midi;
            prepared.set = true;
            prepared.first = channels;
            prepared.tenth = object(drums) ? drums : -1;
        }
        if (g_setup.create_audio_objects) g_setup.create_audio_objects(5);
        // Further ports 3 and up each get a port object 48 pixels right of the previous one.
        for (int port = 3, px = x + 160 + 48; port <= ports; ++port, px += 48) {
            char name[24];
            std::snprintf(name, sizeof name, " MIDI Out %d", port);
            int32_t n = CreateObjectAt(env::kEnvTypeInterface, px, 40, name);
            set_port(n, port);
        }
    } else if (uint8_t* first = object(0)) {
        // For a song that already has its objects, object 0 shows whether the old icon number is
        // still in use. Once 286 has become 307 the test no longer matches, so the alert does not
        // come up again for that object.
        if (first[eo::kIcon] | first[eo::kIcon + 1] << 8) {
            int kind = first[eo::kIcon] | first[eo::kIcon + 1] << 8;
            if (kind == kOldIconKind) {
                app::ShowAlert(1, "[1][Instrument Icons converted][Exit]");
                put16(first, eo::kIcon, kIconKind);
            }
        }
    }
    // The object that stands for folders on tracks.
    bool folder_object = false;
    // The loop ends at the first match. Object 0 is never accepted as the folder object, even if
    // its type fits.
    for (int32_t n = 0; n < int32_t(TableByteSize(kTableEnvironment)) && !folder_object; n += 4)
        if (uint8_t* p = object(n)) folder_object = n > 0 && p[eo::kType] == env::kEnvTypeNoOutput;
    if (!folder_object) CreateObjectAt(env::kEnvTypeNoOutput, 0, 0, " (Folder)");
    // The wave player has its fixed number; another object found there is kept rather than replaced.
    if (!object(env::kObjWaveplayer)) {
        int32_t wave = CreateObjectAt(env::kEnvTypeWaveplayer, 300, 7, " WAVE");
        // 262 is 0x106: the channel byte becomes 6 and the port byte after it 1.
        if (uint8_t* p = object(wave)) put16(p, eo::kChannel, 262);
        set_layer(wave, kLayerClickAndPorts);
    }
}

// In the environment window this clears cables and does nothing else. Elsewhere the editor's hook
// may take over; if it declines, the selected events of the content's sequence are deleted, after
// an undo step has been made.
void EditClearSelection() {
    const uint8_t* content = CurrentContent();
    if (!content || !CurrentSong()) return;
    const uint16_t type = ContentType(content);
    if (type == kEnvironmentWindowType) {
        env::EnvClearCables(true);
        return;
    }
    const int32_t n = ContentSubject(content);
    // Without a subject, or with a slot state of 2 or more, there is no sequence to work on.
    if (n < 0 || SequenceSlotState(n) >= 2) return;
    if (auto f = DefaultSetupHooks().clear; f && f(const_cast<uint8_t*>(content))) return;
    app::MarkCurrentSongChanged();
    SetPendingUndoText("Clear");
    // The arrange moves what it clears into the trash, where a drag can still bring it back.
    const bool arrange = type == kArrangeWindowType;
    // The step must be made before anything is deleted, since it has to record the old state. A
    // result of 1 ends the command with the events still in place.
    if (MakeUndoStep(arrange ? kUndoAudioSequence : kUndoSequence, n) == 1) return;
    if (arrange)
        DeleteSelectedToTrash(n, true);
    else
        DeleteSelectedEvents(kTableSequences, n, 1);
    UndoTrimForMemory();
}

// The window an Edit menu command acts on: the current content, or the active editor window's
// (the menu bar asks while no content is current).
const uint8_t* edit_content() {
    if (const uint8_t* c = CurrentContent()) return c;
    EditorWindow* w = EditorWindowOfRecord(app::ActiveWindowRecord());
    return w ? w->content() : nullptr;
}

void EditSelectAll() {
    const uint8_t* content = edit_content();
    if (!content || !CurrentSong()) return;
    if (auto f = DefaultSetupHooks().select_all; f && f(const_cast<uint8_t*>(content))) return;
    // The environment has no sequence events to select, so there only the hook can select
    // anything.
    if (ContentType(content) == kEnvironmentWindowType) return;
    const int32_t n = ContentSubject(content);
    if (n < 0 || SequenceSlotState(n) >= 2) return;
    constexpr uint16_t kSelectionChanged = 563;
    // The message is posted only if the call reports more than 0, so an empty sequence causes no
    // update.
    if (SelectAllEvents(EventsOfObject(kTableSequences, n)) > 0) PostMsg(kSelectionChanged);
}

namespace {

// Cut, Copy and Paste (items 1 to 3) of the window in front, through its editor's hook.
int edit_clipboard_item(int item, bool ask) {
    auto f = DefaultSetupHooks().clipboard;
    const uint8_t* content = edit_content();
    if (!f || !content || !CurrentSong()) return ask ? 0 : -1;
    // The hook counts from 0: Cut, Copy and Paste arrive as 0, 1 and 2. Its answer -2 is treated
    // like a missing hook, giving 0 for a query and -1 for a real run; other answers pass through
    // unchanged.
    const int r = f(const_cast<uint8_t*>(content), item - 1, ask);
    return r == -2 ? (ask ? 0 : -1) : r;
}

} // namespace

// The low byte of the parameter picks the menu item. Bit 0x100 only asks whether the item is
// enabled and bit 0x200 asks for its on state, which is 0 for every item here; neither runs the
// command. Example: 0x0006 performs Redo, 0x0106 asks whether Redo is available.
int EditMenuCommand(int parameter) {
    int item = parameter & 0xFF;
    if (item >= 1 && item <= 3) {
        if (parameter & 0x200) return 0;
        return edit_clipboard_item(item, (parameter & 0x100) != 0);
    }
    if (parameter & 0x300) {
        if (parameter & 0x200) return 0;
        // Clear needs a current content, because EditClearSelection reads nothing else; Select All
        // also accepts the active editor window, as edit_content does.
        if (item == 4) return CurrentSong() && CurrentContent() ? 1 : 0;
        if (item == 5) return CurrentSong() && edit_content() ? 1 : 0;
        int state = EditMenuUndoEnableState(item);
        return state < 0 ? 0 : state;
    }
    switch (item) {
    case 0:
        UndoLastStep();
        break;
    case 4:
        EditClearSelection();
        return 0;
    case 5:
        EditSelectAll();
        return 0;
    case 6:
        RedoNextStep();
        break;
    case 7:
        OpenUndoHistoryWindow();
        return 0;
    case 8:
        DeleteAllUndoSteps(true);
        break;
    default:
        return 0;
    }
    // Reached only by Undo, Redo and deleting the steps, which change the history that the window
    // lists. The other items return earlier.
    RefreshUndoHistoryWindow();
    return 0;
}

namespace {

int edit_command(int p) {
    return EditMenuCommand(p);
}

int open_arrange(int p) {
    // A query with either bit set is answered with 1 and opens nothing; the next two handlers do
    // the same.
    if (p & 0x300) return 1;
    OpenWindowByType(kArrangeTemplate);
    return 0;
}

int open_key_commands(int p) {
    if (p & 0x300) return 1;
    OpenKeyCommandsWindow();
    return 0;
}

int open_palette(int p) {
    if (p & 0x300) return 1;
    OpenColorPalette();
    return 0;
}

// Toggle MIDI Remote: the song's switch (bit 0x10 of header byte 307 set while it is off).
int toggle_remote(int p) {
    SongArena* s = CurrentSong();
    // The stored bit means off, so the on state is its inverse: byte 0x10 answers 0, byte 0x00
    // answers 1.
    if (p & 0x200) return s && !(s->data()[307] & 0x10);
    if (p & 0x100) return s != nullptr;
    if (!s) return 0;
    s->data()[307] ^= 0x10;
    // The key command state holds its own atomic copy of the switch, so it has to be updated after
    // the song's byte is flipped.
    KeyCommands().remote_off.store(s->data()[307] & 0x10, std::memory_order_relaxed);
    RefreshKeyCommandsWindow();
    return 0;
}

// The page commands scroll the current window; the parameter is the scroll code.
int page_scroll(int p) {
    if (p & 0x300) return CurrentContent() != nullptr;
    SpecScrollCommand(p & 0xFF);
    return 0;
}
struct PageCommand {
    int number;
    uint16_t scroll_code;
};
constexpr PageCommand kPageCommands[] = {{46, 0}, {47, 1}, {55, 2}, {56, 3}, {48, 4},  {49, 5},
                                         {57, 6}, {58, 7}, {54, 8}, {50, 9}, {73, 10}, {59, 11}};

// Gives 0 when the dispatcher returns 0 and turns every other result into -2.
int32_t panel_key(uint8_t*, int32_t) {
    return DispatchKeyCommand(CurrentContent()) == 0 ? 0 : -2;
}

} // namespace

void InstallViewCommandServices() {
    // The catalogue is installed first, and the handlers are then set by command number.
    InstallCommandCatalogue();
    SetCommandHandler(686, open_arrange, 0);
    SetCommandHandler(35, open_key_commands, 0);
    SetCommandHandler(483, open_palette, 0);
    SetCommandHandler(kRemoteSwitchCommand, toggle_remote, 0x0300);
    // The low byte is the item that EditMenuCommand switches on: 761 is Undo (0), 796 Redo (6),
    // 797 the history window (7), 798 deleting all steps (8) and 766 Select All (5).
    SetCommandHandler(761, edit_command, 0x0100);
    SetCommandHandler(796, edit_command, 0x0106);
    SetCommandHandler(797, edit_command, 0x0107);
    SetCommandHandler(798, edit_command, 0x0108);
    SetCommandHandler(766, edit_command, 0x0105);
    for (const PageCommand& c : kPageCommands)
        SetCommandHandler(c.number, page_scroll, c.scroll_code);
    InstallEntryFieldWindow();
    ValueEditing().key_hook = panel_key;
    KeyDispatch().text_entry_active = [] { return ValueEditing().text_entry; };
    // A steady clock never runs backwards when the system time is changed, so the time between two
    // keys stays meaningful.
    KeyDispatch().clock_ms = [] {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    };
    app::MainLoop().hooks.global_key = GlobalKeyHook;
    KeyDispatch().edit_clear = EditClearSelection;
    InstallWindowKeyHandlers();
    song::file::SongFileServices& f = song::file::FileServices();
    f.create_default_environment = CreateDefaultEnvironment;
    // A port counter set before this call is kept; the MIDI engine's count is only the default.
    if (!g_setup.output_ports) g_setup.output_ports = midi::MidiOutPortCount;
    // The file services pass false here, whereas the menu item passes true.
    f.delete_all_undo_steps = [] { DeleteAllUndoSteps(false); };
    f.clear_pending_undo = [] { MakeUndoStep(kUndoCleared, 0); };
}

} // namespace mizar::view
