/*
 * Shows a mixer window whose strips stand for the tracks of one song folder, and turns mouse and
 * menu actions on it into events sent through the tracks' objects. The window's state lives in its
 * content bytes: MixerViewOf copies it into a MixerView, and a changed view counts only after
 * SetMixerViewOf. MixerLayoutStrips places the strips across and layout_of adds the rows; drawing
 * and hit testing both rebuild from these two, so they agree without a stored layout. A click runs
 * from hit test through track selection to MixerSetSlotValue or MixerSetProgram, and on to
 * MixerSetParameter, which builds the event. Messages collected by deliver change the folder, the
 * scroll or the view and end in one redraw. Pointers into the song can go stale after a send, so
 * object numbers are kept and looked up again.
 */
#include "editors/track_mixer_window.h"
#include "editors/editor_link.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/menu_items.h"
#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_clicks.h"
#include "editors/automation_folder.h"
#include "editors/automation_write.h"
#include "editors/editor_contents.h"
#include "editors/gm_mixer_panel.h"
#include "editors/send_events.h"
#include "editors/track_list.h"
#include "editors/track_protection.h"
#include "environment/automation.h"
#include "environment/env_objects.h"
#include "environment/gm_mixer.h"
#include "environment/mixer_parameter.h"
#include "midiengine/engine_notices.h"
#include "midifunctions/program_names.h"
#include "midifunctions/sound_sets.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace mizar::editors {

namespace env = mizar::environment;
namespace mx = mizar::environment::mixer;
using env::MixerView;

namespace {

constexpr int kTemplate = 33;
constexpr const char* kAlertNoKind = "[1][This song does not contain this type of object.][Cancel]";
// Offset into the song block of the byte that is nonzero while recording. The readers compare
// block_size() with it first, so a shorter block counts as not recording.
constexpr uint32_t kRecordModeByte = 234;
constexpr int32_t kFolderTrackObject = 16; // the object number a folder track plays through
// Colours are written as 0xRRGGBB here and pass through ref() before they reach the drawing calls.
constexpr uint32_t kBack = 0xD8D8D8, kStripBack = 0xECECEC, kFrame = 0x707070, kCap = 0x303030,
                   kLit = 0x20C020, kButtonOn = 0xB0C8F0, kButtonOff = 0xE0E0E0, kGlobalBack = 0xE4DCC8;
constexpr int32_t kRowHeight = 11, kRowGap = 2, kLampHeight = 6, kMeterColumn = 8, kSmallKnob = 12;
constexpr int kActivitySteps = 4; // a channel's lamp counter starts here at an event
constexpr int32_t kSmallFont = 100;
constexpr uint16_t kArrangeType = 28745;
// The order is that of the buttons after the first one in the filter bar. click() takes the button
// index less one as an index into this array, and MixerFilterBarLabels lists the names in the same
// order, so the three stay in step only through this table.
constexpr int kKindButtons[] = {mx::kKindMidi, mx::kKindInput, mx::kKindTrack, mx::kKindInst,
                                mx::kKindAux,  mx::kKindBus,   mx::kKindOutput};
// The distance from one button to the next. The drawn box is 2 pixels narrower, and click()
// divides the mouse x by this value to find the button.
constexpr int32_t kButtonWidth = 44;

song::SongArena* S() {
    return song::CurrentSong();
}

// Swaps red and blue and puts 2 in the top byte: 0xB0C8F0 becomes 0x02F0C8B0.
uint32_t ref(uint32_t rgb) {
    return 0x02000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}
void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
    app::SetForeColorRef(ref(rgb));
    app::FillBox(x, y, w, h);
}
void frame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb = kFrame) {
    app::SetForeColorRef(ref(rgb));
    app::FrameBox(x, y, w, h);
}
void text(int32_t x, int32_t y, const std::string& s, uint32_t rgb = 0) {
    app::SetForeColorRef(ref(rgb));
    app::DrawStringTransparent(x, y, s);
}
// A text centred in a width, cut to what fits.
void centred(int32_t x, int32_t y, int32_t w, std::string s) {
    // One pixel stays free on each side. Characters go from the end until the rest fits, and a
    // width too small for even one leaves an empty string, which ends the loop.
    while (!s.empty() && app::TextWidth(s) > w - 2)
        s.pop_back();
    text(x + (w - app::TextWidth(s)) / 2, y, s);
}

// Gives a pointer straight into the song's arena, or null when there is no song, the number is
// negative, the slot is not in state 0, or the record does not reach as far as kBankLsb. Do not
// hold the pointer across a send: the song may move, which is why callers look the object up again
// by number.
uint8_t* object_bytes(int32_t n) {
    song::SongArena* s = S();
    if (!s || n < 0 || env::EnvObjectSlotState(n) != 0) return nullptr;
    const song::Addr a = song::EnvObjectByNumber(n);
    if (!a || a == song::NullObject(s) || !s->contains(a + env::objparam::kBankLsb)) return nullptr;
    return s->ptr(a);
}

// The number is stored as a signed 16-bit little-endian word, and the check on its second byte
// keeps the read inside the arena. A missing record gives -1, which object_bytes turns into null,
// so callers can chain the two without a test between them.
int32_t track_object(int32_t folder, int t) {
    song::SongArena* s = S();
    const song::Addr r = song::FolderTrackRecordOf(folder, t);
    if (!s || !r || !s->contains(r + song::trk::kObject + 1)) return -1;
    return int16_t(platform::le16(s->ptr(r + song::trk::kObject)));
}

// The name the object shows: an '@' name is its first cable's destination's.
std::string object_name(const uint8_t* o) {
    // strnlen stops after 30 bytes, so the name need not end in a zero.
    const char* name = env::EnvObjectDisplayName(o);
    return name ? std::string(name, strnlen(name, 30)) : std::string();
}

bool is_midi(const uint8_t* o) {
    return o && (o[env::envobj::kType] == env::kEnvTypeInstrument ||
                 o[env::envobj::kType] == env::kEnvTypeMappedInstrument);
}

// A wave player's strip has a pan and a volume row, kept in the object's own parameters.
bool is_waveplayer(const uint8_t* o) {
    // The object's first 16-bit word must also be above kWaveplayerChanges. A wave player that
    // fails this gets no pan or volume row here.
    return o && o[env::envobj::kType] == env::kEnvTypeWaveplayer &&
           platform::le16(o) > env::objparam::kWaveplayerChanges;
}
// Volume is slot 0 and pan slot 1, the same numbers MixerHitTest reports for a MIDI strip, so
// drag_slot and MixerSetSlotValue take a slot of either kind of strip.
constexpr int kWaveplayerVolumeSlot = 0, kWaveplayerPanSlot = 1;
// MIDI controller 7 is channel volume and 10 is pan. A slot other than volume counts as pan, so
// callers must keep to these two slots.
int waveplayer_controller(int slot) {
    return slot == kWaveplayerVolumeSlot ? 7 : 10;
}
int waveplayer_value(const uint8_t* o, int slot) {
    return o[slot == kWaveplayerVolumeSlot ? env::objparam::kVolume : env::objparam::kPan] & 127;
}

gui::HWND window_of(const uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(const_cast<uint8_t*>(c));
    return w && w->record ? static_cast<gui::HWND>(w->record->window) : nullptr;
}
void redraw(uint8_t* c) {
    // The whole window is marked for painting but not erased, as draw() fills the entire area
    // itself. A content without an open window is skipped.
    if (gui::HWND h = window_of(c)) gui::InvalidateRect(h, nullptr, false);
}
void reset_scroll(uint8_t* c) {
    // Only the horizontal position goes back to 0; layout_of clamps the vertical one to what the
    // new rows need.
    view::SetContentU32(c, view::content::kHPosition, 0);
}
// The strips' scroll as drawn: the parameter area pushes them right.
int32_t strip_scroll(const uint8_t* c) {
    // A strip's window x is its layout x less this value. With a parameter area 60 wide and the
    // position at 0 the result is -60, so a strip laid out at 0 is drawn at 60. Drawing and hit
    // testing must both use this and not the raw position.
    return int32_t(view::ContentU32(c, view::content::kHPosition)) - MixerParameterWidth(c);
}

// A strip's width; an audio strip's height too (0 for the others).
int32_t strip_size(const MixerView& v, const uint8_t* o, int32_t* height) {
    // The index is masked to 0..3, so a stray width byte cannot read past the four widths.
    const int32_t w = mx::kStripWidths[v.width & 3];
    *height = 0;
    // "  L-Shape" adds the level meter column at the right of each strip; audio strips have theirs.
    if (!o || o[env::envobj::kType] != env::kEnvTypeAudio)
        return w + ((v.filter & mx::kFilterMeters) && is_midi(o) ? kMeterColumn : 0);
    // An audio strip is as wide and as high as the mixer lays the channel out.
    const auto& h = TrackMixerWindow();
    // Without the hook, or when it reports no width, the strip is 18 wider than the plain one. If
    // the height also stays 0, the strip adds nothing to the body height and MixerHitTest finds no
    // audio controls in it.
    int32_t audio = 0;
    if (h.audio_strip_size) h.audio_strip_size(o, &audio, height);
    return audio > 0 ? audio : w + 18;
}

uint32_t record_byte(uint8_t* r, uint32_t at) {
    return r ? r[at] : 0;
}

// The current track mixer window of the commands.
uint8_t* command_content() {
    auto is_mixer = [](uint8_t* c) { return c && view::ContentType(c) == tmx::kTrackMixerType; };
    if (uint8_t* c = view::CurrentContent(); is_mixer(c)) return c;
    // The active window is tried only when the current content is no track mixer. Null means
    // neither is one, and the menu procedures then answer 0 and do nothing.
    if (view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
        w && is_mixer(w->content()))
        return w->content();
    return nullptr;
}

uint8_t* g_drawing = nullptr; // the window the strip map serves while it draws

} // namespace

// One set of hooks serves all mixer windows. The code that draws and operates audio strips may
// leave any of them unset, so test a hook before calling it, as the callers here do.
TrackMixerWindowHooks& TrackMixerWindow() {
    static TrackMixerWindowHooks h;
    return h;
}

// The result is a copy. To change the window, alter the copy and hand it to SetMixerViewOf.
MixerView MixerViewOf(const uint8_t* c) {
    MixerView v;
    v.width = c[tmx::kWidthIndex];
    v.height = c[tmx::kHeightIndex];
    v.rows = view::ContentU16(c, tmx::kRows);
    v.filter = view::ContentU16(c, tmx::kFilter);
    v.saved_filter = view::ContentU16(c, tmx::kSavedFilter);
    v.options = c[tmx::kOptions];
    v.mode = c[tmx::kMode];
    v.link = c[view::content::kLinks];
    return v;
}

// The link byte is read by MixerViewOf but is not written here, so a change to v.link does not
// reach the window.
void SetMixerViewOf(uint8_t* c, const MixerView& v) {
    c[tmx::kWidthIndex] = v.width;
    c[tmx::kHeightIndex] = v.height;
    view::SetContentU16(c, tmx::kRows, v.rows);
    view::SetContentU16(c, tmx::kFilter, v.filter);
    view::SetContentU16(c, tmx::kSavedFilter, v.saved_filter);
    c[tmx::kOptions] = v.options;
    c[tmx::kMode] = v.mode;
}

// The folder whose tracks become strips: the automation folder in the global view, else the
// window's own subject. It can be 0 or less when there is no automation folder, and
// MixerLayoutStrips then returns no strips.
int32_t WindowSubjectForMixer(const uint8_t* c) {
    if (MixerViewOf(c).global()) return AutomationFolder();
    return view::ContentSubject(c);
}

// Differs from WindowSubjectForMixer in the global view: there it names the song's current folder,
// the one in which MixerStripTouched selects tracks, and not the automation folder the strips are
// read from.
int32_t WindowSubjectOrCurrent(const uint8_t* c) {
    if (MixerViewOf(c).global() && S()) return int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder));
    return view::ContentSubject(c);
}

// Each destination object gets one strip, found with the in-use mark in the objects themselves. If
// tracks 1, 2 and 3 play through objects 5, 6 and 5 and no mark is set before the walk, track 3
// takes object 5, track 2 takes object 6, and track 1 is skipped. Reversing the list then gives
// tracks 2 and 3. The x values are before scrolling.
std::vector<MixerStripPlace> MixerLayoutStrips(uint8_t* c) {
    std::vector<MixerStripPlace> strips;
    if (!S()) return strips;
    MixerView v = MixerViewOf(c);
    v.Normalize();
    const int32_t folder = WindowSubjectForMixer(c);
    if (folder <= 0) return strips;
    // This has to come before the walk, which reads the in-use marks to decide which tracks get a
    // strip.
    env::MixerMarkSharedObjects(folder, (v.options & mx::kOptionOneStripPerTrack) || v.global());
    const uint32_t mask = v.hidden_mask();
    const int tracks = song::GetFolderTrackCount(folder);
    // From the last track to the first, so a run on one destination keeps its last track.
    for (int t = tracks; t >= 1; --t) {
        const int32_t n = track_object(folder, t);
        uint8_t* o = object_bytes(n);
        if (!o || (o[env::objparam::kFlags138] & env::objparam::kInUse)) continue;
        o[env::objparam::kFlags138] |= env::objparam::kInUse;
        // The mark is already set at this point, so an object hidden by the filter is not looked
        // at again for an earlier track.
        if (!env::MixerStripVisible(n, mask)) continue;
        int32_t height = 0;
        const int32_t width = strip_size(v, o, &height);
        // The point at which the audio strips are lined up with each other. The hook's answer
        // counts only within 1..height; otherwise the strip's full height is used.
        int32_t fader_end = height;
        if (height > 0 && TrackMixerWindow().audio_strip_fader_end) {
            const int32_t end = TrackMixerWindow().audio_strip_fader_end(o);
            if (end > 0 && end <= height) fader_end = end;
        }
        strips.push_back({t, n, 0, width, height, fader_end});
        // Since the walk starts at the last track, reaching the limit leaves out tracks from the
        // start of the folder.
        if (strips.size() >= size_t(mx::kMaxStrips)) break;
    }
    // The in-use marks the walk leaves would hide a track's strip on the next walk.
    for (int t = 1; t <= tracks; ++t)
        if (uint8_t* o = object_bytes(track_object(folder, t)))
            o[env::objparam::kFlags138] &= uint8_t(~env::objparam::kInUse);
    std::reverse(strips.begin(), strips.end());
    // The strips begin to the right of the global column, or at 0 when the filter switches that
    // column off.
    int32_t x = (v.filter & mx::kFilterNoGlobalColumn) ? 0 : mx::kGlobalColumnWidth;
    for (MixerStripPlace& p : strips) {
        p.x = x;
        x += p.width;
    }
    return strips;
}

// ---- Sending ------------------------------------------------------------------------------

void MixerSetParameter(int32_t object, int status, int data1, int32_t value, int mode, int flags) {
    // Builds a list of six-byte units: the MIDI event, an optional unit with the full value, an
    // optional unit with the object's index, and a closing unit. The whole list then goes through
    // the object in one call. Bit 0x100 in flags makes it a touch message, with bit 0 set while
    // the control is held.
    song::SongArena* s = S();
    uint8_t* o = object_bytes(object);
    if (!s || !o) return;
    const bool flagged = flags & 0x100;
    // In the MIDI automation mode a touch has nothing to report and is dropped, while ordinary
    // values still go out, without the index unit.
    if (flagged && o[env::objparam::kAutomationMode] == env::kAutomationMidi) return;
    if (flagged) AutomationLearnControl(object, data1, (flags & 1) != 0);
    static uint8_t units[4 * 6];
    std::memset(units, 0, sizeof units);
    // The status takes the lowest byte and the song position keeps the upper ones. Position
    // 0x00012345 with status 0xB0 gives 0x000123B0, stored as B0 23 01 00, so byte 0 of the unit
    // is the status.
    const uint32_t position = (song::HeaderU32(s, song::hdr::kSongPosition) & 0x7fffff00u) | uint8_t(status);
    platform::put_le32(units, position);
    units[4] = uint8_t(value);
    units[5] = uint8_t(data1);
    size_t at = 6;
    // Touch messages and other flagged sends skip this unit. With mode 1 and value 0x40123456,
    // data 2 becomes 0x40, byte 0 of the new unit 0x12 and its last word 0x3456.
    if ((mode == 1 || (mode == 2 && (value & 0xFFFFFF))) && flags == 0) {
        // The full value rides along; data 2 keeps its top byte.
        units[at + 3] = 0xBB;
        units[at] = uint8_t(value >> 16); // byte 2 is the node's curve
        platform::put_le16(units + at + 4, uint16_t(value));
        units[4] = uint8_t(uint32_t(value) >> 24);
        at += 6;
    }
    if (o[env::objparam::kAutomationMode] != env::kAutomationMidi) {
        const int32_t index = song::EnvObjectIndexOf(song::EnvObjectByNumber(object));
        // An object without a valid index goes out without this unit. Byte 0 of the unit is 1 for
        // an ordinary value, 3 for a touch, and 7 for a touch that is held and carries the
        // control's value.
        if (index >= 0) {
            units[at + 3] = 0xB8;
            // Bit 1 of the flag byte marks a touch message (its state in the next byte), bit 2 a
            // touch whose data 2 is the control's value as taken.
            units[at] = flagged ? ((flags & env::kMixerTouchValueFlag) && (flags & 1) ? 7 : 3) : 1;
            if (flagged) units[at + 1] = uint8_t(flags);
            platform::put_le16(units + at + 4, uint16_t(index));
            at += 6;
        }
    }
    // The closing unit has 0x7F in byte 3, the byte that holds 0xBB or 0xB8 in the units above. At
    // most three units come before it, so it starts at byte 18 at the latest and fits in the 24
    // bytes.
    platform::put_le32(units + at, 0x7f000000u);
    app::MarkCurrentSongChanged();
    // Sending may move the song's memory, so o must not be used after this call, here or in a
    // caller.
    SendEventThroughObject(object, 0, 0, units, 0, 0, 0, 0);
}

// Controller numbers from kFirstExtended up are no MIDI controllers: they are looked up as
// extended parameters, and the knob value is converted before it is sent. A number without a
// parameter sends nothing, and the flags are not passed on for these.
void MixerSendControl(int32_t object, int status, int data1, int value, int flags) {
    if ((status & 0xF0) == 0xB0 && data1 >= env::gm::kFirstExtended) {
        if (const env::ExtendedParameter* p = env::ExtendedParameterOf(data1))
            SendExtendedParameter(object, status & 15, *p, env::ExtendedValueOfKnob(value));
        return;
    }
    MixerSetParameter(object, status, data1, value, 0, flags);
}

namespace {

// An object without a channel counts as channel 0 here. A caller that must not send in that case
// has to test MixerInstrumentChannel itself, as MixerSendStripState does.
int strip_channel(const uint8_t* o) {
    const int channel = env::MixerInstrumentChannel(o);
    return channel < 0 ? 0 : channel & 15;
}

} // namespace

// Sends a strip's stored values again. A set bit in skip leaves out that row; MixerSendAllData
// passes the view's row bits, in which a set bit means hidden, so rows that are not shown are not
// sent.
void MixerSendStripState(int32_t object, uint16_t skip) {
    uint8_t* o = object_bytes(object);
    if (is_waveplayer(o)) {
        // Both values are read before the first send, because the object's pointer may be stale
        // afterwards.
        const int volume = waveplayer_value(o, kWaveplayerVolumeSlot),
                  pan = waveplayer_value(o, kWaveplayerPanSlot);
        if (!(skip & mx::kRowVolume)) MixerSetSlotValue(object, kWaveplayerVolumeSlot, volume);
        if (!(skip & mx::kRowPan)) MixerSetSlotValue(object, kWaveplayerPanSlot, pan);
        return;
    }
    const uint8_t* r = env::EnvObjectChannelRecord(object);
    if (!o || !r || env::MixerInstrumentChannel(o) < 0) return;
    const int cc = 0xB0 | strip_channel(o);
    const uint8_t bank_lsb = r[env::chrec::kBankLsb], bank_msb = r[env::chrec::kBankMsb];
    const uint8_t program = o[env::objparam::kProgram];
    uint16_t slots[mx::kSlots];
    for (int k = 0; k < mx::kSlots; ++k)
        slots[k] = platform::le16(r + env::chrec::kSlots + 2 * uint32_t(k));
    // Each send may move the song: the values were read first.
    if (!(skip & mx::kRowBank)) {
        // Bank select goes out ahead of the program change, since a MIDI receiver applies the bank
        // at the next program change. Controller 32 is the low part and controller 0 the high
        // part, which is sent only in bank mode 0.
        MixerSendControl(object, cc, 32, bank_lsb & 127, 0);
        if (env::MixerBankMode(object) == 0) MixerSendControl(object, cc, 0, bank_msb & 127, 0);
    }
    if (!(skip & mx::kRowProgram)) MixerSetParameter(object, 0xC0 | strip_channel(o), 0, program & 127, 0, 0);
    // Slot k answers to bit k of skip. The value sits in the high byte of the slot's word, so
    // 0x6400 is sent as 100.
    for (int k = 0; k < mx::kSlots; ++k)
        if (!(skip & (1u << k))) MixerSendControl(object, cc, env::MixerSlotController(k), slots[k] >> 8, 0);
}

void MixerSendAllData(uint8_t* c) {
    const uint16_t skip = MixerViewOf(c).rows;
    auto strips = MixerLayoutStrips(c);
    // The list holds track and object numbers and no pointers, so it stays good while the sends
    // move the song. The strips are sent from right to left.
    for (auto it = strips.rbegin(); it != strips.rend(); ++it)
        MixerSendStripState(it->object, skip);
}

// Stores a knob or fader value and sends it. The value is clamped to the MIDI range 0..127, and
// the stored copy is what the next drawing shows. Slot 0 is volume, 1 pan, and 2 to 6 the five
// assignable knobs.
void MixerSetSlotValue(int32_t object, int slot, int value) {
    uint8_t* o = object_bytes(object);
    if (is_waveplayer(o)) {
        // The player takes controllers 7 and 10 alone; the value is kept as sent.
        if (slot != kWaveplayerVolumeSlot && slot != kWaveplayerPanSlot) return;
        value = std::clamp(value, 0, 127);
        o[slot == kWaveplayerVolumeSlot ? env::objparam::kVolume : env::objparam::kPan] = uint8_t(value);
        MixerSendControl(object, 0xB0, waveplayer_controller(slot), value, 0);
        return;
    }
    uint8_t* r = env::MixerEnsureChannelRecord(object);
    if (!o || !r || slot < 0 || slot >= mx::kSlots) return;
    // The object is looked up again because the pointer taken before MixerEnsureChannelRecord must
    // not be relied on after that call.
    o = object_bytes(object);
    value = std::clamp(value, 0, 127);
    // The channel record holds the value in the high byte of a 16-bit word: 100 is written as
    // 0x6400, and readers shift it down by 8.
    platform::put_le16(r + env::chrec::kSlots + 2 * uint32_t(slot), uint16_t(value << 8));
    const int controller = env::MixerSlotController(slot);
    const bool recording = S() && S()->block_size() > kRecordModeByte && S()->data()[kRecordModeByte];
    // While recording, the volume and pan in the object's own parameters stay as they were, and
    // only the channel record follows the control.
    if (!recording && song::IsInstrumentLikeObject(song::EnvObjectByNumber(object))) {
        if (controller == 7) o[env::objparam::kVolume] = uint8_t(value);
        if (controller == 10) o[env::objparam::kPan] = uint8_t(value);
    }
    MixerSendControl(object, 0xB0 | strip_channel(o), controller, value, 0);
}

// Stores the program, then sends the bank and the program in that order. The object is looked up
// again after each send, and if it can no longer be found the remaining steps are left out.
void MixerSetProgram(int32_t object, int program) {
    uint8_t* o = object_bytes(object);
    if (!o) return;
    o[env::objparam::kProgram] = uint8_t(std::clamp(program, 0, 127)); // a set program is sent again
    const int channel = strip_channel(o);
    if (env::MixerBankMode(object) == 0) {
        MixerSetParameter(object, 0xB0 | channel, 0, o[env::objparam::kBankMsb] & 127, 0, 0);
        if ((o = object_bytes(object)))
            MixerSetParameter(object, 0xB0 | channel, 32, o[env::objparam::kBankLsb] & 127, 0, 0);
    }
    if ((o = object_bytes(object)))
        MixerSetParameter(object, 0xC0 | channel, 0, o[env::objparam::kProgram], 0, 0);
    // A nonzero kBank follows the low bank byte plus one, so a low byte of 5 gives 6; a zero is
    // left at zero.
    if ((o = object_bytes(object)) && song::IsInstrumentLikeObject(song::EnvObjectByNumber(object)) &&
        o[env::objparam::kBank])
        o[env::objparam::kBank] = uint8_t(o[env::objparam::kBankLsb] + 1);
}

// Controller 7 goes to 100, controllers 8, 10 and 71 to 74 go to their centre at 64, and the
// others to 0. The centred ones are those draw_strip shows with an offset, so after a reset they
// read 0. The return value is the default chosen for the slot.
int MixerResetControl(int32_t object, int slot) {
    const int controller =
        is_waveplayer(object_bytes(object)) ? waveplayer_controller(slot) : env::MixerSlotController(slot);
    int value = 0;
    if (controller == 7)
        value = 100;
    else if (controller == 8 || controller == 10 || (controller >= 71 && controller <= 74))
        value = 64;
    MixerSetSlotValue(object, slot, value);
    return value;
}

void MixerToggleProgramSent(int32_t object) {
    if (uint8_t* o = object_bytes(object)) {
        // Flips one bit and leaves the program number beside it as it is, so switching back
        // restores the old program. No MIDI goes out here; message 522 makes the mixer windows
        // redraw, and program_text then shows "---" or the name.
        o[env::objparam::kProgram] ^= env::objparam::kProgramNotSent;
        app::MarkCurrentSongChanged();
        view::PostMsgToWindow(522, nullptr, object);
    }
}

// Selects the track a clicked strip stands for and returns its number, or -1 when the selection is
// left alone. A click on the background selects more readily than one on a control, and callers
// may ignore the result because the control works either way.
int MixerStripTouched(uint8_t* c, int track, bool background, bool double_click) {
    song::SongArena* s = S();
    if (!s || track < 1) return -1;
    const int32_t shown = WindowSubjectForMixer(c);
    const int32_t object = track_object(shown, track);
    int32_t folder = view::ContentSubject(c);
    int target = track;
    const MixerView v = MixerViewOf(c);
    if (v.global()) {
        // The strip's track in the arrange's current folder, found by the object's key.
        folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
        const int32_t key = env::AutomationKeyOfObject(object);
        target = -1;
        for (int t = 1, n = song::GetFolderTrackCount(folder); t <= n && target < 0; ++t)
            if (track_object(folder, t) == object ||
                (key >= 0 && env::AutomationKeyOfObject(track_object(folder, t)) == key))
                target = t;
        if (target < 0) {
            // With no matching track in the current folder, a double click on the background adds
            // one after the current track, playing through the strip's object. Other clicks leave
            // the folder unchanged.
            if (!(background && double_click)) return -1;
            view::SetPendingUndoText("Create Track");
            const int current = int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack));
            target = song::AddFolderTrack(folder, current + 1, object);
            if (target < 1) return -1;
            view::PostMsgToWindow(69, nullptr, folder);
        }
    }
    const int current = int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack));
    const bool same_folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder)) == folder;
    if (!background) {
        // A control of the object that the current track already plays through does not change the
        // selection, so moving a fader does not jump between tracks sharing one destination.
        if (same_folder && track_object(folder, current) == object) return -1;
        const bool recording = s->block_size() > kRecordModeByte && s->data()[kRecordModeByte];
        // Two bits kept beside the row bits in v.rows hold the selection still when a control is
        // used: one counts while recording, the other at other times. Background clicks do not
        // look at them.
        if (recording ? (v.rows & mx::kKeepTrackInRecord) : (v.rows & mx::kKeepTrackInPlay)) return -1;
        // For a control, the track's protection is checked only while recording; for a background
        // click it is checked each time.
        if (recording && CheckTrackProtected(folder, target)) return -1;
    } else if (CheckTrackProtected(folder, target)) {
        return -1;
    }
    midi::SelectTrack(target, folder);
    // Message 531 comes back to the mixer windows through deliver, which scrolls the linked ones
    // to the new current track.
    view::PostMsgToWindow(531, nullptr, folder);
    return target;
}

bool MixerOpenFolderStrip(uint8_t* c, int track) {
    if (!S() || MixerViewOf(c).global()) return false;
    const int32_t shown = view::ContentSubject(c);
    if (track_object(shown, track) != kFolderTrackObject) return false;
    // The track's selected folder launch, else its first: a folder track's strip stands for it.
    const song::Addr list = song::FirstEventOfSequence(shown);
    // A launch event keeps the number of what it starts in the word at offset 12 and its track,
    // negated, in the word at 14: track 3 is found as -3. Only a number that names an existing
    // folder is returned; the other cases give 0, and the search goes on.
    auto folder_of = [&](song::Addr e) -> int32_t {
        if (!e || song::UnitStatus(e) != song::ev::kStatusLaunch || !S()->contains(e + 14)) return 0;
        const int32_t n = song::ReadI16(S(), e + 12);
        return n > 0 && song::SequenceSlotState(n) <= 1 && song::SequenceByNumber(n) &&
                       song::IsSequenceFolder(n)
                   ? n
                   : 0;
    };
    int32_t target = 0;
    // The loop condition tests target, so the walk stops at the first usable launch, and the
    // second pass below does no work when the selected ones gave a result.
    for (song::Addr e = list; e && !song::EventListEndsAt(e) && !target; e = song::NextEvent(e))
        if (song::UnitSelected(e) && song::ReadI16(S(), e + 14) == -track) target = folder_of(e);
    for (song::Addr e = list; e && !song::EventListEndsAt(e) && !target; e = song::NextEvent(e))
        if (song::ReadI16(S(), e + 14) == -track) target = folder_of(e);
    if (!target) return false;
    // The window itself moves into the folder: new subject, scroll back to the left, and a new
    // title, since the title is made from the content.
    view::SetContentU16(c, view::content::kSubject, uint16_t(target));
    reset_scroll(c);
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record)
        view::SetWindowTitleText(w->record, view::WindowTitleOfContent(c));
    redraw(c);
    return true;
}

// ---- Filter bar ---------------------------------------------------------------------------

void MixerToggleGlobalView(uint8_t* c, bool keep_filter) {
    MixerView v = MixerViewOf(c);
    env::MixerToggleGlobalViewBits(v, keep_filter);
    // If no automation folder can be made, the global bit is taken back, because the global view
    // would have no folder to show strips from.
    if (v.global() && AutomationEnsureFolder() <= 0) v.mode &= uint8_t(~mx::kModeGlobalView);
    SetMixerViewOf(c, v);
    reset_scroll(c);
    redraw(c);
}

// With ctrl the click shows the kind and scrolls to it; with the right button it switches the
// global view; otherwise it changes which kinds are shown. Returns 1 only when ctrl finds no track
// of the kind and the alert has been shown, else 0.
int MixerKindButtonClick(uint8_t* c, int kind, bool ctrl, bool shift, bool right) {
    MixerView v = MixerViewOf(c);
    const uint16_t bit = mx::KindFilterBit(kind);
    if (ctrl && !shift) {
        // A set filter bit hides the kind. A hidden kind is shown before the jump, because
        // MixerScrollToTrack finds only strips that are laid out.
        if (v.filter & bit) {
            v.filter ^= uint16_t(bit | (kind == mx::kKindOutput ? mx::KindFilterBit(mx::kKindMaster) : 0));
            SetMixerViewOf(c, v);
        }
        return MixerGotoKind(c, kind);
    }
    if (right && v.global()) {
        MixerToggleGlobalView(c, false);
        return 0;
    }
    // True when the clicked kind is the only button kind still shown. With three kinds in the mask
    // 0b111 and the clicked bit 0b010, that is a filter of 0b101. Clicking it again passes kind 0
    // in place of the kind.
    if (!shift && !right && (v.filter & mx::kButtonKinds) == (mx::kButtonKinds & ~bit)) {
        env::MixerSetKindFilterBits(v, 0, false);
    } else {
        if (right && !v.global()) {
            env::MixerToggleGlobalViewBits(v, false);
            if (AutomationEnsureFolder() <= 0) v.mode &= uint8_t(~mx::kModeGlobalView);
        }
        env::MixerSetKindFilterBits(v, kind, shift);
    }
    SetMixerViewOf(c, v);
    reset_scroll(c);
    redraw(c);
    return 0;
}

// Searches the folder from its first track and returns the track number, or -1 when there is none
// or the kind is not one of the seven with a button. The filter is not consulted, so tracks of
// hidden kinds are found too.
int MixerFirstTrackOfKind(int32_t folder, int kind) {
    int type = 0;
    switch (kind) {
    case mx::kKindOutput:
        type = mx::kConfigOutput;
        break;
    case mx::kKindBus:
        type = mx::kConfigBus;
        break;
    case mx::kKindAux:
        type = mx::kConfigAux;
        break;
    case mx::kKindInst:
        type = mx::kConfigInstrument;
        break;
    case mx::kKindInput:
        type = mx::kConfigInput;
        break;
    case mx::kKindTrack:
        type = mx::kConfigTrack;
        break;
    case mx::kKindMidi:
        type = mx::kConfigMidi;
        break;
    default:
        return -1;
    }
    // The kinds of the tracks' objects themselves: a folder outside the automation folder has no
    // keys to search by.
    for (int t = 1, n = song::GetFolderTrackCount(folder); t <= n; ++t)
        if (env::MixerStripKind(track_object(folder, t)) == kind) return t;
    (void)type;
    return -1;
}

// Returns 0 after scrolling, or 1 after telling the user that the song has no such object.
int MixerGotoKind(uint8_t* c, int kind) {
    const int t = MixerFirstTrackOfKind(WindowSubjectForMixer(c), kind);
    if (t < 1) {
        app::ShowAlert(1, kAlertNoKind);
        return 1;
    }
    MixerScrollToTrack(c, t, true);
    return 0;
}

// A positive number names a track, a negative one an object: -12 looks for the strip of object 12.
// With exact the strip goes to the left edge; without it the window scrolls just far enough, and a
// strip already in full view leaves it alone. A track without a strip is ignored.
void MixerScrollToTrack(uint8_t* c, int which, bool exact) {
    const auto strips = MixerLayoutStrips(c);
    const MixerStripPlace* found = nullptr;
    for (const MixerStripPlace& p : strips)
        if ((which > 0 && p.track == which) || (which < 0 && p.object == -which)) found = &p;
    if (!found) return;
    // The parameter area covers part of the window, so it is taken off the visible width. With 500
    // visible, a scroll of 100 and a strip at 580 that is 60 wide, the strip ends at 640, past
    // 600, and the new scroll is 140.
    const int32_t view_width = view::ContentU16(c, view::content::kWidth) - MixerParameterWidth(c);
    const int32_t scroll = int32_t(view::ContentU32(c, view::content::kHPosition));
    int32_t to = scroll;
    if (exact || found->x < scroll)
        to = found->x;
    else if (found->x + found->width > scroll + view_width)
        to = found->x + found->width - view_width;
    if (to != scroll) {
        view::SetContentU32(c, view::content::kHPosition, uint32_t(std::max(0, to)));
        redraw(c);
    }
}

std::vector<std::string> MixerFilterBarLabels() {
    std::vector<std::string> labels{env::MixerKindName(0)};
    for (int k : kKindButtons)
        labels.push_back(env::MixerKindName(k));
    return labels;
}

// ---- Drawing ------------------------------------------------------------------------------

namespace {

using StripRows = MixerRows;

bool shown(int32_t row) {
    return row != kMixerNoRow;
}

// The rows at vertical scroll 0: the body as high as the tallest audio strip shown, and at least
// as high as a MIDI strip's rows when one is shown.
StripRows rows_at_top(const MixerView& v, int32_t audio_height, int32_t audio_below, bool midi) {
    StripRows r{};
    r.audio_below = audio_below;
    const int32_t width = mx::kStripWidths[v.width & 3];
    // A knob is kept at least 4 lower than the strip is wide, so a tall setting in a narrow strip
    // is cut down.
    r.knob_height = std::min(mx::kKnobHeights[v.height & 3], width - 4);
    r.fader_height = mx::kFaderHeights[v.height & 3];
    auto row = [&](uint16_t bit, int32_t h) { return (v.rows & bit) ? 0 : h; };
    int32_t knobs = 0;
    for (int k = 1; k <= 5; ++k)
        knobs += row(mx::RowAssign(k), r.knob_height);
    const int32_t top = row(mx::kRowBank, kRowHeight) + row(mx::kRowProgram, kRowHeight) + knobs;
    // The automation mode field has no row bit: it always shows.
    const int32_t fader_block = r.fader_height + 4 + kRowHeight;
    const int32_t bottom =
        kRowHeight + 1 + row(mx::kRowPan, r.knob_height) + kLampHeight + row(mx::kRowVolume, fader_block);
    // With knobs 24 high, a fader of 100 and every row shown, top is 142 and bottom 157, so MIDI
    // strips need 142 + 2 + 157 = 301. An audio strip 350 high stretches the body to 350, and the
    // extra 49 falls between the knobs and the mode field.
    r.body_height = std::max(midi ? top + kRowGap + bottom : 0, audio_height);
    int32_t y = tmx::kFilterBarHeight + kRowGap;
    // Hands out the current y and moves on by the row's height. A hidden row gets kMixerNoRow and
    // takes no space, so the rows below close up.
    auto take = [&](uint16_t bit, int32_t h) {
        if (v.rows & bit) return kMixerNoRow;
        y += h;
        return y - h;
    };
    r.number = take(mx::kRowTrackNumber, kRowHeight);
    r.icon = y;
    y += kRowHeight + 1;
    r.body = y;
    r.bank = take(mx::kRowBank, kRowHeight);
    r.program = take(mx::kRowProgram, kRowHeight);
    r.knobs = y;
    // The lower rows are measured from the end of the body, not from the knobs, so the faders stay
    // at the same height whatever rows are hidden above them. The heights added up in bottom must
    // match the steps taken from here to the fader.
    y = r.body + r.body_height - bottom;
    r.mode = y;
    y += kRowHeight + 1;
    r.pan = take(mx::kRowPan, r.knob_height);
    r.lamp = y;
    y += kLampHeight;
    r.fader = take(mx::kRowVolume, fader_block);
    y = r.body + r.body_height + kRowGap;
    r.name = take(mx::kRowTrackName, kRowHeight);
    r.instrument = take(mx::kRowInstrumentName, kRowHeight);
    r.bottom = y + 2 * kRowGap;
    return r;
}

// Hidden rows must keep kMixerNoRow exactly, or shown() would take them for visible ones. A new y
// field in the rows has to be added to this list, or it would stay in place while the others
// scroll; heights do not belong in it.
StripRows scrolled(StripRows r, int32_t by) {
    for (int32_t* row : {&r.number, &r.icon, &r.body, &r.bank, &r.program, &r.knobs, &r.mode, &r.pan, &r.lamp,
                         &r.fader, &r.name, &r.instrument, &r.bottom})
        if (shown(*row)) *row -= by;
    return r;
}

// The strips and their rows as the window shows them: the vertical scroll kept inside what the
// rows need below the filter bar.
struct MixerLayout {
    std::vector<MixerStripPlace> strips;
    StripRows rows;
    int32_t vrange = 0, vscroll = 0;
};

MixerLayout layout_of(uint8_t* c) {
    MixerLayout l;
    l.strips = MixerLayoutStrips(c);
    MixerView v = MixerViewOf(c);
    v.Normalize();
    int32_t above = 0, below = 0; // the audio strips' parts above and below their faders' ends
    bool midi = false;
    // Audio strips are lined up at their fader ends, so the body needs the largest part above that
    // point plus the largest part below it. A strip 300 high ending its fader at 250 and one 280
    // high ending at 270 give 270 + 50 = 320, more than either strip alone. Other strips have
    // height 0 and add nothing.
    for (const MixerStripPlace& p : l.strips) {
        above = std::max(above, p.fader_end);
        below = std::max(below, p.height - p.fader_end);
        const uint8_t* o = object_bytes(p.object);
        midi = midi || (o && o[env::envobj::kType] != env::kEnvTypeAudio);
    }
    const StripRows top = rows_at_top(v, above + below, below, midi);
    const int32_t height = view::ContentU16(c, view::content::kHeight);
    l.vrange = std::max(0, top.bottom - height);
    // The stored position may be out of date after a resize or a change of rows, so it is clamped
    // here. Hit testing then works with the same scroll as drawing, even before draw() has stored
    // the clamped value.
    l.vscroll = std::clamp(int32_t(view::ContentU32(c, view::content::kVPosition)), 0, l.vrange);
    l.rows = scrolled(top, l.vscroll);
    return l;
}

// The program's name: the song's program-name source, else General MIDI's (drum kits on
// channel 10); "---" when the program is not sent.
std::string program_text(int32_t object, uint8_t program, int channel) {
    if (program & env::objparam::kProgramNotSent) return "---";
    std::string name = midifunctions::GetProgramName(object, uint16_t(program & 127), channel & 15);
    // Channel index 9 is MIDI channel 10, the drum channel. An object without a channel passes -1,
    // which masks to 15 and so gets the General MIDI names.
    if (name.find("(unknown)") != std::string::npos)
        name = (channel & 15) == 9 ? midifunctions::TableName(midifunctions::GSDrumKitNames(), program & 127)
                                   : midifunctions::TableName(midifunctions::GMNames(), program & 127);
    while (!name.empty() && name.front() == ' ')
        name.erase(name.begin());
    return name;
}

void draw_knob(int32_t x, int32_t y, int32_t size, int32_t height, int value, bool centred_kind,
               const std::string& label, bool small = false) {
    // The circle leaves 8 free on each side and 12 below for the text, and is at least 8 across.
    // In a strip 48 wide with a knob row of 36, that is the smaller of 32 and 24, so 24.
    const int32_t d =
        std::max<int32_t>(8, std::min({size - 16, height - 12, small ? kSmallKnob : INT32_MAX}));
    const app::GdiRect box{x + (size - d) / 2, y, x + (size - d) / 2 + d, y + d};
    app::SetForeColorRef(ref(0xFFFFFF));
    app::FillEllipse(box);
    app::SetForeColorRef(ref(kFrame));
    app::FrameEllipse(box);
    // The pointer: from -135 degrees at 0 to +135 at 127.
    const double a = (-135.0 + 270.0 * std::clamp(value, 0, 127) / 127.0) * 3.14159265 / 180.0;
    const int32_t cx = box.left + d / 2, cy = box.top + d / 2;
    app::SetPenColorRef(ref(kCap));
    app::DrawLine(cx, cy, cx + int32_t(d / 2 * std::sin(a)), cy - int32_t(d / 2 * std::cos(a)));
    char number[8];
    // A centred control shows its distance from 64, so 64 reads 0 and 0 reads -64. The number
    // appears only when no label is given.
    std::snprintf(number, sizeof number, "%d", centred_kind ? value - 64 : value);
    centred(x, y + d, size, label.empty() ? number : label);
}

void draw_fader(int32_t x, int32_t w, const StripRows& r, int value) {
    const int32_t fx = x + w / 2 - 3, fy = r.fader;
    fill(fx, fy, 6, r.fader_height, 0x404040);
    // The cap sits at the top for 127 and at the bottom for 0. With a fader 100 high, value 100
    // moves it up by 78, to 22 below the top. The box is drawn 3 above and below that point.
    const int32_t cap = fy + r.fader_height - r.fader_height * std::clamp(value, 0, 127) / 127;
    fill(fx - 5, cap - 3, 16, 6, 0xF0F0F0);
    frame(fx - 5, cap - 3, 16, 6, kCap);
    centred(x, fy + r.fader_height + 3, w, std::to_string(value));
}

// The object's automation mode in its colour: the name, or the letter in a narrow strip.
void draw_mode_field(int32_t x, int32_t y, int32_t w, const uint8_t* o) {
    const int mode = env::AutomationModeOf(o);
    fill(x + 2, y, w - 4, kRowHeight, env::AutomationModeColour(mode));
    frame(x + 2, y, w - 4, kRowHeight);
    centred(x, y, w, env::AutomationModeFieldText(mode, w - 4));
}

// Draws one strip at its scrolled place. Values come from the object's channel record; without a
// record the pan shows its centre, the assignable knobs 0, and the volume comes from the object's
// own parameters.
void draw_strip(uint8_t* c, const MixerStripPlace& p, const MixerView& v, const StripRows& r,
                int32_t scroll) {
    uint8_t* o = object_bytes(p.object);
    if (!o) return;
    const int32_t x = p.x - scroll;
    int32_t w = p.width;
    const int32_t height = view::ContentU16(c, view::content::kHeight);
    fill(x, tmx::kFilterBarHeight, w, height - tmx::kFilterBarHeight, kStripBack);
    frame(x, tmx::kFilterBarHeight, w, height - tmx::kFilterBarHeight);
    const int32_t folder = WindowSubjectForMixer(c);
    if (shown(r.number)) centred(x, r.number, w, std::to_string(p.track));
    // The object's icon stands as its type's box, and the channel beside it.
    fill(x + 3, r.icon + 1, 12, 10, is_midi(o) ? 0x9090D0 : 0xC0A070);
    const int channel = env::MixerInstrumentChannel(o);
    if (channel >= 0) text(x + 18, r.icon, std::to_string((channel & 15) + 1));
    const std::string track_name = TrackNameText(folder, p.track);
    if (o[env::envobj::kType] == env::kEnvTypeAudio) {
        // The audio channel's own strip is the mixer's.
        if (TrackMixerWindow().draw_audio_strip)
            TrackMixerWindow().draw_audio_strip(x, MixerAudioStripTop(r, p), o, p.object);
        else
            centred(x, r.body, w, env::MixerKindName(env::MixerStripKind(p.object)));
        // The hook may have moved the song, so the object is looked up again before its name is
        // read below.
        if ((o = object_bytes(p.object)) == nullptr) return;
    } else if (is_midi(o)) {
        const uint8_t* rec = env::EnvObjectChannelRecord(p.object);
        if (v.filter & mx::kFilterMeters) {
            // The meter column: the channel's activity, full at an event and falling as it decays.
            const int32_t mx0 = x + w - kMeterColumn, my = r.body, mh = r.body_height - kRowGap;
            // The counter is read as a signed byte: a negative one lights the whole column, and
            // values above kActivitySteps count as full. In a column 120 high, a counter of 2
            // lights 120 * 2 / 4 = 60.
            const int counter = rec ? int8_t(rec[env::chrec::kActivity]) : 0;
            const int32_t lit =
                mh * (counter < 0 ? kActivitySteps : std::min(counter, kActivitySteps)) / kActivitySteps;
            fill(mx0, my, kMeterColumn - 2, mh, 0x303030);
            fill(mx0, my + mh - lit, kMeterColumn - 2, lit, kLit);
            // The remaining rows are centred in what is left beside the meter. strip_size added
            // the same width for the same condition, so the controls keep their full width.
            w -= kMeterColumn;
        }
        if (shown(r.bank)) {
            char bank[16];
            std::snprintf(bank, sizeof bank, "%u/%u", o[env::objparam::kBankMsb] & 127,
                          o[env::objparam::kBankLsb] & 127);
            centred(x, r.bank, w, bank);
        }
        if (shown(r.program)) {
            const uint8_t program = o[env::objparam::kProgram];
            centred(x, r.program, w, program_text(p.object, program, channel));
        }
        int32_t y = r.knobs;
        // Slots 0 and 1 are volume and pan, so assignable knob k uses slot k + 1. MixerHitTest and
        // draw_parameter_area step over hidden knobs in the same way, and the three loops must
        // stay alike for clicks and labels to meet the knobs.
        for (int k = 1; k <= 5; ++k) {
            if (v.rows & mx::RowAssign(k)) continue;
            const int controller = env::MixerSlotController(k + 1);
            const int value = rec ? platform::le16(rec + env::chrec::kSlots + 2 * uint32_t(k + 1)) >> 8 : 0;
            std::string label;
            if (const env::ExtendedParameter* e = env::ExtendedParameterOf(controller)) label = e->name;
            // The two small knobs drop their label, which makes draw_knob print the value in its
            // place.
            const bool small = controller == 130 || controller == 131;
            draw_knob(x, y, w, r.knob_height, value,
                      controller == 8 || controller == 10 || (controller >= 71 && controller <= 74),
                      small ? std::string() : label, small);
            y += r.knob_height;
        }
        draw_mode_field(x, r.mode, w, o);
        if (shown(r.pan))
            draw_knob(x, r.pan, w, r.knob_height,
                      rec ? platform::le16(rec + env::chrec::kSlots + 2) >> 8 : 64, true, "");
        // The lamp: lit while the channel record's counter runs.
        const bool lit = rec && int8_t(rec[env::chrec::kActivity]) != 0;
        fill(x + w / 2 - 3, r.lamp, 6, 4, lit ? kLit : 0x305030);
        if (shown(r.fader))
            draw_fader(x, w, r,
                       rec ? platform::le16(rec + env::chrec::kSlots) >> 8 : o[env::objparam::kVolume]);
    } else if (is_waveplayer(o)) {
        if (shown(r.pan))
            draw_knob(x, r.pan, w, r.knob_height, waveplayer_value(o, kWaveplayerPanSlot), true, "");
        if (shown(r.fader)) draw_fader(x, w, r, waveplayer_value(o, kWaveplayerVolumeSlot));
    }
    const std::string object = object_name(o);
    if (shown(r.name)) centred(x, r.name, w, track_name.empty() ? object : track_name);
    if (shown(r.instrument)) {
        // When the name row is hidden, the track's name moves to this row. Otherwise, with the
        // program row hidden, the instrument's display name is shown, and in the remaining case
        // the object's name.
        std::string label = object;
        if (!track_name.empty() && !shown(r.name))
            label = track_name;
        else if (v.rows & mx::kRowProgram)
            label = midifunctions::InstrumentDisplayName(p.object);
        centred(x, r.instrument, w, label);
    }
}

// The column scrolls with the strips in both directions, as it belongs to their space and not to
// the window's edge. A missing song record reads as zeros.
void draw_global_column(uint8_t* c, int32_t scroll, int32_t vscroll) {
    const int32_t height = view::ContentU16(c, view::content::kHeight);
    const int32_t x = -scroll;
    fill(x, tmx::kFilterBarHeight, mx::kGlobalColumnWidth, height - tmx::kFilterBarHeight, kGlobalBack);
    frame(x, tmx::kFilterBarHeight, mx::kGlobalColumnWidth, height - tmx::kFilterBarHeight);
    uint8_t* r = env::GmMixerSongRecord();
    const int mode = int(record_byte(r, env::gm::kMode));
    int32_t y = tmx::kFilterBarHeight + 4 - vscroll;
    // Each entry takes 25 pixels: a label line and a value line of 11 each, and 3 between entries.
    auto row = [&](const std::string& label, const std::string& value) {
        text(x + 3, y, label, 0x505050);
        y += kRowHeight;
        text(x + 3, y, value);
        y += kRowHeight + 3;
    };
    row("Mode", env::GmMixerModeName(mode));
    // The effect entries are left out in the plain GM mode, and Variation is shown for XG alone.
    if (mode != env::gm::kGm) {
        row("Reverb", env::GmMixerTypeName(mode, env::gm::kReverbType, record_byte(r, env::gm::kReverbType)));
        row("Time", std::to_string(record_byte(r, env::gm::kReverbTime)));
        row("Chorus", env::GmMixerTypeName(mode, env::gm::kChorusType, record_byte(r, env::gm::kChorusType)));
        if (mode == env::gm::kXg)
            row("Variation",
                env::GmMixerTypeName(mode, env::gm::kVariation, record_byte(r, env::gm::kVariation)));
    }
}

void draw_filter_bar(uint8_t* c) {
    const MixerView v = MixerViewOf(c);
    const int32_t width = view::ContentU16(c, view::content::kWidth);
    fill(0, 0, width, tmx::kFilterBarHeight, kBack);
    int32_t x = 2;
    auto button = [&](const char* label, bool on) {
        fill(x, 1, kButtonWidth - 2, tmx::kFilterBarHeight - 2, on ? kButtonOn : kButtonOff);
        frame(x, 1, kButtonWidth - 2, tmx::kFilterBarHeight - 2);
        text(x + (kButtonWidth - 2 - app::TextWidth(label)) / 2, 2, label);
        x += kButtonWidth;
    };
    button(env::MixerKindName(0), v.global());
    for (int k : kKindButtons)
        button(env::MixerKindName(k), !(v.filter & mx::KindFilterBit(k)));
}

// The parameter area: the names of the strip rows beside them, with the controllers of the
// assignable knobs, and the folder the strips come from.
void draw_parameter_area(uint8_t* c, const MixerView& v, const StripRows& r) {
    const int32_t w = MixerParameterWidth(c);
    if (w <= 0) return;
    const int32_t height = view::ContentU16(c, view::content::kHeight);
    fill(0, tmx::kFilterBarHeight, w, height - tmx::kFilterBarHeight, kGlobalBack);
    frame(0, tmx::kFilterBarHeight, w, height - tmx::kFilterBarHeight);
    auto label = [&](int32_t y, const std::string& t) {
        // Labels scrolled up past the filter bar are left out, as are those of hidden rows.
        if (shown(y) && y >= tmx::kFilterBarHeight) text(3, y, t, 0x505050);
    };
    label(r.number, "Track");
    label(r.icon, "Chan");
    label(r.bank, "Bank");
    label(r.program, "Prog");
    int32_t y = r.knobs;
    for (int k = 1; k <= 5; ++k) {
        if (v.rows & mx::RowAssign(k)) continue;
        const int controller = env::MixerSlotController(k + 1);
        const env::ExtendedParameter* e = env::ExtendedParameterOf(controller);
        // The label is centred on the height of the knob row. A controller without an extended
        // name is shown by number, as in "CC 91".
        label(y + (r.knob_height - kRowHeight) / 2,
              e ? std::string(e->name) : "CC " + std::to_string(controller));
        y += r.knob_height;
    }
    label(r.mode, "Auto");
    label(shown(r.pan) ? r.pan + (r.knob_height - kRowHeight) / 2 : kMixerNoRow, "Pan");
    label(r.fader, "Volume");
    label(r.name, "Name");
    label(r.instrument, "Instr");
}

void draw(uint8_t* c) {
    song::SongArena* s = S();
    MixerView v = MixerViewOf(c);
    // The automation folder may have gone since the view was switched, so the window falls back to
    // its own folder. The corrected and normalized view is stored, and the layout below reads it
    // from there.
    if (v.global() && AutomationFolder() <= 0) v.mode &= uint8_t(~mx::kModeGlobalView);
    v.Normalize();
    SetMixerViewOf(c, v);
    env::SetMixerDefaultLayout();
    const int32_t width = view::ContentU16(c, view::content::kWidth),
                  height = view::ContentU16(c, view::content::kHeight);
    app::SelectTextFont();
    app::SetFontSize(kSmallFont);
    fill(0, 0, width, height, kBack);
    if (s) {
        const int32_t scroll = strip_scroll(c);
        const MixerLayout l = layout_of(c);
        // A window too short for the rows scrolls them under the filter bar.
        view::SetContentU32(c, view::content::kVRange, uint32_t(l.vrange));
        view::SetContentU32(c, view::content::kVPosition, uint32_t(l.vscroll));
        if (!(v.filter & mx::kFilterNoGlobalColumn)) draw_global_column(c, scroll, l.vscroll);
        // Strips wholly outside the window are skipped; one partly visible is drawn in full, and
        // the areas painted afterwards cover what they overlap.
        for (const MixerStripPlace& p : l.strips)
            if (p.x + p.width > scroll && p.x - scroll < width) draw_strip(c, p, v, l.rows, scroll);
        const int32_t extent = l.strips.empty() ? 0 : l.strips.back().x + l.strips.back().width;
        // The range is what does not fit beside the parameter area: strips ending at 1200 in a
        // window 800 wide with an area of 100 give 500. Strips that all fit give 0.
        view::SetContentU32(c, view::content::kHRange,
                            uint32_t(std::max(0, extent - (width - MixerParameterWidth(c)))));
        // Painted after the strips, because strips scrolled to the left run under this area.
        draw_parameter_area(c, v, l.rows);
    }
    // Painted last, since rows scrolled upwards pass beneath the bar. Without a song it is the
    // only thing drawn on the background.
    draw_filter_bar(c);
    app::RestoreFontSize();
    c[tmx::kNeedsUpdate] = 0;
}

} // namespace

MixerRows MixerStripRows(uint8_t* c) {
    return layout_of(c).rows;
}

// Places an audio strip so that its fader end meets the common line. With the body at 100, 320
// high and 50 below the line, a fader end of 250 gives a top of 120 and one of 270 a top of 100;
// both faders then end at 370. Drawing, hit testing and clicks must all use this top.
int32_t MixerAudioStripTop(const MixerRows& rows, const MixerStripPlace& strip) {
    return rows.body + rows.body_height - rows.audio_below - strip.fader_end;
}

// Returns the index into the list of MixerLayoutStrips, or -1 over the filter bar, the parameter
// area and places without a strip. For volume, pan and the assignable knobs, row receives the slot
// number that MixerSetSlotValue takes. A spot on a strip with no control counts as background.
int MixerHitTest(uint8_t* c, int32_t x, int32_t y, tmx::Part* part, int* row) {
    *part = tmx::kNone;
    *row = 0;
    if (y < tmx::kFilterBarHeight) return -1;
    const MixerView v = MixerViewOf(c);
    const int32_t scroll = strip_scroll(c);
    if (x < MixerParameterWidth(c)) return -1;
    const MixerLayout l = layout_of(c);
    const StripRows& r = l.rows;
    const auto& strips = l.strips;
    for (size_t i = 0; i < strips.size(); ++i) {
        const MixerStripPlace& p = strips[i];
        // The right edge belongs to the next strip, so neighbouring strips do not share a pixel.
        if (x + scroll < p.x || x + scroll >= p.x + p.width) continue;
        *part = tmx::kBackground;
        auto within = [&](int32_t top, int32_t h) { return shown(top) && y >= top && y < top + h; };
        const uint8_t* o = object_bytes(p.object);
        if (is_waveplayer(o)) {
            if (within(r.fader, r.fader_height + 4))
                *part = tmx::kVolume, *row = kWaveplayerVolumeSlot;
            else if (within(r.pan, r.knob_height))
                *part = tmx::kPan, *row = kWaveplayerPanSlot;
            return int(i);
        }
        // Only a MIDI strip has these rows: an audio strip's controls are its own.
        if (!is_midi(o)) {
            const int32_t top = MixerAudioStripTop(r, p);
            if (p.height > 0 && y >= top && y < top + p.height) *part = tmx::kAudioStrip;
            return int(i);
        }
        if (within(r.fader, r.fader_height + 4))
            *part = tmx::kVolume;
        else if (within(r.pan, r.knob_height))
            *part = tmx::kPan;
        else if (within(r.program, kRowHeight))
            *part = tmx::kProgram;
        else if (within(r.mode, kRowHeight))
            *part = tmx::kAutomationMode;
        else if (within(r.bank, kRowHeight))
            *part = x + scroll < p.x + p.width / 2 ? tmx::kBankMsb : tmx::kBankLsb;
        else {
            // Only visible knobs take up height, so the position moves on after a shown knob
            // alone.
            int32_t top = r.knobs;
            for (int k = 1; k <= 5; ++k) {
                if (v.rows & mx::RowAssign(k)) continue;
                if (within(top, r.knob_height)) {
                    *part = tmx::kAssign;
                    *row = k + 1;
                    break;
                }
                top += r.knob_height;
            }
        }
        if (*part == tmx::kVolume) *row = 0;
        if (*part == tmx::kPan) *row = 1;
        return int(i);
    }
    return -1;
}

// Finds the control under a point and its rectangle in window coordinates. The program, bank, mode
// and assignable rows do not count as controls here. place may be null when only the yes or no is
// wanted.
bool MixerControlAt(uint8_t* c, int32_t x, int32_t y, MixerControlPlace* place) {
    tmx::Part part;
    int row = 0;
    const int i = MixerHitTest(c, x, y, &part, &row);
    if (i < 0) return false;
    const MixerLayout l = layout_of(c);
    const MixerStripPlace p = l.strips[size_t(i)];
    const uint8_t* o = object_bytes(p.object);
    if (!o) return false;
    const StripRows& r = l.rows;
    const int32_t left = p.x - strip_scroll(c);
    MixerControlPlace m;
    m.object = p.object;
    m.track = p.track;
    if (o[env::envobj::kType] == env::kEnvTypeAudio) {
        // An audio channel's strip is the mixer's own: it knows its controls.
        if (!TrackMixerWindow().audio_strip_control) return false;
        const int32_t top = MixerAudioStripTop(r, p);
        int32_t rect[4] = {};
        // The hook works in coordinates from the strip's own top left corner, so the point is made
        // relative going in, and the rectangle is moved back to window coordinates afterwards.
        m.kind = TrackMixerWindow().audio_strip_control(o, x - left, y - top, &m.slot, rect);
        m.x = left + rect[0], m.y = top + rect[1], m.width = rect[2], m.height = rect[3];
    } else if ((is_midi(o) || is_waveplayer(o)) && part == tmx::kVolume) {
        m.kind = kMixerVolume;
        m.x = left, m.y = r.fader, m.width = p.width, m.height = r.fader_height + 4;
    } else if ((is_midi(o) || is_waveplayer(o)) && part == tmx::kPan) {
        m.kind = kMixerPan;
        m.x = left, m.y = r.pan, m.width = p.width, m.height = r.knob_height;
    }
    if (m.kind == kMixerNoControl) return false;
    if (place) *place = m;
    return true;
}

namespace {

// Tracks a control with the mouse: up raises the value over 128 pixels for the whole range.
// A strip control held by the mouse touches its parameter for the time (track automation writes
// it in Touch); the touch carries the value the control had when taken.
void touch_slot(int32_t object, int slot, int value, bool touched) {
    const uint8_t* o = object_bytes(object);
    if (!o) return;
    const bool player = is_waveplayer(o);
    const int controller = player ? waveplayer_controller(slot) : env::MixerSlotController(slot);
    // Extended parameters are no MIDI controllers and send no touch messages.
    if (controller < 0 || controller >= env::gm::kFirstExtended) return;
    // Taking the control sends its value with the value flag; letting go sends 0 without it, so
    // that zero is not meant as a new setting.
    const int flags = env::kMixerTouchFlag | (touched ? 1 | env::kMixerTouchValueFlag : 0);
    MixerSetParameter(object, 0xB0 | (player ? 0 : strip_channel(o)), controller, touched ? value : 0, 0,
                      flags);
}

// Runs its own loop until the left button is released. The value moves relative to where the
// control was taken, so pressing the button alone changes nothing. Both early returns come before
// the first touch message, so a touch that is opened is also closed.
void drag_slot(uint8_t* c, int32_t object, int slot, int32_t y) {
    int start = 0;
    if (const uint8_t* o = object_bytes(object); is_waveplayer(o)) {
        start = waveplayer_value(o, slot);
    } else {
        const uint8_t* rec = env::MixerEnsureChannelRecord(object);
        if (!rec) return;
        start = platform::le16(rec + env::chrec::kSlots + 2 * uint32_t(slot)) >> 8;
    }
    int last = start;
    touch_slot(object, slot, start, true);
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        // Moving up makes y smaller and the value larger, one step a pixel. Taken at y 200 with
        // value 100, the pointer at 180 gives 120, and from 173 upwards it stays at 127.
        const int v = std::clamp(start + (y - app::Mouse().lastMousePoint.y), 0, 127);
        // Only a changed value is stored and sent, so holding the mouse still does not flood the
        // output with the same controller.
        if (v != last) {
            MixerSetSlotValue(object, slot, v);
            last = v;
            redraw(c);
        }
        // Lets the pending repaint run while the loop holds control; without it the fader would
        // not move on screen until the button is released.
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
    touch_slot(object, slot, last, false);
}

// The mode field's menu opens under the field; a modifier spreads the choice over the folder shown.
void mode_field_click(uint8_t* c, const MixerStripPlace& p, int mods) {
    gui::Point corner{p.x - strip_scroll(c) + 2, MixerStripRows(c).mode + kRowHeight};
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    gui::HWND window = w && w->record ? w->record->window : nullptr;
    if (window) gui::ClientToScreen(window, &corner);
    const bool modifier = (mods & (kModShiftKey | kModCtrlKey | kModAltKey)) != 0;
    AutomationModeFieldClick(p.object, corner.x, corner.y, window, modifier, WindowSubjectForMixer(c));
}

int32_t click(intptr_t, intptr_t, intptr_t) {
    view::EditorWindow* ew = view::EditorWindowOfRecord(app::CurrentWindowRecord());
    if (!ew) return 0;
    uint8_t* c = ew->content();
    const gui::Point at = app::Mouse().lastMousePoint;
    const int mods = EffectiveModifiers(app::MainLoop().modifierState);
    // Ctrl counts only without shift and alt, while shift counts with other keys as well.
    const bool ctrl = (mods & kModCtrlKey) && !(mods & (kModShiftKey | kModAltKey)),
               shift = mods & kModShiftKey;
    const bool right = mods & kModSecondButton;
    if (at.y < tmx::kFilterBarHeight) {
        // x from 0 to 43 gives the global button, 44 to 87 the first entry of kKindButtons, and so
        // on. A click to the right of the last button does nothing.
        const int index = at.x / kButtonWidth;
        if (index == 0)
            MixerToggleGlobalView(c, (mods & (kModShiftKey | kModCtrlKey | kModAltKey)) != 0);
        else if (index <= int(std::size(kKindButtons)))
            MixerKindButtonClick(c, kKindButtons[index - 1], ctrl, shift, right);
        return 0;
    }
    tmx::Part part;
    int slot = 0;
    const int i = MixerHitTest(c, at.x, at.y, &part, &slot);
    if (i < 0) return 0;
    // The strip is copied before the track is selected, so its numbers and place hold even if that
    // step adds a track to the song.
    const MixerStripPlace p = MixerLayoutStrips(c)[size_t(i)];
    const bool double_click = app::Mouse().clickKind == 2;
    // Selection comes before the control acts, so the clicked strip's track can already be current
    // when the first value is sent.
    MixerStripTouched(c, p.track, part == tmx::kBackground, double_click);
    if (double_click && part == tmx::kBackground && MixerOpenFolderStrip(c, p.track)) return 0;
    // An audio channel's strip takes its clicks as the mixer's strips do, where it is drawn.
    if (const uint8_t* o = object_bytes(p.object);
        o && o[env::envobj::kType] == env::kEnvTypeAudio && TrackMixerWindow().audio_strip_click) {
        const int32_t scroll = strip_scroll(c);
        TrackMixerWindow().audio_strip_click(c, p.object, p.x - scroll,
                                             MixerAudioStripTop(MixerStripRows(c), p), at.x, at.y,
                                             app::Mouse().clickKind);
        redraw(c);
        return 0;
    }
    // Objects that are neither MIDI nor wave players have no controls of their own here, so their
    // strips only select the track.
    if (const uint8_t* o = object_bytes(p.object);
        !is_midi(o) && !(is_waveplayer(o) && (part == tmx::kVolume || part == tmx::kPan))) {
        redraw(c);
        return 0;
    }
    switch (part) {
    case tmx::kVolume:
    case tmx::kPan:
    case tmx::kAssign:
        if (ctrl && !shift)
            MixerResetControl(p.object, slot);
        else
            drag_slot(c, p.object, slot, at.y);
        break;
    case tmx::kProgram:
        if (ctrl) {
            MixerToggleProgramSent(p.object);
        } else if (uint8_t* o = object_bytes(p.object)) {
            // A click steps the program: the left half down, the right half up.
            const int step = at.x + strip_scroll(c) < p.x + p.width / 2 ? -1 : 1;
            // Adding 128 before the remainder makes the step wrap at both ends: from 0 down gives
            // 127, and from 127 up gives 256 % 128 = 0. The mask drops the not-sent bit before
            // counting.
            MixerSetProgram(p.object, ((o[env::objparam::kProgram] & 127) + step + 128) % 128);
        }
        break;
    case tmx::kAutomationMode:
        mode_field_click(c, p, mods);
        break;
    default:
        break;
    }
    redraw(c);
    return 0;
}

// Called after each drawing, so it must do no harm when repeated: the menu bar is set only while
// the window has none, and the click handler is simply set again.
void attach(uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record) return;
    if (!w->record->menus) {
        w->record->menus = TrackMixerMenuBar();
        app::WindowMenusChanged(w->record);
    }
    w->record->handlers[app::kClick] = click;
}

void deliver(uint8_t* c) {
    bool full = false;
    // The list ends at a message with code 0. Messages of other songs are skipped, and the held
    // bit is masked off before the code is compared. Changes only set full, so a whole batch costs
    // one redraw at the end.
    for (const view::InternalMessage* m = view::DeliveredMessages(); m->code; ++m) {
        if (m->song != S()) continue;
        const uint16_t code = m->code & uint16_t(~view::kMsgHeld);
        // Read anew for each message, because an earlier one in the same batch may have moved the
        // window to another folder.
        const int32_t shown = view::ContentSubject(c);
        const MixerView v = MixerViewOf(c);
        switch (code) {
        case 69:
            if (v.global() || m->subject <= 0 || m->subject == shown) full = true;
            break;
        case 518: {
            const int32_t n = int32_t(m->value1);
            // The window follows only to an existing folder that it does not show yet. The
            // automation folder is left out, as it belongs to the global view.
            if (!v.global() && (v.link & mx::kLinkFollowFolder) && n > 0 && n != shown &&
                n != AutomationFolder() && song::SequenceSlotState(n) <= 1 && song::IsSequenceFolder(n)) {
                view::SetContentU16(c, view::content::kSubject, uint16_t(n));
                reset_scroll(c);
                full = true;
            }
            break;
        }
        case 563:
        case 564: {
            // A linked editor's folder is followed in track view.
            if (v.global()) break;
            const int32_t n = GetLinkedContentSequence(c, m);
            if (n > 0 && n != shown && n != AutomationFolder() && song::SequenceSlotState(n) <= 1 &&
                song::SequenceByNumber(n) && song::IsSequenceFolder(n)) {
                view::SetContentU16(c, view::content::kSubject, uint16_t(n));
                reset_scroll(c);
                if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record)
                    view::SetWindowTitleText(w->record, view::WindowTitleOfContent(c));
                full = true;
            }
            break;
        }
        case 522:
        case 523:
        case 524:
        case 1052:
            full = true;
            break;
        case 525: {
            // The surface bits are applied to a copy, which is stored only when the call reports a
            // change.
            MixerView w = v;
            if (env::MixerFollowSurfaceBits(w, uint32_t(m->value1))) {
                SetMixerViewOf(c, w);
                full = true;
            }
            break;
        }
        case 531:
        case 562:
            if ((v.link & (mx::kLinkFollowFolder | mx::kLinkScrollToTrack)) && S())
                MixerScrollToTrack(c, int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack)), false);
            break;
        case 532:
            if (m->subject == shown) MixerScrollToTrack(c, int(m->value1), false);
            break;
        case 558:
            if (m->flags & 0x21) full = true;
            break;
        default:
            break;
        }
    }
    if (full) redraw(c);
}

// ---- Menus ----------------------------------------------------------------------------------

using app::kMenuAsksChecked;
using app::kMenuAsksEnabled;
using app::kMenuCommand;
using app::kMenuSubmenu;
using app::MenuItem;
// A menu procedure gets its item's number in the low byte. One of these bits on top asks for the
// enabled state or the check mark and must change nothing; without them the procedure acts. So
// 0x21D asks whether switch 29 is checked, and 0x1D flips it.
constexpr int kAskEnabled = 0x100, kAskChecked = 0x200;

int16_t parameters_item(int16_t a) {
    uint8_t* c = command_content();
    if (!c) return 0;
    if (a & kAskChecked) return MixerParameterWidth(c) > 0;
    return MixerToggleParameters(c);
}

int16_t view_switch(int16_t a) {
    uint8_t* c = command_content();
    if (!c) return 0;
    const int n = a & 0xFF;
    MixerView v = MixerViewOf(c);
    // Folder Tracks, Other Tracks, Same Instrument Tracks and the global column mean nothing in
    // Global View.
    const bool greyed = v.global() && (n == 29 || n == 28 || n == 39 || n == 27);
    if (a & kAskChecked) return env::MixerViewSwitchChecked(v, n) ? 1 : 0;
    if (a & kAskEnabled) return greyed ? 0 : 1;
    if (greyed) return 0;
    env::MixerViewSwitchBits(v, n);
    SetMixerViewOf(c, v);
    // Switches 9 and 15 decide whether a control click changes the track. They alter nothing on
    // screen, so the scroll position is kept.
    if (n != 9 && n != 15) {
        reset_scroll(c);
        redraw(c);
    }
    return 0;
}

int16_t global_view_item(int16_t a) {
    uint8_t* c = command_content();
    if (!c) return 0;
    if (a & kAskChecked) return MixerViewOf(c).global() ? 1 : 0;
    if (a & kAskEnabled) return 1;
    // Bit 0x40 in the argument asks to keep the filter while switching.
    MixerToggleGlobalView(c, a & 0x40);
    return 0;
}

int16_t goto_item(int16_t a) {
    uint8_t* c = command_content();
    if (a & 0x300) return (a & kAskEnabled) && c ? 1 : 0;
    if (c) MixerGotoKind(c, a & 0xFF);
    return 0;
}

int16_t send_all_item(int16_t a) {
    uint8_t* c = command_content();
    if (a & 0x300) return (a & kAskEnabled) && c ? 1 : 0;
    if (c) MixerSendAllData(c);
    return 0;
}

#include "app/menu_list_macros.h"
#define SWITCH(title, n) ITEM(title, view_switch, (n) | kMenuAsksChecked)
#define SWITCH_E(title, n) ITEM(title, view_switch, (n) | kMenuAsksChecked | kMenuAsksEnabled)
#define GOTO(title, n) ITEM(title, goto_item, (n) | kMenuAsksEnabled)

// The numbers are handed to MixerGotoKind as kinds, and they match those of the corresponding
// switches in g_tracks.
MenuItem g_goto[] = {GOTO("Goto MIDI Instruments", 31), GOTO("Goto Audio Inputs", 26),
                     GOTO("Goto Audio Tracks", 30),     GOTO("Goto Audio Instruments", 25),
                     GOTO("Goto Audio Aux", 24),        GOTO("Goto Audio Busses", 23),
                     GOTO("Goto Audio Outputs", 22),    END};
MenuItem g_tracks[] = {ITEM("  Global View", global_view_item, 0 | kMenuAsksChecked),
                       SEP,
                       SWITCH("  MIDI Tracks", 31),
                       SWITCH("  Audio Inputs", 26),
                       SWITCH("  Audio Tracks", 30),
                       SWITCH("  Audio Instruments", 25),
                       SWITCH("  Audio Auxiliaries", 24),
                       SWITCH("  Audio Busses", 23),
                       SWITCH("  Audio Outputs", 22),
                       SWITCH("  Audio Master", 21),
                       SEP,
                       SWITCH_E("  Folder Tracks", 29),
                       SWITCH_E("  Other Tracks", 28),
                       SWITCH_E("Same Instrument Tracks", 39),
                       SEP,
                       SWITCH_E(" Add GS/XG Effects", 27),
                       SEP,
                       SUB(" Goto", g_goto),
                       END};
MenuItem g_view[] = {ITEM("  Parameters", parameters_item, tmx::kParameterAreaWidth | kMenuAsksChecked),
                     SWITCH("  L-Shape", 19),
                     SWITCH("  Follow Control Surface", 20),
                     SEP,
                     SWITCH("  Instrument Name", 13),
                     SWITCH("  Program", 11),
                     SWITCH("  Bank", 10),
                     SWITCH("  Assign 1", 2),
                     SWITCH("  Assign 2", 3),
                     SWITCH("  Assign 3", 4),
                     SWITCH("  Assign 4", 5),
                     SWITCH("  Assign 5", 6),
                     SWITCH("  Pan", 1),
                     SWITCH("  Volume", 0),
                     SWITCH("  Track Name", 12),
                     SWITCH("  Track Number", 14),
                     END};
MenuItem g_options[] = {ITEM(" Send All Mixer Data", send_all_item, 0 | kMenuAsksEnabled), SEP,
                        SWITCH("  Change Track in Record Mode", 9), SWITCH("  Change Track in Play Mode", 15),
                        END};
MenuItem g_bar[] = {SUB(" Tracks ", g_tracks), SUB(" &View ", g_view), SUB(" &Options ", g_options), END};

// The service takes no window argument, so it answers for the window last handed to g_drawing, and
// with false before a mixer has been drawn.
bool one_strip_per_track() {
    return g_drawing && (MixerViewOf(g_drawing).options & mx::kOptionOneStripPerTrack);
}

} // namespace

void* TrackMixerMenuBar() {
    // All mixer windows share this one static table, so a change to an item shows in each of them.
    return g_bar;
}

// A stored width below 12 counts as no area: 11 gives 0 and 12 gives 12. Code that places strips
// must go through here and not read the byte itself.
int32_t MixerParameterWidth(const uint8_t* c) {
    return c && c[tmx::kParameterWidth] >= 12 ? c[tmx::kParameterWidth] : 0;
}

bool MixerToggleParameters(uint8_t* c) {
    if (!c) return false;
    c[tmx::kParameterWidth] = MixerParameterWidth(c) > 0 ? 0 : tmx::kParameterAreaWidth;
    redraw(c);
    return MixerParameterWidth(c) > 0;
}

void TrackMixerUpdateAll() {
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        if (r->content && view::ContentType(static_cast<uint8_t*>(r->content)) == tmx::kTrackMixerType)
            redraw(static_cast<uint8_t*>(r->content));
}

// The procedure called for a mixer window's content. Delivery mode handles queued messages, and
// mode 0 draws when a song is open; other modes do nothing. The menu bar and click handler are
// attached after drawing, so a window first takes clicks through click() once it has been drawn.
int32_t TrackMixerContent(uint8_t* c, int32_t x, int32_t y, int32_t unused, int32_t mode) {
    (void)x, (void)y, (void)unused;
    if (!c) return 0;
    if (mode == view::kProcDelivery) {
        deliver(c);
        return 0;
    }
    if (mode == 0 && S()) {
        g_drawing = c;
        draw(c);
        attach(c);
    }
    return 0;
}

// Ties the window to its template and gives the environment code the answers it needs from the
// editors, so that side does not depend on this one.
void InstallTrackMixerWindow() {
    view::SetTemplateProcedure(kTemplate, TrackMixerContent);
    env::TrackMixerHooks& h = env::TrackMixerServices();
    h.automation_folder = [] { return AutomationFolder(); };
    h.one_strip_per_track = one_strip_per_track;
    h.current_window_folder = [] {
        uint8_t* c = view::CurrentContent();
        if (!c) return int32_t(-1);
        const uint16_t type = view::ContentType(c);
        // A mixer and an arrange window both have a folder as their subject. For other contents,
        // or none, the answer is -1.
        return type == tmx::kTrackMixerType || type == kArrangeType ? int32_t(view::ContentSubject(c))
                                                                    : int32_t(-1);
    };
    h.post_message = [](int message) { view::PostMsgToWindow(uint16_t(message), nullptr, -1); };
}

} // namespace mizar::editors
