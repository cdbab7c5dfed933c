/*
 * Draws and plays piano keyboards for Keyboard objects and for the Chord Memorizer window, sends
 * single notes to a track's object, and selects the mixer strip that belongs to an object. A timer
 * started by drawing or by opening the chord window drives the rest: it repaints environment
 * windows when a Keyboard object's ring has unread entries, and passes incoming notes to the chord
 * window. Drawing then empties the ring into the object's highlight bits. Chord edits go straight
 * into the object's slots, with copies kept in one shared state so that Learn and Cancel can
 * restore them.
 */
#include "editors/midi_object_editors.h"

#include <algorithm>
#include <memory>

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/mixer/strip_selection.h"
#include "editors/environment_window.h"
#include "editors/send_events.h"
#include "environment/env_objects.h"
#include "midiengine/midi_input.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/cursor.h"
#include "platform/gui/plain_window.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/event_texts.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

namespace mizar::editors {

namespace {

// An Audio Object's "Cha" (its channel's slot + 1) and "Dev" (its driver family).
constexpr uint32_t kAudioChannel = 142, kAudioFamily = 147;

namespace env = environment;
namespace obj = environment::envobj;

// Where each key of the octave stands among the seven white keys; black keys sit on the line
// after the white key before them.
constexpr int kWhiteIndex[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr bool kBlack[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
constexpr int kMaxOldStyleAlerts = 3;
constexpr uint32_t kPollMs = 30;
// MIDI velocities end at 127, so 128 cannot be mistaken for a real one.
constexpr uint8_t kShowOnly = 0x80; // as a velocity: display without sending
// Amount added to a key before taking it modulo 12, indexed by the object's key setting. Entry 7
// adds 0, and each step up adds 5 modulo 12, so entry 8 adds 5 and entry 9 adds 10.
constexpr int kSlotOfKeySignature[15] = {1, 6, 11, 4, 9, 2, 7, 0, 5, 10, 3, 8, 1, 6, 11};
constexpr int32_t kChordWindowWidth = 517, kChordWindowHeight = 200, kKeysHeight = 60;

int32_t white_width(const PianoKeyboard& k) {
    return std::max<int32_t>(4, k.height / 5);
}
// The C at or below the lowest key: the octaves count from there.
int base_key(const PianoKeyboard& k) {
    return std::max(0, k.lowest) / 12 * 12;
}

// The colour is given as blue, green, red from the high byte down: 0x3070F0 is red 240, green 112,
// blue 48, the same highlight that piano_cells uses.
uint32_t ref(uint32_t bgr) {
    return 0x02000000u | bgr;
}

song::SongArena* S() {
    return song::CurrentSong();
}
// Null when there is no song or no such object. The pointer leads into the song's arena, so code
// that lets events run looks the object up again instead of keeping it.
uint8_t* object_bytes(int32_t n) {
    const song::Addr a = S() ? env::EnvObjectOfSong(S(), n) : 0;
    return a ? S()->ptr(a) : nullptr;
}

struct EditorsState {
    int old_style_alerts = 0;
    bool clicking = false;
    uintptr_t timer = 0;
    ChordWindowState chord;
    std::unique_ptr<gui::PlainWindow> chord_window;
    int learn_box = -1;
};
EditorsState& E() {
    static EditorsState s;
    return s;
}

bool bit(const std::array<uint8_t, 16>& set, int key) {
    return set[size_t(key >> 3)] & (1u << (key & 7));
}

// Every environment window repaints when a Keyboard object's ring moved.
void poll(gui::HWND, uint32_t, uintptr_t, uint32_t) {
    song::SongArena* s = S();
    if (!s) return;
    bool moved = false;
    // Object numbers advance by 4 until the slot state marks the table's end. The loop only
    // compares the ring indices; the entries are consumed later, when the repaint reaches
    // KeyboardObjectDraw.
    for (int32_t n = 0; env::EnvObjectSlotState(n) != 3 && !moved; n += 4) {
        const uint8_t* o = object_bytes(n);
        if (o && o[obj::kType] == env::kEnvTypeKeyboard && !KeyboardObjectIsOldStyle(o))
            moved = platform::le16(o + kbdobj::kRingRead) != platform::le16(o + kbdobj::kRingWrite);
    }
    if (moved)
        for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
            if (view::EditorWindow* w = view::EditorWindowOfRecord(r);
                w && w->record && w->record->window &&
                view::ContentProcedure(w->content()) == &EnvWindowContent)
                gui::InvalidateRect(w->record->window, nullptr, false);
    if (E().chord_window && E().chord_window->IsOpen()) ChordMemorizerIdle(E().chord_window->IsActive());
}

void ensure_timer() {
    // Called on each draw, so it starts a timer only when none is remembered or the remembered one
    // no longer exists.
    if (!E().timer || !gui::TimerExists(nullptr, E().timer))
        E().timer = gui::SetTimer(nullptr, 0, kPollMs, poll);
}

} // namespace

// ---- Piano keyboard element ---------------------------------------------------------------------

KeyShape PianoKeyShape(const PianoKeyboard& k, int key) {
    KeyShape s;
    if (key < 0 || key > 127 || key < k.lowest) return s;
    const int32_t ww = white_width(k);
    const int rel = key - base_key(k), octave = rel / 12, in = rel % 12;
    const int32_t octave_x = octave * 7 * ww - kWhiteIndex[k.lowest % 12] * ww;
    s.black = kBlack[in];
    if (s.black) {
        s.w = std::max<int32_t>(2, ww * 2 / 3);
        s.h = k.height * 3 / 5;
        s.x = octave_x + (kWhiteIndex[in] + 1) * ww - s.w / 2;
    } else {
        s.w = ww;
        s.h = k.height;
        s.x = octave_x + kWhiteIndex[in] * ww;
    }
    if (s.x < 0 || s.x + s.w > k.width) s.w = 0;
    return s;
}

int PianoKeyAt(const PianoKeyboard& k, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= k.width || y >= k.height) return -1;
    // Black keys are tested first because they overlap the white ones. With height 60 and lowest
    // key 36, point (10, 20) lies in both 36 and 37 and gives 37, while (10, 50) is below the
    // black key and gives 36.
    for (int pass = 0; pass < 2; ++pass)
        for (int key = std::max(0, k.lowest); key < 128; ++key) {
            const KeyShape s = PianoKeyShape(k, key);
            if (s.w == 0 || s.black != (pass == 0)) continue;
            if (x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h) return key;
        }
    return -1;
}

bool PianoKeyHighlighted(const PianoKeyboard& k, int key) {
    return key >= 0 && key < 128 && bit(k.highlighted, key);
}

// Returns true only when the key's state really changed, which KeyboardObjectTakeRing uses to
// collect the changed range. Keys outside 0 to 127 are ignored, so callers may pass -1 or a
// transposed note that runs off the keyboard.
bool PianoKeyboardHighlight(PianoKeyboard& k, int key, bool on) {
    if (key < 0 || key > 127 || PianoKeyHighlighted(k, key) == on) return false;
    k.highlighted[size_t(key >> 3)] ^= uint8_t(1u << (key & 7));
    return true;
}

void PianoKeyboardClear(PianoKeyboard& k) {
    for (size_t i = 0; i < k.highlighted.size(); ++i)
        if (k.highlighted[i])
            for (int b = 0; b < 8; ++b)
                PianoKeyboardHighlight(k, int(i * 8) + b, false);
}

void PianoKeyboardDraw(const PianoKeyboard& k) {
    // White keys go first so that the black ones paint over them, the reverse of the order in
    // PianoKeyAt.
    for (int pass = 0; pass < 2; ++pass)
        for (int key = std::max(0, k.lowest); key < 128; ++key) {
            const KeyShape s = PianoKeyShape(k, key);
            if (s.w == 0 || s.black != (pass == 1)) continue;
            const bool lit = PianoKeyHighlighted(k, key);
            app::SetForeColorRef(ref(lit ? 0x3070F0 : s.black ? 0x202020 : 0xFFFFFF));
            app::FillBox(k.left + s.x, k.top + s.y, s.w, s.h);
            app::SetForeColorRef(ref(0x404040));
            app::FrameBox(k.left + s.x, k.top + s.y, s.w, s.h);
        }
    app::SetForeColorRef(ref(0));
}

namespace {

// The keys as cells, black keys last so that they paint over the white ones (the window frames
// each cell); clicks are found by PianoKeyAt, not by the cells.
std::vector<gui::PlainCell> piano_cells(const PianoKeyboard& k) {
    std::vector<gui::PlainCell> cells;
    for (int pass = 0; pass < 2; ++pass)
        for (int key = std::max(0, k.lowest); key < 128; ++key) {
            const KeyShape s = PianoKeyShape(k, key);
            if (s.w == 0 || s.black != (pass == 1)) continue;
            uint8_t r = s.black ? 32 : 255, g = r, b = r;
            if (PianoKeyHighlighted(k, key)) r = 240, g = 112, b = 48;
            cells.push_back({-1, int(k.left + s.x), int(k.top + s.y), int(s.w), int(s.h), r, g, b});
        }
    return cells;
}

} // namespace

// ---- Keyboard object ----------------------------------------------------------------------------

KeyRange KeyboardObjectTakeRing(uint8_t* o) {
    KeyRange changed;
    std::atomic_ref<uint16_t> write(*reinterpret_cast<uint16_t*>(o + kbdobj::kRingWrite));
    std::atomic_ref<uint16_t> read(*reinterpret_cast<uint16_t*>(o + kbdobj::kRingRead));
    // Acquire ordering keeps the entry reads below from moving ahead of this load of the write
    // index.
    const int w = int16_t(write.load(std::memory_order_acquire));
    int r = int16_t(read.load(std::memory_order_relaxed));
    // The indices come from the song: outside the ring they start it again.
    if (w < 0 || w >= kbdobj::kRingEntries) {
        write.store(0, std::memory_order_relaxed);
        read.store(0, std::memory_order_relaxed);
        return changed;
    }
    // A read index outside the ring is treated as caught up, which drops the waiting entries
    // instead of reading from an unknown place.
    if (r < 0 || r >= kbdobj::kRingEntries) r = w;
    PianoKeyboard set;
    std::copy_n(o + kbdobj::kHighlights, 16, set.highlighted.begin());
    while (r != w) {
        r = (r + 1) % kbdobj::kRingEntries;
        const uint8_t entry =
            std::atomic_ref<uint8_t>(o[kbdobj::kRing + uint32_t(r)]).load(std::memory_order_relaxed);
        // The low seven bits are the key and the top bit says on or off: 0xBC lights key 60 and
        // 0x3C darkens it. A key that goes on and off within one batch still counts as changed.
        const int key = entry & 0x7F;
        if (PianoKeyboardHighlight(set, key, entry & 0x80)) {
            changed.low = changed.low < 0 ? key : std::min(changed.low, key);
            changed.high = std::max(changed.high, key);
        }
    }
    // Storing the index marks the entries as taken; otherwise poll would find the ring moved on
    // each tick and keep repainting.
    read.store(uint16_t(r), std::memory_order_relaxed);
    std::copy(set.highlighted.begin(), set.highlighted.end(), o + kbdobj::kHighlights);
    if (changed.low >= 0)
        view::PostMsgEx(kMessageKeyboardKeys, nullptr, view::kNoSubject, 0, changed.low, changed.high, 0);
    return changed;
}

// Recognises the layout by the stored cable offset. Drawing and clicking test it before they use
// the ring, because only an object of the current size is taken to have those fields.
bool KeyboardObjectIsOldStyle(const uint8_t* o) {
    return platform::le16(o + obj::kCableOffset) != kbdobj::kSize;
}

namespace {

// Takes a snapshot of the object for one draw or click, inset by 4 on each side. The lowest key is
// stored in octaves and capped at 10, so 3 gives key 36 and 12 gives 120. Velocity is clamped to
// at least 1 because a note-on with velocity 0 means note-off in MIDI.
PianoKeyboard keyboard_of(const uint8_t* o, int32_t x, int32_t y, int32_t w, int32_t h) {
    PianoKeyboard k;
    k.left = x + 4;
    k.top = y + 4;
    k.width = std::max<int32_t>(0, w - 8);
    k.height = std::max<int32_t>(0, h - 8);
    k.lowest = 12 * std::min<int>(o[kbdobj::kLowest], 10);
    k.channel = o[kbdobj::kChannel] & 15;
    k.velocity = uint8_t(std::clamp<int>(o[kbdobj::kVelocity], 1, 127));
    std::copy_n(o + kbdobj::kHighlights, 16, k.highlighted.begin());
    return k;
}

} // namespace

void KeyboardObjectDraw(int32_t, uint8_t* o, int32_t x, int32_t y, int32_t w, int32_t h, bool full) {
    ensure_timer();
    app::SetForeColorRef(ref(0xC0C0C0));
    app::FillBox(x, y, w, h);
    app::SetForeColorRef(ref(0x404040));
    app::FrameBox(x, y, w, h);
    if (KeyboardObjectIsOldStyle(o)) {
        if (E().old_style_alerts < kMaxOldStyleAlerts) {
            ++E().old_style_alerts;
            app::ShowAlert(1, kAlertOldKeyboard);
        }
        return;
    }
    // A full draw clears the highlights and leaves the ring untouched, so waiting entries are
    // applied by a later partial draw.
    if (full)
        std::fill_n(o + kbdobj::kHighlights, 16, uint8_t(0));
    else
        KeyboardObjectTakeRing(o);
    PianoKeyboardDraw(keyboard_of(o, x, y, w, h));
}

void KeyboardObjectPlay(int32_t n, int key, bool on) {
    const uint8_t* o = object_bytes(n);
    if (!o || key < 0 || key > 127) return;
    const int channel = o[kbdobj::kChannel] & 15;
    const int velocity = std::clamp<int>(o[kbdobj::kVelocity], 1, 127);
    // A length keeps the note sounding until the key is let go.
    SendEventThroughObject(n, 0, 0, nullptr, (on ? 0x90 : 0x80) | channel, key, on ? velocity : 0,
                           on ? 1 : 0);
}

// Plays keys for as long as the left button is down, sliding from key to key, and returns only
// after release. Coordinates count from the object's frame, and a strip 7 wide at the right edge
// is left to the caller, as are clicks beside the keys.
bool KeyboardObjectClick(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h,
                         const std::function<void()>& redraw) {
    uint8_t* o = object_bytes(n);
    if (!o || E().clicking || x >= w - 7 || KeyboardObjectIsOldStyle(o)) return false;
    PianoKeyboard k = keyboard_of(o, 0, 0, w, h);
    int held = PianoKeyAt(k, x - k.left, y - k.top);
    if (held < 0) return false;
    // The loop below processes pending events, which can bring another click here; the flag turns
    // that one away.
    E().clicking = true;
    KeyboardObjectPlay(n, held, true);
    // The screen position of the frame's corner, to follow the mouse in window coordinates.
    const gui::Point start = app::Mouse().lastMousePoint;
    while (app::PollMouseState() & app::kMouseLeft) {
        const gui::Point p = app::Mouse().lastMousePoint;
        // The mouse's travel since the press is added to the press point. A press at x = 20 with
        // the mouse moved from 300 to 312 tests x = 32. Leaving the keys gives -1, which releases
        // the held key and plays none.
        const int key = PianoKeyAt(k, x + (p.x - start.x) - k.left, y + (p.y - start.y) - k.top);
        if (key != held) {
            if (held >= 0) KeyboardObjectPlay(n, held, false);
            if (key >= 0) KeyboardObjectPlay(n, key, true);
            held = key;
        }
        gui::ProcessPendingEvents();
        if (const uint8_t* now = object_bytes(n);
            redraw && now &&
            platform::le16(now + kbdobj::kRingRead) != platform::le16(now + kbdobj::kRingWrite))
            redraw();
    }
    // Ends the last note, since the loop sends a note-off only when the key changes.
    if (held >= 0) KeyboardObjectPlay(n, held, false);
    E().clicking = false;
    return true;
}

// ---- Chord Memorizer ----------------------------------------------------------------------------

ChordWindowState& ChordMemorizerWindow() {
    return E().chord;
}

// Maps a key to one of 12 slots, so the same note in different octaves shares a chord. With
// setting 7 key 60 uses slot 0, with setting 8 it uses (60 + 5) % 12 = 5. Settings of 15 or more
// count as 7.
int ChordSlotOfKey(const uint8_t* o, int key) {
    const int signature = o[chordobj::kKey] < 15 ? o[chordobj::kKey] : 7;
    return (key + kSlotOfKeySignature[signature]) % 12;
}

namespace {

bool is_current_chord_memorizer(const uint8_t* o) {
    return o && o[obj::kType] == env::kEnvTypeChordMemorizer &&
           platform::le16(o + obj::kCableOffset) == chordobj::kCableOffset;
}
// Checked anew on each use, because the song or the object can change while the window is open;
// null then makes the callers do nothing.
uint8_t* chord_object() {
    uint8_t* o = object_bytes(E().chord.object);
    return is_current_chord_memorizer(o) ? o : nullptr;
}
// A slot starts with a 16-bit note count, followed by one signed byte per note, its distance from
// the trigger key.
uint8_t* slot_of(uint8_t* o, int key) {
    return o + chordobj::kSlots + chordobj::kSlotBytes * uint32_t(ChordSlotOfKey(o, key));
}
// The count comes from the song, so it is capped before it is used to index the slot.
int notes_of(const uint8_t* slot) {
    return std::min<int>(platform::le16(slot), chordobj::kMaxNotes);
}

void repaint_chord_window() {
    ChordWindowState& c = E().chord;
    if (E().chord_window && E().chord_window->IsOpen()) {
        E().chord_window->SetChecked(E().learn_box, c.learning);
        E().chord_window->Repaint();
    }
}

// The chord of trigger key k on the chord keyboard; a real velocity plays k into the object.
void show_chord(int k, int velocity) {
    ChordWindowState& c = E().chord;
    uint8_t* o = chord_object();
    PianoKeyboardClear(c.chord_keys);
    if (!o || k < 0) return repaint_chord_window();
    const uint8_t* slot = slot_of(o, k);
    // For trigger 60, stored distances 0, 4 and 7 and a kTrp of -12, keys 48, 52 and 55 light up.
    for (int i = 0; i < notes_of(slot); ++i)
        PianoKeyboardHighlight(c.chord_keys, k + int8_t(slot[2 + i]) + int8_t(o[chordobj::kTrp]), true);
    if (velocity != kShowOnly && velocity > 0)
        SendEventThroughObject(c.object, 0, 0, nullptr, 0x90 | (o[chordobj::kChannel] & 15), k, velocity, 0);
    repaint_chord_window();
}

void select_trigger(int key) {
    ChordWindowState& c = E().chord;
    PianoKeyboardHighlight(c.trigger_keys, c.trigger, false);
    c.trigger = key;
    if (key >= 0) PianoKeyboardHighlight(c.trigger_keys, key, true);
}

bool in_limits(const uint8_t* o, int key) {
    return key >= o[chordobj::kLow] && key <= o[chordobj::kHigh];
}

// Needs the object and trigger that learning began with, because the backup belongs to that one
// slot. Callers therefore run it before they change either of them.
void stop_learning() {
    ChordWindowState& c = E().chord;
    if (!c.learning) return;
    c.learning = false;
    uint8_t* o = chord_object();
    // A slot left empty gets its old notes back.
    if (o && c.trigger >= 0 && notes_of(slot_of(o, c.trigger)) == 0)
        std::copy(c.slot_backup.begin(), c.slot_backup.end(), slot_of(o, c.trigger));
}

void empty_monitor_ring() {
    uint8_t unit[6];
    midi::InputMonitorTake(4711, unit);
}

void build_chord_window() {
    E().chord_window =
        std::make_unique<gui::PlainWindow>("Chord Memorizer", kChordWindowWidth, kChordWindowHeight);
    gui::PlainWindow& win = *E().chord_window;
    // Both keyboards are painted as one list of cells. The cell click handler stays empty because
    // the drag handler below finds the key from the coordinates.
    win.SetCells(
        [](int) {
            ChordWindowState& c = E().chord;
            std::vector<gui::PlainCell> cells = piano_cells(c.trigger_keys);
            const std::vector<gui::PlainCell> chord = piano_cells(c.chord_keys);
            cells.insert(cells.end(), chord.begin(), chord.end());
            return cells;
        },
        [](int) {});
    win.OnCellsDragged([](int x, int y, bool pressed) {
        if (!pressed) return;
        ChordWindowState& c = E().chord;
        if (const int key = PianoKeyAt(c.trigger_keys, x - c.trigger_keys.left, y - c.trigger_keys.top);
            key >= 0)
            ChordMemorizerTriggerClick(key);
        else if (const int k2 = PianoKeyAt(c.chord_keys, x - c.chord_keys.left, y - c.chord_keys.top);
                 k2 >= 0)
            ChordMemorizerChordClick(k2);
    });
    // The keys fill the top; the switch and the button stand below them.
    win.AddStretch();
    win.NewRow();
    E().learn_box = win.AddCheckBox(
        "Learn", false,
        [](bool on) {
            // When repaint_chord_window sets the box to the learning state, a callback from that
            // ends here and cannot start or stop learning.
            if (on == E().chord.learning) return;
            // A refused Learn leaves the box ticked, so the repaint sets it back.
            if (!ChordMemorizerSetLearn(on)) repaint_chord_window();
        },
        true);
    win.AddStretch();
    win.AddButton("Cancel", [] { ChordMemorizerCancel(); });
    win.EndRow();
}

} // namespace

bool ChordMemorizerWindowOpen(int32_t n) {
    const uint8_t* o = object_bytes(n);
    if (!is_current_chord_memorizer(o)) return false;
    ChordWindowState& c = E().chord;
    // Learning on another object ends while c.object still names it, so that an empty slot there
    // gets its notes back.
    if (c.object >= 0 && c.object != n) stop_learning();
    c.object = n;
    c.trigger = -1;
    c.learning = false;
    // Keeps the whole slot table as it was on opening, which is what Cancel writes back.
    std::copy_n(o + chordobj::kSlots, c.backup.size(), c.backup.begin());
    for (PianoKeyboard* k : {&c.trigger_keys, &c.chord_keys}) {
        *k = PianoKeyboard{};
        // With height 60 a white key is 12 wide, so the width of 505 holds 42 of them: six
        // octaves, keys 36 to 107.
        k->lowest = 36;
        k->left = 6;
        k->width = kChordWindowWidth - 12;
        k->height = kKeysHeight;
        k->channel = o[chordobj::kChannel] & 15;
    }
    c.trigger_keys.top = 6;
    c.chord_keys.top = 6 + kKeysHeight + 10;
    empty_monitor_ring();
    if (!E().chord_window || !E().chord_window->IsOpen()) build_chord_window();
    repaint_chord_window();
    // The window opens beside the mouse, left of it and a little lower, so the object it was
    // opened from stays in sight.
    const gui::Point mouse = gui::GetCursorPos();
    E().chord_window->PlaceOnScreen(mouse.x - kChordWindowMouseLeft, mouse.y + kChordWindowMouseBelow);
    E().chord_window->Show();
    ensure_timer();
    return true;
}

bool ChordMemorizerWindowTopLeft(int* x, int* y) {
    return E().chord_window && E().chord_window->IsOpen() && E().chord_window->FrameTopLeft(x, y);
}

void ChordMemorizerWindowClose() {
    stop_learning();
    E().chord.object = -1;
    if (E().chord_window && E().chord_window->IsOpen()) E().chord_window->Close();
}

void ChordMemorizerCancel() {
    ChordWindowState& c = E().chord;
    // Learning ends before the table is restored. The stop_learning call in
    // ChordMemorizerWindowClose then finds nothing to do and cannot write a slot over the restored
    // table.
    stop_learning();
    if (uint8_t* o = chord_object()) std::copy(c.backup.begin(), c.backup.end(), o + chordobj::kSlots);
    ChordMemorizerWindowClose();
}

// Switching on needs a trigger key; without one an alert names the allowed range and the result is
// false. The trigger's slot is saved and its count set to 0, so the notes that follow build a new
// chord and stop_learning can bring back the old one if none arrive.
bool ChordMemorizerSetLearn(bool on) {
    ChordWindowState& c = E().chord;
    uint8_t* o = chord_object();
    if (!o) return false;
    if (!on) {
        stop_learning();
        repaint_chord_window();
        return true;
    }
    if (c.trigger < 0) {
        const std::string low = song::NoteName(o[chordobj::kLow]), high = song::NoteName(o[chordobj::kHigh]);
        app::ShowAlertFormatted(1, kAlertNoTriggerKey, {low.c_str(), high.c_str()});
        c.learning = false;
        return false;
    }
    uint8_t* slot = slot_of(o, c.trigger);
    std::copy_n(slot, c.slot_backup.size(), c.slot_backup.begin());
    platform::put_le16(slot, 0);
    c.learning = true;
    PianoKeyboardClear(c.chord_keys);
    // Input still waiting from before Learn was switched on must not become part of the new chord.
    empty_monitor_ring();
    repaint_chord_window();
    return true;
}

// Outside Learn a note selects the trigger key and shows its chord without sending anything, or
// clears both when it is beyond the limits. During Learn it adds a note to the trigger's slot,
// ignoring duplicates and notes beyond the slot's capacity.
void ChordMemorizerNoteIn(int key, int velocity) {
    ChordWindowState& c = E().chord;
    uint8_t* o = chord_object();
    if (!o || velocity <= 0 || key < 0 || key > 127) return;
    if (!c.learning) {
        if (in_limits(o, key)) {
            select_trigger(key);
            show_chord(key, kShowOnly);
        } else {
            select_trigger(-1);
            show_chord(-1, kShowOnly);
        }
        return;
    }
    uint8_t* slot = slot_of(o, c.trigger);
    const int count = notes_of(slot), offset = key - c.trigger;
    if (count >= chordobj::kMaxNotes || offset < -128 || offset > 127) return;
    for (int i = 0; i < count; ++i)
        if (int8_t(slot[2 + i]) == offset) return;
    // With trigger 60, key 64 is stored as 4 and key 55 as -5, which is byte 251. The sort
    // compares signed values; unsigned order would put 251 behind 4.
    slot[2 + count] = uint8_t(int8_t(offset));
    std::sort(slot + 2, slot + 2 + count + 1, [](uint8_t a, uint8_t b) { return int8_t(a) < int8_t(b); });
    platform::put_le16(slot, uint16_t(count + 1));
    show_chord(c.trigger, kShowOnly);
}

bool ChordMemorizerIdle(bool front) {
    if (E().chord.object < 0) return false;
    // A memorizer that is no longer one closes its window.
    if (!chord_object()) {
        ChordMemorizerWindowClose();
        return false;
    }
    // Input is left alone unless the window is in front and no mouse button or modifier is held.
    if (!front || app::PollMouseState() || gui::PlainModifiersHeld()) return false;
    uint8_t unit[6];
    if (!midi::InputMonitorTake(1, unit)) return false;
    // Takes at most one unit per call. Byte 0 is the status, byte 4 the velocity and byte 5 the
    // key; a note-on with velocity 0 is a release and is passed over, though the call still
    // returns true.
    if ((unit[0] & 0xF0) == 0x90 && (unit[4] & 0x7F)) ChordMemorizerNoteIn(unit[5] & 0x7F, unit[4] & 0x7F);
    return true;
}

void ChordMemorizerTriggerClick(int key) {
    ChordWindowState& c = E().chord;
    uint8_t* o = chord_object();
    if (!o) return;
    const bool was_learning = c.learning;
    stop_learning();
    if (!in_limits(o, key)) {
        select_trigger(-1);
        show_chord(-1, kShowOnly);
        repaint_chord_window();
        return;
    }
    select_trigger(key);
    // Plays before Learn resumes, while the slot still holds its chord; ChordMemorizerSetLearn
    // then empties it. A click beyond the limits has already returned, so learning stays off after
    // it.
    show_chord(key, 100);
    if (was_learning) ChordMemorizerSetLearn(true);
}

void ChordMemorizerChordClick(int key) {
    ChordWindowState& c = E().chord;
    uint8_t* o = chord_object();
    if (!o || c.learning || c.trigger < 0 || key < 0) return;
    // The note is previewed past the memorizer: its lowest limit at 127 lets it through.
    const uint8_t low = o[chordobj::kLow];
    o[chordobj::kLow] = 127;
    // A stopped preview sends its own note-off.
    SendEventThroughObject(c.object, 0, 0, nullptr, 0x90 | (o[chordobj::kChannel] & 15), key, 100, 0);
    o = chord_object();
    if (!o) return;
    o[chordobj::kLow] = low;
    uint8_t* slot = slot_of(o, c.trigger);
    // The chord keyboard shows notes with kTrp added, so it is taken off before storing. With
    // trigger 60 and kTrp 12, a click on 76 gives distance 4, which show_chord draws at 76 again.
    const int count = notes_of(slot), offset = key - c.trigger - int8_t(o[chordobj::kTrp]);
    int at = -1;
    for (int i = 0; i < count; ++i)
        if (int8_t(slot[2 + i]) == offset) at = i;
    // A click toggles the note: one already stored is removed by closing the gap, a new one is
    // inserted in signed order if the slot has room and the distance fits in a byte.
    if (at >= 0) {
        std::copy(slot + 2 + at + 1, slot + 2 + count, slot + 2 + at);
        platform::put_le16(slot, uint16_t(count - 1));
    } else if (count < chordobj::kMaxNotes && offset >= -128 && offset <= 127) {
        slot[2 + count] = uint8_t(int8_t(offset));
        std::sort(slot + 2, slot + 2 + count + 1, [](uint8_t a, uint8_t b) { return int8_t(a) < int8_t(b); });
        platform::put_le16(slot, uint16_t(count + 1));
    }
    show_chord(c.trigger, kShowOnly);
}

bool SaveChordMemorizerPicture(const std::string& path) {
    return E().chord_window && E().chord_window->IsOpen() && E().chord_window->SavePicture(path);
}

// Finds the receiving object through the current folder and the current track's record. Returns
// false, with nothing sent, when there is no song, no record or no object on the track.
bool PlayNoteOnCurrentTrack(int status, int key, int velocity) {
    song::SongArena* s = S();
    if (!s) return false;
    const int32_t folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
    const int track = int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack));
    const song::Addr rec = song::FolderTrackRecordOf(folder, track);
    const int32_t n = rec ? song::ReadI16(s, rec + song::trk::kObject) : 0;
    if (n <= 0 || !object_bytes(n)) return false;
    SendEventThroughObject(n, 0, 0, nullptr, status, key & 0x7F, velocity, 0);
    return true;
}

// Returns true only when the mixer's selection changes. Unless `no_follow` is set, an object that
// is not an audio object is replaced by the audio object found downstream of it.
bool SelectAudioChannelOfObject(int32_t object, bool no_follow) {
    song::SongArena* s = S();
    const song::Addr a = s && object >= 0 ? song::EnvObjectByNumber(object) : 0;
    song::Addr audio = 0;
    if (a && s->contains(a + 148)) {
        const uint8_t type = s->ptr(a)[environment::envobj::kType];
        audio = type == environment::kEnvTypeAudio ? a
                : no_follow                        ? 0
                                                   : song::FindAudioObjectDownstream(a, 0);
    }
    namespace cfg = audio::config;
    cfg::MixerSelectionState& sel = cfg::MixerSelection();
    const int family = audio ? s->ptr(audio)[kAudioFamily] : -1;
    const int channel = audio ? platform::le16s(s->ptr(audio) + kAudioChannel) : -1;
    const bool named = audio && channel >= 1;
    // The stored channel is the slot plus 1, so values below 1 name no strip. Nothing happens if
    // the named strip is already selected, or if none is named and none is selected.
    if (named ? family == sel.family && channel == sel.channel : sel.family < 0) return false;
    // The old strip drops its mark and the new one shows it; no audio object clears both.
    if (sel.family >= 0) cfg::ChannelStripSelection(sel.family, sel.channel, false);
    if (named) cfg::ChannelStripSelection(family, channel, true);
    return true;
}

} // namespace mizar::editors
