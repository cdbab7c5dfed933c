/*
 * Builds the Synchronisation window with its four pages and the SMPTE view offset window from
 * tables of rows. Each row carries the functions that read, write and format one setting, which
 * lives in the song's header, the preferences or the Portix settings. Walking a page places one
 * value object per row; its events come back to value_handler, which finds the row by the object's
 * index and the page walked last. A click goes through SyncRowClick to the row's setter and then
 * asks for a new drawing, while sync_content does the same for changes made elsewhere.
 * ReadSyncPreferences must run before saved values take effect.
 */
#include "midiwindows/sync_windows.h"
#include "midiwindows/sync_gauges.h"

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/preferences_block.h"
#include "app/window_record.h"
#include "audio/engine/driver_slots.h"
#include "midiengine/engine_clock.h"
#include "midiengine/input_sync.h"
#include "midiengine/job_queue.h"
#include "midiengine/mmc.h"
#include "midiengine/portix.h"
#include "midiengine/sync_settings.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "viewengine/draw/port_fills.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/spec_window.h"
#include "viewengine/widgets.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace mizar::midiwin {

using namespace view;
namespace sh = midi::synchdr;

namespace {

// A song block shorter than this counts as no header at all. The readers below do not check their
// offsets, so every field used here, with its full length, must end within these bytes.
constexpr uint32_t kHeaderNeeded = 764;
// The window state holds this many value objects, and walk_rows stops there: a row past the 24th
// would not be shown.
constexpr int kMaxRows = 24, kPages = 5;
constexpr int32_t kRowHeight = 17, kTabHeight = 22, kValueX = 240, kValueWidth = 104;
constexpr int32_t kOffsetValueX = 150, kOffsetValueWidth = 74;
constexpr int32_t kSwitchValueWidth = 26; // room for "off"
constexpr int32_t kRowTextSize = 100, kSmallRowTextSize = 9;
constexpr uint32_t kSyncWindowKey = 0x53594E43, kViewOffsetKey = 0x534D4F46;
constexpr int kMessageSyncFlags = 1027, kMessageTempoList = 692;
constexpr int32_t kFrameBits = 80;   // one frame in eightieths
constexpr int32_t kBarStep = 983040; // a 4/4 bar in song positions
// This sets the lower end of the output delay, both in its row and when the saved value is read:
// -50 ms, saved as -50000.
constexpr int32_t kLookAheadMs = 50;

uint8_t* header() {
    song::SongArena* s = song::CurrentSong();
    return s && s->block_size() >= kHeaderNeeded ? s->data() : nullptr;
}
// Without a usable song each byte reads as 0, so a flag that means "on" while clear shows "on"
// then.
uint8_t byte_at(uint32_t at) {
    const uint8_t* h = header();
    return h ? h[at] : 0;
}
// Every change leaves the song changed.
void set_byte(uint32_t at, uint8_t v) {
    // Without a header the write is dropped silently. The SongChange is made before the write and
    // lives to the end of the block.
    if (uint8_t* h = header()) {
        song::SongChange change;
        h[at] = v;
    }
}

using Prefs = app::PreferencesBlock;

// What the engine does with the saved sync values: the output delay and the MMC ids.
void apply_sync_values() {
    // The narrowing to bytes loses nothing, since the rows and ReadSyncPreferences keep both ids
    // within 0 to 127.
    const SyncPreferences& p = SyncPrefs();
    midi::OutputSettings().output_delay_us.store(p.midi_output_delay);
    midi::Mmc().device_id.store(uint8_t(p.mmc_output_id));
    midi::InputSync().mmc_device = uint8_t(p.mmc_input_id);
}

// Every change of a sync value goes into the preferences block, so it is there after a restart.
void save_sync_values() {
    const SyncPreferences& p = SyncPrefs();
    uint8_t* b = app::Preferences().bytes;
    // ReadSyncPreferences looks for this mark and takes the defaults when it is absent, so it has
    // to be written along with the values.
    b[Prefs::kSyncValuesMark] = Prefs::kSyncValuesPresent;
    b[Prefs::kMtcPickupDelay] = uint8_t(p.mtc_pickup_delay);
    // The delay may be negative and is saved as its 32-bit pattern: -50000 becomes 4294917296 and
    // is read back as a signed number.
    platform::put_le32(b + Prefs::kMidiOutputDelay, uint32_t(p.midi_output_delay));
    b[Prefs::kMtcTransmitDelay] = uint8_t(p.mtc_transmit_delay);
    b[Prefs::kMmcOutputId] = uint8_t(p.mmc_output_id);
    b[Prefs::kMmcInputId] = uint8_t(p.mmc_input_id);
    // The MMC options come from the transport preferences, not from SyncPrefs, and have a mark of
    // their own, so each group can be present without the other.
    b[Prefs::kMmcOptions] = midi::TransportPreferences().mmc_options;
    b[Prefs::kMmcOptionsMark] = Prefs::kSyncValuesPresent;
    app::MarkPreferencesChanged();
    // The engine gets the new values at once, not just after the next start.
    apply_sync_values();
}

// The kind decides what a click does: a Choice goes round, a Number stops at its ends and a Switch
// flips. Text is shown without a frame and takes no clicks; a Heading has a label and no value
// object.
enum class RowKind : uint8_t { Choice, Number, Switch, Text, Heading };

// One line of a page. The functions are plain pointers, so the lambdas in the tables cannot
// capture anything and must fetch their setting anew on each call. A null `set` makes the row
// read-only.
struct Row {
    const char* label;
    RowKind kind;
    // Both ends are included. SyncRowClick also reads the step of a number from its maximum, so
    // changing a maximum can change the step.
    int minimum, maximum;
    int (*get)();
    void (*set)(int value);
    std::string (*text)(int value) = nullptr; // null: the number, or the choice's name
    const char* const* names = nullptr;
    // A row for which this gives false is left out of the drawing and takes no height, but it
    // keeps its index in the table.
    bool (*shown)() = nullptr;
};

// Switches over the sync flags (+308); `on_clear` for the flags that read "on" while clear.
template <uint8_t Mask, bool OnClear> int sync_flag() {
    // With OnClear the reading is turned round: a clear bit gives 1, a set bit gives 0.
    const bool set = byte_at(sh::kSyncFlags) & Mask;
    return OnClear ? !set : set;
}
template <uint8_t Mask, bool OnClear> void set_sync_flag(int on) {
    const bool set = OnClear ? !on : on;
    // The whole byte is read and written back so that the other flags survive: with flags 0x05,
    // mask 0x04 and OnClear, turning the switch on stores 0x01.
    const uint8_t f = byte_at(sh::kSyncFlags);
    set_byte(sh::kSyncFlags, set ? uint8_t(f | Mask) : uint8_t(f & ~Mask));
    // Posted after the byte is stored, so that a receiver reads the new flags.
    PostSongMsg(kMessageSyncFlags);
}
template <uint32_t At> int header_byte() {
    return byte_at(At);
}
template <uint32_t At> void set_header_byte(int v) {
    set_byte(At, uint8_t(v));
}

// The lists of names are indexed by the value less the row's minimum. Their order is therefore the
// order of the stored values, and their length must match the row's range.
constexpr const char* kSyncModes[] = {"Internal", "MTC", "MIDI Clock", "Manual"};
constexpr const char* kFrameRates[] = {"24", "25", "(30d)", "30", "29.97d", "29.97"};
constexpr const char* kValidate[] = {"always", "2", "4", "6", "8", "10", "20", "30", "50", "never, Jam Sync"};
constexpr const char* kOffOn[] = {"off", "on"};

std::string on_off(int v) {
    return v ? "on" : "off";
}
std::string mmc_id(int v) {
    return v == 127 ? "All " : std::to_string(v);
}
std::string vitc_line(int v) {
    // The values 0 to 4 all read as off, so clicking upwards from 0 changes the text first at 5.
    return v <= 4 ? " off" : v == 5 ? "Scan " : std::to_string(v);
}
// The argument is ignored: the row's getter gives 0 merely to satisfy the table, and the text
// comes from the interface.
std::string version(int) {
    const std::string v = midi::PortixVersionText();
    return v.empty() ? "(not recognized)" : v;
}

int song_rate() {
    return byte_at(sh::kFrameRate);
}
// A Portix field changed: the settings go to the interface.
void portix_changed(bool type_changed) {
    // The song's frame rate and validation setting go along with each change, read fresh from the
    // header. Just the SMPTE type row reports a changed type.
    midi::PortixSettingChanged(type_changed, song_rate(), byte_at(sh::kValidateMtc));
}

int32_t header_word(uint32_t at) {
    const uint8_t* h = header();
    return h ? int32_t(platform::le32(h + at)) : 0;
}
bool offset_on() {
    return byte_at(sh::kViewOffsetFlags) & 0x01;
}
// The view offset's changes go through its setter, which keeps the bar from 1 and tells the
// windows; the window is drawn anew when the switch changed.
void set_offset(bool enable, int32_t bar, uint32_t time) {
    midi::SetSmpteViewOffset(enable, bar, time);
}

// The last two rows pass true for the switch because they are shown only while the offset is on.
// This table must stand above kGeneral, which copies its rows.
const Row kViewOffset[] = {
    {"Enable Separate SMPTE View Offset", RowKind::Switch, 0, 1, [] { return int(offset_on()); },
     [](int v) {
         // Bar and time are handed back as they are, so switching the offset off and on again does
         // not ask for other values.
         set_offset(v, header_word(sh::kViewOffsetBar), uint32_t(header_word(sh::kViewOffsetTime)));
     },
     on_off},
    {"Bar Position", RowKind::Number, 1, 9999, [] { return std::max(1, header_word(sh::kViewOffsetBar)); },
     [](int v) { set_offset(true, v, uint32_t(header_word(sh::kViewOffsetTime))); }, nullptr, nullptr,
     offset_on},
    {"displayed as SMPTE", RowKind::Number, 0, 0x7FFFFFFF, [] { return header_word(sh::kViewOffsetTime); },
     [](int v) { set_offset(true, header_word(sh::kViewOffsetBar), uint32_t(v)); },
     [](int v) { return FixedBlanksToSpaces(FormatTime(v, 0x80)); }, nullptr, offset_on},
};

// The song's first tempo event: where it stands and the time it plays at.
int32_t first_tempo(int unit) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr e = s ? CurrentTempoEvent() : 0;
    // The event is read up to its twelfth byte, so that much must lie inside the song's block;
    // otherwise both values read as 0.
    if (!e || !s->contains(e + 12)) return 0;
    const uint8_t* p = s->ptr(e);
    // The top bit of the time word is the fixed-time mark set by set_first_tempo_time and is no
    // part of the time.
    return unit == 0 ? EventPositionOfWord(platform::le32(p)) : int32_t(platform::le32(p + 6) & 0x7FFFFFFF);
}

// Moving the first tempo event's bar moves the whole tempo list by the change, so that the
// tempo map keeps its shape; its windows are told and the list is looked at anew.
void tempo_list_changed() {
    PostSongMsg(kMessageTempoList);
}

void set_first_tempo_position(int position) {
    song::SongArena* s = song::CurrentSong();
    // The change is measured before any event is moved, because the first tempo event is itself
    // part of the list.
    const int32_t delta = position - first_tempo(0);
    const song::Addr list = s ? song::EventsOfObject(song::kTableTempo, 0) : 0;
    // An unchanged position ends here, before the song is marked as changed or a message goes out.
    if (!delta || !list || !CurrentTempoEvent()) return;
    song::SongChange change;
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        uint8_t* p = s->ptr(e);
        const uint32_t w = platform::le32(p);
        // The sum is formed in 64 bits so that it cannot overflow. An event that would pass either
        // end of the range is held at that end.
        const int32_t moved = std::clamp<int64_t>(int64_t(song::WordPosition(w)) + delta, 0, 0x7EFFFF00);
        // Just bits 8 to 30 are replaced. A word of 0x80000012 moved to 0x000F0034 becomes
        // 0x800F0012: the top bit and the low byte stay, and the low byte of the position is cut
        // off.
        platform::put_le32(p, (w & 0x800000FFu) | (uint32_t(moved) & 0x7FFFFF00u));
    }
    tempo_list_changed();
}

// A time given to the first tempo event anchors it there: the top bit marks a fixed time.
void set_first_tempo_time(int time) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr e = s ? CurrentTempoEvent() : 0;
    if (!e || !s->contains(e + 12)) return;
    song::SongChange change;
    // The row's values end at 0x7FFFFFFF, so the top bit is free for the mark.
    platform::put_le32(s->ptr(e + 6), uint32_t(time) | 0x80000000u);
    tempo_list_changed();
}

// The setters that go to SyncPrefs save directly afterwards; without that call the value would
// neither reach the engine nor the preferences block.
const Row kGeneral[] = {
    {"Sync Mode", RowKind::Choice, 0, 3, [] { return midi::SyncPopupItem(); },
     [](int v) { midi::SyncPopupChoose(v); }, nullptr, kSyncModes},
    {"Auto enable external Sync", RowKind::Switch, 0, 1, sync_flag<midi::kSyncNoAutoEnable, true>,
     set_sync_flag<midi::kSyncNoAutoEnable, true>, on_off},
    {"External Stop ends Record Mode", RowKind::Switch, 0, 1, [] { return int(ExternalStopEndsRecord()); },
     [](int v) { SetExternalStopEndsRecord(v); }, on_off},
    {"MTC Pickup Delay [frames]", RowKind::Number, 0, 90, [] { return SyncPrefs().mtc_pickup_delay; },
     [](int v) { SyncPrefs().mtc_pickup_delay = v, save_sync_values(); }},
    {"Frame Rate [fps]", RowKind::Choice, 0, 5, header_byte<sh::kFrameRate>, set_header_byte<sh::kFrameRate>,
     nullptr, kFrameRates},
    {"Auto Detect format of MTC", RowKind::Switch, 0, 1, sync_flag<midi::kSyncNoAutoDetect, true>,
     set_sync_flag<midi::kSyncNoAutoDetect, true>, on_off},
    {"Validate MTC", RowKind::Choice, 0, 9, header_byte<sh::kValidateMtc>, set_header_byte<sh::kValidateMtc>,
     nullptr, kValidate},
    {"Bar Position", RowKind::Number, 0, 0x7EFFFF00, [] { return first_tempo(0); }, set_first_tempo_position,
     [](int v) { return FixedBlanksToSpaces(FormatPositionText(v)); }},
    {"plays at SMPTE", RowKind::Number, 0, 0x7FFFFFFF, [] { return first_tempo(1); }, set_first_tempo_time,
     [](int v) { return FixedBlanksToSpaces(FormatTime(v, 0x80)); }},
    kViewOffset[0],
    kViewOffset[1],
    kViewOffset[2],
};

template <uint32_t At> void set_port(int v) {
    // The port is stored first, so that the check of the clock outputs finds the new one.
    set_byte(At, uint8_t(v));
    midi::CheckClockOutputs();
}
template <uint8_t Mask, bool OnClear> void set_clock_flag(int on) {
    set_sync_flag<Mask, OnClear>(on);
    midi::CheckClockOutputs();
}
template <uint8_t Bit> int mmc_option() {
    return (midi::TransportPreferences().mmc_options & Bit) != 0;
}
template <uint8_t Bit> void set_mmc_option(int on) {
    // This is a reference into the transport preferences. save_sync_values takes the options from
    // there, so they must be changed before it runs.
    uint8_t& o = midi::TransportPreferences().mmc_options;
    o = on ? uint8_t(o | Bit) : uint8_t(o & ~Bit);
    save_sync_values();
}

// The three port labels differ by their trailing blanks. SyncRowOf searches by label, so without
// them it would find the first port row for all three. The output delay is shown in milliseconds
// and kept in microseconds: 25 is stored as 25000.
const Row kMidi[] = {
    {"Delay all MIDI Output [ms]", RowKind::Number, -kLookAheadMs, 100,
     [] { return int(SyncPrefs().midi_output_delay / 1000); },
     [](int v) { SyncPrefs().midi_output_delay = v * 1000, save_sync_values(); }},
    {"Transmit MIDI Clock", RowKind::Switch, 0, 1, sync_flag<midi::kSyncNoClockOut, true>,
     set_clock_flag<midi::kSyncNoClockOut, true>, on_off},
    {"  Port", RowKind::Number, 0, 16, header_byte<sh::kClockPort>, set_port<sh::kClockPort>},
    {"Transmit second MIDI Clock", RowKind::Switch, 0, 1, sync_flag<midi::kSyncSecondClock, false>,
     set_clock_flag<midi::kSyncSecondClock, false>, on_off},
    {"  Port ", RowKind::Number, 0, 16, header_byte<sh::kSecondClockPort>, set_port<sh::kSecondClockPort>},
    {"Allow Song Position Pointer while playing", RowKind::Switch, 0, 1,
     [] { return int(AllowSppWhilePlaying()); }, [](int v) { SetAllowSppWhilePlaying(v); }, on_off},
    {"Transmit MIDI Clock Delay", RowKind::Number, 0, 99, header_byte<sh::kClockDelay>,
     set_header_byte<sh::kClockDelay>},
    {"Transmit MTC", RowKind::Switch, 0, 1, sync_flag<midi::kSyncMtcOut, false>,
     set_sync_flag<midi::kSyncMtcOut, false>, on_off},
    {"  Port  ", RowKind::Number, 0, 16, header_byte<sh::kMtcPort>, set_header_byte<sh::kMtcPort>},
    {"Transmit MTC Delay", RowKind::Number, 0, 99, [] { return SyncPrefs().mtc_transmit_delay; },
     [](int v) { SyncPrefs().mtc_transmit_delay = v, save_sync_values(); }},
    {"Transmit MMC", RowKind::Switch, 0, 1, sync_flag<midi::kSyncMmcOut, false>,
     set_sync_flag<midi::kSyncMmcOut, false>, on_off},
    {"MMC Output ID (Transport)", RowKind::Number, 0, 127, [] { return SyncPrefs().mmc_output_id; },
     [](int v) { SyncPrefs().mmc_output_id = v, save_sync_values(); }, mmc_id},
    {"Transmit MMC Locate commands when pressing Stop twice", RowKind::Switch, 0, 1, mmc_option<0x01>,
     set_mmc_option<0x01>, on_off},
    {"Transmit MMC Locate commands when dragging objects", RowKind::Switch, 0, 1, mmc_option<0x02>,
     set_mmc_option<0x02>, on_off},
    {"Transmit MMC Record enable commands for audio tracks", RowKind::Switch, 0, 1, mmc_option<0x04>,
     set_mmc_option<0x04>, on_off},
    {"Listen to MMC Input", RowKind::Switch, 0, 1, sync_flag<midi::kSyncMmcIn, false>,
     set_sync_flag<midi::kSyncMmcIn, false>, on_off},
    {"MMC Input ID", RowKind::Number, 0, 127, [] { return SyncPrefs().mmc_input_id; },
     [](int v) { SyncPrefs().mmc_input_id = v, save_sync_values(); }, mmc_id, nullptr,
     [] { return sync_flag<midi::kSyncMmcIn, false>() != 0; }},
};

midi::PortixSettings& px() {
    return midi::Portix();
}

// The refresh setting sits in the high byte of its word: a row value of 2 is stored as 0x0200 and
// shifted down again for display. Each setter stores its field first and then sends the settings.
const Row kPortixRows[] = {
    {"PORTIX  Version", RowKind::Text, 0, 0, [] { return 0; }, nullptr, version},
    {"SMPTE mode", RowKind::Number, 0, 3, [] { return px().smpte_mode; },
     [](int v) { px().smpte_mode = v, portix_changed(false); }},
    {"SMPTE type", RowKind::Number, 0, 1, [] { return px().smpte_type; },
     [](int v) { px().smpte_type = v, portix_changed(true); }},
    {"TV format", RowKind::Number, 0, 1, [] { return px().tv_format; },
     [](int v) { px().tv_format = v, portix_changed(false); }},
    {"Refresh", RowKind::Number, 0, 2, [] { return int(px().refresh >> 8); },
     [](int v) { px().refresh = uint16_t(v << 8), portix_changed(false); }},
    {"LTC Freewheel", RowKind::Number, 0, 15, [] { return px().ltc_freewheel; },
     [](int v) { px().ltc_freewheel = v, portix_changed(false); }},
    {"VITC Freewheel", RowKind::Number, 0, 15, [] { return px().vitc_freewheel; },
     [](int v) { px().vitc_freewheel = v, portix_changed(false); }},
    {"VITC line 1", RowKind::Number, 0, 37, [] { return px().vitc_line1; },
     [](int v) { px().vitc_line1 = v, portix_changed(false); }, vitc_line},
    {"VITC line 2", RowKind::Number, 0, 37, [] { return px().vitc_line2; },
     [](int v) { px().vitc_line2 = v, portix_changed(false); }, vitc_line},
    {"Visible Timecode Display on Video:", RowKind::Heading, 0, 0, [] { return 0; }, nullptr},
    {"Horizontal Position", RowKind::Number, 0, 63, [] { return px().horizontal; },
     [](int v) { px().horizontal = v, portix_changed(false); }},
    {"Vertical Position", RowKind::Number, 0, 63, [] { return px().vertical; },
     [](int v) { px().vertical = v, portix_changed(false); }},
    {"Size", RowKind::Number, 0, 3, [] { return px().size; },
     [](int v) { px().size = v, portix_changed(false); }},
    {"Style", RowKind::Number, 0, 3, [] { return px().style; },
     [](int v) { px().style = v, portix_changed(false); }},
};

// The audio page: the engine's sample rate; the follower's gauges stand below it.
const Row kAudioRows[] = {
    {"Nominal Rate [Hz]", RowKind::Number, 0, 0, [] { return int(audio::AudioDrivers().sample_rate); },
     nullptr},
};

struct PageRows {
    const Row* rows;
    int count;
};
// An unknown page gives an empty table, so loops over it do nothing and row_of finds no row.
PageRows page_rows(int page) {
    switch (page) {
    case kPageGeneral:
        return {kGeneral, int(std::size(kGeneral))};
    case kPageMidi:
        return {kMidi, int(std::size(kMidi))};
    case kPagePortix:
        return {kPortixRows, int(std::size(kPortixRows))};
    case kPageAudio:
        return {kAudioRows, int(std::size(kAudioRows))};
    case kViewOffsetPage:
        return {kViewOffset, int(std::size(kViewOffset))};
    default:
        return {nullptr, 0};
    }
}

// The functions that take a row number from outside go through this check; they must handle the
// null it gives for a row or page that does not exist.
const Row* row_of(int page, int row) {
    const PageRows p = page_rows(page);
    return row >= 0 && row < p.count ? &p.rows[row] : nullptr;
}

// The chosen tab and the page being walked are kept apart because the view offset window uses the
// same value objects. An object therefore stands for a row only together with shown_page.
struct SyncWindowState {
    int page = kPageGeneral;
    int shown_page = kPageGeneral; // the page the window being drawn shows
    std::array<SpecEntry, kMaxRows> values{};
    std::array<SpecEntry, 4> tabs{};
    SpecEntry sync_root, offset_root;
};
// Declared ahead because the handlers below need the state, while its definition needs the
// handlers' addresses.
SyncWindowState& state();

// The objects are known by address. A foreign entry gives -1, for which row_of returns null and
// value_handler does nothing.
int row_index(const SpecEntry* e) {
    SyncWindowState& s = state();
    for (int i = 0; i < kMaxRows; ++i)
        if (&s.values[size_t(i)] == e) return i;
    return -1;
}

// The meaning of a and b depends on the event: for drawing they are the top left corner, for
// setting a is the new value. The size to draw comes from the port's cell.
int32_t value_handler(int32_t event, int32_t a, int32_t b, SpecEntry* e, uint8_t*) {
    const int page = state().shown_page, index = row_index(e);
    const Row* r = row_of(page, index);
    if (!r) return 0;
    switch (event) {
    case kValueDraw: {
        const PortState& p = Port();
        if (!p.drawing) return 0;
        app::EraseBox(a, b, p.cell_width, p.cell_height);
        if (r->kind != RowKind::Text) PortDrawSunkenFrame(a, b, p.cell_width, p.cell_height);
        const int32_t previous = app::SetFontSize(kRowTextSize);
        app::DrawString(a + 4, b + 2, SyncRowText(page, index));
        app::SetFontSize(previous);
        return 0;
    }
    case kValueGet:
        return r->get ? r->get() : 0;
    case kValueSet:
        // A value from outside is brought into the row's range first, so the setters may rely on
        // it when they narrow to a byte.
        if (r->set) r->set(std::clamp<int32_t>(a, r->minimum, r->maximum));
        return 0;
    case kValueMinimum:
        return r->minimum;
    case kValueMaximum:
        return r->maximum;
    case kValueClick:
        // The mouse-key bit 0x2 makes the click step backwards.
        SyncRowClick(page, index, app::Mouse().lastMouseKeys & 0x2);
        return 1;
    default:
        return 0;
    }
}

void click_tab(SpecEntry* e, int32_t, int32_t, uint8_t*) {
    SyncWindowState& s = state();
    for (int i = 0; i < 4; ++i)
        if (&s.tabs[size_t(i)] == e) SelectSyncPage(i);
}

// The order must agree with the page numbers, since the index of a tab is passed to SelectSyncPage
// as the page.
constexpr const char* kPageNames[4] = {"General", "Audio", "MIDI", "Portix"};

// Tabs stand on the page's top edge; the page shown stands 2 pixels higher and joins its page.
void paint_tab(SpecEntry* e, int32_t x, int32_t y, uint8_t*) {
    SyncWindowState& s = state();
    for (int i = 0; i < 4; ++i) {
        if (&s.tabs[size_t(i)] != e || !Port().drawing) continue;
        const PortState& p = Port();
        const bool shown = s.page == i;
        // In a cell 20 high, a tab in the background starts 2 lower and is 18 high, so its lower
        // edge is that of the cell. The shown tab starts at the top and gets a frame of 22, which
        // reaches over the page's edge.
        const int32_t top = shown ? y : y + 2, w = p.cell_width, h = p.cell_height - (top - y);
        PortDrawRaisedFrame(x, top, w, shown ? h + 2 : h);
        if (shown) app::EraseHLine(x, top + h + 2, w);
        const int32_t previous = app::SetFontSize(kRowTextSize);
        PortDrawTextRect(x + 2, top + 1, w - 4, h - 2, 0, kPageNames[i], 0);
        app::SetFontSize(previous);
    }
}

void walk_rows(int page, int32_t x, int32_t y, int32_t value_x, int32_t value_width, int32_t width) {
    SyncWindowState& s = state();
    // Set before any object is walked, because value_handler looks up its row by this page.
    s.shown_page = page;
    const PageRows rows = page_rows(page);
    PortState& p = Port();
    const int16_t cw = p.cell_width, ch = p.cell_height;
    int32_t at = y;
    for (int i = 0; i < rows.count && i < kMaxRows; ++i) {
        const Row& r = rows.rows[i];
        if (r.shown && !r.shown()) continue;
        // The text size is set before the label is measured, as the width depends on it.
        const int32_t previous = app::SetFontSize(kRowTextSize);
        // A switch whose label is longer than the label column moves its narrow value to the
        // label's end; where even that runs past the row, the value stands at the row's end and
        // the label takes a smaller text, so that it stays whole on its one row.
        int32_t vx = value_x, vw = value_width, label_width = value_x - 12;
        if (r.kind == RowKind::Switch) {
            // With a value column at 240, a label 260 wide ends at 272, past the limit of 236. The
            // value shrinks to 26 pixels, and 272 + 26 + 34 = 332 is compared with the row's
            // width. If that fits, the value stands at 272; in a row only 320 wide it would move
            // to 294 and the label would be drawn small.
            const int32_t end = 8 + app::TextWidth(r.label) + 4;
            if (end > value_x - 4) {
                vw = std::min<int32_t>(value_width, kSwitchValueWidth);
                // Measured widths can run short of the drawn text: an eighth of room is kept.
                if (end + vw + end / 8 > width) {
                    app::SetFontSize(kSmallRowTextSize);
                    vx = width - vw;
                } else {
                    vx = end;
                }
                label_width = vx - 12;
            }
        }
        if (Port().drawing) {
            // The clip narrowed for the label belongs to the port's state, so the whole state is
            // put back and the clip applied again. Otherwise the value would be cut off at the
            // label's column.
            PortState saved = Port();
            if (PortClipToRect(x + 8, at, label_width, kRowHeight))
                app::DrawStringTransparent(x + 8, at + 2, r.label);
            Port() = saved;
            PortApplyClip();
        }
        app::SetFontSize(previous);
        if (r.kind != RowKind::Heading) {
            // The leaf takes its size from the cell, so it must be set for each row; the caller's
            // size returns after the loop.
            Port().cell_width = int16_t(vw);
            Port().cell_height = kRowHeight - 2;
            if (Walk().no_culling || SpecRectVisible(x + vx, at, vw, kRowHeight - 2))
                Walk().leaf(&s.values[size_t(i)], x + vx, at, nullptr);
        }
        at += kRowHeight;
    }
    Port().cell_width = cw;
    Port().cell_height = ch;
}

void sync_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    SyncWindowState& s = state();
    PortState& p = Port();
    const int16_t cw = p.cell_width, ch = p.cell_height;
    const int32_t tab_width = (kSyncWindowWidth - 24) / 4;
    if (Port().drawing) {
        // The page's frame, under the tabs and the rows.
        const uint8_t* c = CurrentContent();
        // The frame follows the content's present height, and the window's initial height serves
        // when there is no content.
        const int32_t height = c ? ContentU16(c, content::kHeight) : kSyncWindowHeight;
        PortDrawRaisedFrame(x + 4, y + kTabHeight, kSyncWindowWidth - 16,
                            std::max(0, height - kTabHeight - 10));
    }
    for (int i = 0; i < 4; ++i) {
        Port().cell_width = int16_t(tab_width - 2);
        Port().cell_height = kTabHeight - 2;
        Walk().leaf(&s.tabs[size_t(i)], x + 6 + i * tab_width, y + 2, nullptr);
    }
    Port().cell_width = cw;
    Port().cell_height = ch;
    walk_rows(s.page, x, y + kTabHeight + 4, kValueX, kValueWidth, kSyncWindowWidth - 16);
    // The gauges start from the same height as the rows: DrawSyncStatus leaves at least 14 + 12 =
    // 26 pixels free at the top, and the page's single row needs 17. Another row on this page
    // would run into the first gauge.
    if (s.page == kPageAudio) DrawSyncStatus(x + 8, y + kTabHeight + 4, kSyncWindowWidth - 40);
}

void offset_proc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    walk_rows(kViewOffsetPage, x, y + 2, kOffsetValueX, kOffsetValueWidth, kViewOffsetWidth - 12);
}

SyncWindowState& state() {
    // Built once, on first use. The entries are found by address later, so the state has to stay
    // in this one static object.
    static SyncWindowState s = [] {
        SyncWindowState st;
        for (SpecEntry& e : st.values) {
            e.kind = kSpecHandlerObject;
            e.handler = value_handler;
        }
        for (SpecEntry& e : st.tabs) {
            e.kind = kSpecPainted;
            e.op1 = SpecOperand::Of(static_cast<SpecRoutine>(click_tab));
            e.op2 = SpecOperand::Of(static_cast<SpecRoutine>(paint_tab));
        }
        st.sync_root.kind = kSpecProcedure;
        st.sync_root.op2 = SpecOperand::Of(static_cast<SpecRoutine>(sync_proc));
        st.offset_root.kind = kSpecProcedure;
        st.offset_root.op2 = SpecOperand::Of(static_cast<SpecRoutine>(offset_proc));
        return st;
    }();
    return s;
}

// The pages show settings others change too: the sync source (1035), the sync flags (1027) and
// the song's and tempo list's refreshes (820, 564) draw the window anew.
int32_t sync_content(uint8_t* content, int32_t, int32_t, int32_t, int32_t mode) {
    // Other calls than the delivery of messages are not handled here.
    if (mode != kProcDelivery || !content) return 0;
    // The audio page follows the sample-rate follower on every cycle, messages or not.
    if (state().page == kPageAudio && RefreshSyncStatus())
        if (EditorWindow* w = EditorWindowOfContent(content); w && w->record && w->record->window)
            gui::InvalidateRect(w->record->window, nullptr, false);
    // The list ends with a message whose code is zero.
    for (const InternalMessage* m = DeliveredMessages(); m->code; ++m) {
        if (m->song != song::CurrentSong() || (m->code & kMsgFinal)) continue;
        // The held mark is taken off before comparing, so that a held message counts like a plain
        // one.
        switch (m->code & ~kMsgHeld) {
        case 1035:
        case 1027:
        case 820:
        case 564:
        case 563:
        case 1046:
            if (EditorWindow* w = EditorWindowOfContent(content); w && w->record && w->record->window)
                gui::InvalidateRect(w->record->window, nullptr, false);
            // One request covers the whole window, so the remaining messages need not be looked
            // at.
            return 0;
        default:
            break;
        }
    }
    return 0;
}

// Puts sync_content in place as the window's content procedure. It must run after each opening, or
// the pages would not follow changes made elsewhere. The slot holds 32 bits, so the pointer is
// stored through ContentRef.
void take_messages(void* record) {
    if (EditorWindow* w = EditorWindowOfRecord(static_cast<app::WindowRecord*>(record)))
        SetContentU32(w->content(), content::kProcedure,
                      ContentRef(reinterpret_cast<const void*>(sync_content)));
}

// Does nothing while there is no window, so settings can also be changed through the row functions
// with the window closed.
void redraw_open() {
    if (app::WindowRecord* r = SpecWindow().record; r && r->window)
        gui::InvalidateRect(r->window, nullptr, false);
}

} // namespace

namespace {
// Preference bytes: the stop switch is on while its bit is clear.
constexpr size_t kPrefStopOptions = 339, kPrefResetOptions = 351;
constexpr uint8_t kPrefStopKeepsRecord = 0x20, kPrefSppWhilePlaying = 0x08;

void set_pref_bit(size_t at, uint8_t bit, bool set) {
    uint8_t& b = app::Preferences().bytes[at];
    const uint8_t v = set ? uint8_t(b | bit) : uint8_t(b & ~bit);
    // A bit that already has the wanted state leaves the preferences unmarked.
    if (v == b) return;
    b = v;
    app::MarkPreferencesChanged();
}
} // namespace

bool ExternalStopEndsRecord() {
    return !(app::Preferences().bytes[kPrefStopOptions] & kPrefStopKeepsRecord);
}
void SetExternalStopEndsRecord(bool on) {
    // The bit means "keeps record", so the switch is stored turned round.
    set_pref_bit(kPrefStopOptions, kPrefStopKeepsRecord, !on);
}
bool AllowSppWhilePlaying() {
    return app::Preferences().bytes[kPrefResetOptions] & kPrefSppWhilePlaying;
}
void SetAllowSppWhilePlaying(bool on) {
    set_pref_bit(kPrefResetOptions, kPrefSppWhilePlaying, on);
}

// One instance serves the rows, the engine settings and the memory field. Until
// ReadSyncPreferences runs it holds the defaults.
SyncPreferences& SyncPrefs() {
    static SyncPreferences p;
    return p;
}

void ReadSyncPreferences() {
    const uint8_t* b = app::Preferences().bytes;
    SyncPreferences& p = SyncPrefs();
    // The defaults come from a fresh object and not from p, so reading a second block does not
    // keep values of the first.
    const SyncPreferences defaults;
    const bool present = b[Prefs::kSyncValuesMark] == Prefs::kSyncValuesPresent;
    // A damaged or foreign block must not give values the rows cannot show.
    p.mtc_pickup_delay = present ? std::min<int>(b[Prefs::kMtcPickupDelay], 90) : defaults.mtc_pickup_delay;
    // The limits are those of the row in microseconds, -50000 to 100000: a saved 250000 becomes
    // 100000.
    p.midi_output_delay = present ? std::clamp<int32_t>(platform::le32s(b + Prefs::kMidiOutputDelay),
                                                        -kLookAheadMs * 1000, 100 * 1000)
                                  : defaults.midi_output_delay;
    p.mtc_transmit_delay =
        present ? std::min<int>(b[Prefs::kMtcTransmitDelay], 99) : defaults.mtc_transmit_delay;
    p.mmc_output_id = present ? std::min<int>(b[Prefs::kMmcOutputId], 127) : defaults.mmc_output_id;
    p.mmc_input_id = present ? std::min<int>(b[Prefs::kMmcInputId], 127) : defaults.mmc_input_id;
    // Only the three option bits count; a block without them keeps the program's default.
    if (b[Prefs::kMmcOptionsMark] == Prefs::kSyncValuesPresent)
        midi::TransportPreferences().mmc_options = uint8_t(b[Prefs::kMmcOptions] & 0x07);
    else
        midi::TransportPreferences().mmc_options = midi::TransportPrefs{}.mmc_options;
    // The defaults are applied as well, so the engine and the rows agree even without saved
    // values.
    apply_sync_values();
}

void* OpenSynchronisationWindow(int page) {
    SyncWindowState& s = state();
    // A page outside the four tabs is drawn to the nearest one: 7 opens page 3.
    s.page = std::clamp(page, 0, 3);
    // The interface is asked first, so that its page shows what it answered.
    midi::PortixOpen(midi::Portix().port);
    app::WindowRecord* r = OpenEditorWindow("Synchronisation", &s.sync_root, kSyncWindowKey, 100, 60,
                                            kSyncWindowWidth, kSyncWindowHeight, 0);
    take_messages(r);
    return r;
}

void* OpenSmpteViewOffsetWindow() {
    app::WindowRecord* r = OpenEditorWindow("SMPTE View Offset", &state().offset_root, kViewOffsetKey, 120,
                                            80, kViewOffsetWidth, kViewOffsetHeight, 0);
    take_messages(r);
    return r;
}

namespace {
constexpr const char* kAlertReorganize =
    "[1][Reorganize Memory?|This operation can optimize|memory management.][Cancel|Reorganize]";
constexpr const char* kAlertFrequency = "[1][In this field the measured frequency of MTC can be displayed "
                                        "during MTC sync. This value usually does "
                                        "not match the nominal frame rate. This is normal.][OK]";

// Both conditions are read anew for each click and each text, since the sync source can change
// while the frequency view is on.
bool frequency_conditions() {
    return byte_at(sh::kSyncSource) == midi::kSyncSourceTimecode && SyncPrefs().show_mtc_frequency;
}
} // namespace

void MemoryFieldClick(bool modified) {
    SyncPreferences& p = SyncPrefs();
    if (modified) {
        // The buttons count from 1, so 2 is "Reorganize". The callback is optional and is tested
        // before the call.
        if (app::ShowAlert(1, kAlertReorganize) == 2 && p.reorganize_memory) p.reorganize_memory();
        return;
    }
    if (!frequency_conditions()) return;
    p.mtc_frequency_view = !p.mtc_frequency_view;
    if (p.mtc_frequency_view && !p.frequency_note_shown) {
        // Set before the note is shown, so that later switches to the frequency view go without
        // it.
        p.frequency_note_shown = true;
        app::ShowAlert(1, kAlertFrequency);
    }
    PostSongMsg(1030);
}

bool MemoryFieldText(std::string* text) {
    // On false the text is left untouched and the caller has to supply its own. The view setting
    // stays on meanwhile, so the frequency returns once the conditions hold again.
    if (!SyncPrefs().mtc_frequency_view || !frequency_conditions()) return false;
    // The frames per second the measured time-code interval gives (160 at the nominal rate).
    const int32_t interval = std::max<int32_t>(1, midi::Clock().timecode_interval.load());
    // A rate value of 20000 is 25 fps. At an interval of 160 the text reads "25.000 fps", at 200
    // it reads "20.000 fps".
    const double fps = midi::FrameRateValue(byte_at(sh::kFrameRate)) / 800.0 * 160.0 / interval;
    char b[24];
    std::snprintf(b, sizeof b, "%.3f fps", fps);
    *text = b;
    return true;
}

int SyncWindowPage() {
    return state().page;
}

void SelectSyncPage(int page) {
    // Unlike OpenSynchronisationWindow, this ignores a page outside the tabs and does not clamp
    // it.
    if (page < 0 || page > 3) return;
    state().page = page;
    redraw_open();
}

int SyncRowCount(int page) {
    return page_rows(page).count;
}

std::string SyncRowLabel(int page, int row) {
    const Row* r = row_of(page, row);
    return r ? r->label : "";
}

int32_t SyncRowValue(int page, int row) {
    const Row* r = row_of(page, row);
    return r && r->get ? r->get() : 0;
}

// The row's own text function comes first, then the name of a choice, then on or off, and at last
// the plain number.
std::string SyncRowText(int page, int row) {
    const Row* r = row_of(page, row);
    if (!r || r->kind == RowKind::Heading) return "";
    const int v = r->get ? r->get() : 0;
    if (r->text) return r->text(v);
    // A stored byte can lie outside the list, for instance a frame rate of 9; the text is then
    // empty and the list is not read past its end.
    if (r->kind == RowKind::Choice && r->names)
        return v >= r->minimum && v <= r->maximum ? r->names[v - r->minimum] : "";
    if (r->kind == RowKind::Switch) return kOffOn[v ? 1 : 0];
    return std::to_string(v);
}

// Works out the next value from the stored one and passes it to the row's setter. Rows without a
// setter or getter, headings and texts ignore the click.
void SyncRowClick(int page, int row, bool back) {
    const Row* r = row_of(page, row);
    if (!r || !r->set || !r->get || r->kind == RowKind::Heading || r->kind == RowKind::Text) return;
    const int v = r->get();
    int next;
    if (r->kind == RowKind::Switch) {
        next = !v;
    } else if (r->kind == RowKind::Choice) {
        // Choices go round; numbers stop at their ends.
        const int span = r->maximum - r->minimum + 1;
        // Going back adds span - 1, because a remainder of a negative number would be negative:
        // with six choices, back from 0 gives (0 + 5) % 6 = 5.
        next = r->minimum + ((v - r->minimum + (back ? span - 1 : 1)) % span);
    } else {
        // Positions step by a bar, times by a frame.
        const int step = r->maximum == 0x7EFFFF00 ? kBarStep : r->maximum > 100000 ? kFrameBits : 1;
        next = std::clamp(v + (back ? -step : step), r->minimum, r->maximum);
    }
    // A number already at its end is not written again, so the song or the preferences do not
    // count as changed.
    if (next == v) return;
    r->set(next);
    redraw_open();
}

// The label must match exactly, blanks included, and the first match wins: on the general page
// "Bar Position" finds the tempo row at 7, not the view offset's at 10.
int SyncRowOf(int page, const std::string& label) {
    const PageRows p = page_rows(page);
    for (int i = 0; i < p.count; ++i)
        if (label == p.rows[i].label) return i;
    return -1;
}

} // namespace mizar::midiwin
