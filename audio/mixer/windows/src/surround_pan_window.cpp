/*
 * Lets the user set the surround position, LFE level and speaker format of one audio object in a
 * small popup. Mouse messages run through Press, Move and Release, which turn pixels into values
 * and send them to the object's record. Painting reads the record back, and a timer compares it
 * with what was last drawn, so changes made elsewhere appear too. All of this shares the one
 * PanWindow behind P(). It holds an object number and no record pointer, so the handlers look the
 * record up again and stop when it is gone.
 */
#include "audio/mixer/windows/surround_pan_window.h"

#include <algorithm>
#include <cmath>

#include "app/platform/alert.h"
#include "app/window_management.h"
#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/io_labels.h"
#include "audio/mixer/solo.h"
#include "audio/mixer/strip_params.h"
#include "audio/mixer/surround.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/menu.h"
#include "platform/gui/messages.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "song/model_state.h"
#include "viewengine/messages.h"

namespace mizar::audio::config {

namespace {

namespace env = environment::envobj;

constexpr const char* kPanClass = "SurroundPanWindow";
// Offset of the family byte inside an object. It selects the driver slot and limits which objects
// a format change may reach.
constexpr uint32_t kObjFamily = 147;
constexpr int kOutputSurround = -2, kMessageObjectsStyle = 558;
constexpr uint32_t kIdleTimer = 1, kIdleMs = 60;
// The surround-type menu box and the LFE slider (its knob 25 pixels wide).
constexpr gui::Rect kTypeBox{8, 4, 8 + 82, 4 + 16};
constexpr gui::Rect kLfeBox{3, 168, 3 + 144, 168 + 25};
constexpr int kLfeKnob = 25;
const char* const kTypeQuestion = "[2][Change the surround type for all selected % audio objects?][No|Yes]";

const uint32_t kBack = gui::Rgb(56, 60, 66), kAreaBack = gui::Rgb(32, 36, 42), kRing = gui::Rgb(90, 104, 120),
               kSpeaker = gui::Rgb(240, 224, 96), kThumb = gui::Rgb(250, 250, 250),
               kHint = gui::Rgb(255, 128, 128), kBoxBack = gui::Rgb(222, 222, 222), kInk = gui::Rgb(0, 0, 0),
               kTrack = gui::Rgb(24, 24, 24), kTrackLit = gui::Rgb(96, 200, 96),
               kKnob = gui::Rgb(200, 200, 200), kFrame = gui::Rgb(16, 16, 16);

// State of the single pan window; assigning a fresh PanWindow means closed.
struct PanWindow {
    gui::HWND window = nullptr;
    int32_t object = -1;
    // What the last drawing showed, for the idle comparison.
    int diversity = -1, angle = -1, lfe = -1, format = -1;
    // These describe the drawing: alt shows the hint circle and right shows the axis line.
    // drag_right below instead remembers the button that began the drag.
    bool alt = false, right = false, redraw_all = false;
    // The drag in progress: 0 none, 1 pan area, 2 LFE slider.
    int dragging = 0, drag_start_diversity = 0;
    bool drag_right = false;
};
PanWindow& P() {
    static PanWindow p;
    return p;
}

// Turns an object number into a pointer, or null for no song, a negative number, a slot state
// other than 0, an address outside the arena or an object that isn't audio. Later code reads the
// family byte, so the address range is tested up to just past it.
uint8_t* ObjectOf(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    if (!s || n < 0 || environment::EnvObjectSlotState(n) != 0) return nullptr;
    const song::Addr a = song::EnvObjectByNumber(n);
    if (!a || !s->contains(a) || !s->contains(a + kObjFamily + 1)) return nullptr;
    uint8_t* o = s->ptr(a);
    return o[env::kType] == environment::kEnvTypeAudio ? o : nullptr;
}

uint8_t* RecordOf(int32_t n) {
    const uint8_t* o = ObjectOf(n);
    return o ? AudioConfigRecordOfObject(o) : nullptr;
}

bool Surround(const uint8_t* channel) {
    // The output field is a signed 16-bit little-endian number, so the stored bytes FE FF read as
    // -2 and mean surround. Without the cast they would read as 65534 and never match.
    return channel && int16_t(platform::le16(channel + chn::kOutput)) == kOutputSurround;
}

// Stores a surround value and sends it on as the strip's parameter.
void Send(int32_t n, int parameter, int value) {
    const uint8_t* o = ObjectOf(n);
    uint8_t* channel = o ? AudioConfigRecordOfObject(o) : nullptr;
    uint8_t* header = AudioConfigLastBlock();
    if (!channel || !header) return;
    // A result of 0 from the event call means the value still has to be written to the record
    // here.
    if (AudioFaderEventApply(AudioDriverSlotByFamily(o[kObjFamily]), header, channel, parameter, value) == 0)
        AudioFaderApplyToRecord(header, channel, parameter, value);
}

// Draws the ring as 48 short lines, starting at the top and going clockwise. Screen y grows
// downwards, hence the minus before the cosine: step 12 is 90 degrees and lands at the right, at
// cx + r, cy.
void Circle(gui::HDC dc, int cx, int cy, int r, uint32_t colour) {
    constexpr int kSteps = 48;
    gui::Point last{cx, cy - r};
    for (int i = 1; i <= kSteps; ++i) {
        const double a = i * 2 * 3.141592654 / kSteps;
        const gui::Point p{cx + int(std::lround(std::sin(a) * r)), cy - int(std::lround(std::cos(a) * r))};
        gui::DrawLine(dc, last, p, colour);
        last = p;
    }
}

void Disc(gui::HDC dc, int cx, int cy, int r, uint32_t colour) {
    // The added 1 gives an odd width with cx, cy in the middle: radius 4 makes a disc 9 pixels
    // wide.
    gui::FillEllipse(dc, {cx - r, cy - r, cx + r + 1, cy + r + 1}, colour);
}

void PaintPanArea(gui::HDC dc, const SurroundValues& v, bool alt, bool right) {
    const int cx = kPanCentreX, cy = kPanAreaTop + kPanCentreY;
    gui::FillRect(dc, {0, kPanAreaTop, kPanAreaWidth, kPanAreaTop + kPanAreaHeight}, kAreaBack);
    if (!SurroundFormatKnown(v.format)) return; // no layout for an unknown format
    Circle(dc, cx, cy, kPanThumbRadius, kRing);
    // Room for eight speakers, the most a known format may return here. The slots are required by
    // the call but not used for drawing.
    int slots[8], angles[8];
    const int n = SurroundSpeakerPlaces(v.format, slots, angles);
    for (int i = 0; i < n; ++i) {
        int dx = 0, dy = 0;
        // Speakers stand 8 pixels outside the ring, so the thumb can reach the ring without
        // covering their centres.
        PolarToOffset(kPanThumbRadius + 8, angles[i], &dx, &dy);
        Disc(dc, cx + dx, cy + dy, 4, kSpeaker);
    }
    // Stored values become pixels and degrees: diversity 127 lies on the ring and 0 in the centre,
    // and angle 32 of 128 is 90 degrees. SurroundPanAreaRound does the reverse, so the two scales
    // must change together.
    const int radius = v.diversity * kPanThumbRadius / 127;
    const int degrees = v.angle * 360 / 128;
    if (alt) Circle(dc, cx, cy, radius, kHint); // the diversity that Alt keeps
    // The line through the centre is the axis to which a drag with the right button is bound.
    if (right) {
        int dx = 0, dy = 0;
        PolarToOffset(52, degrees, &dx, &dy);
        gui::DrawLine(dc, {cx - dx, cy - dy}, {cx + dx, cy + dy}, kHint);
    }
    int dx = 0, dy = 0;
    PolarToOffset(radius, degrees, &dx, &dy);
    Disc(dc, cx + dx, cy + dy, 5, kThumb);
}

void PaintLfe(gui::HDC dc, int lfe) {
    // The knob's left edge can move 144 - 25 = 119 pixels. An lfe of 64 puts it at 64 * 119 / 127
    // = 59. The lit part ends 12 pixels further on, beneath the middle of the knob, which is
    // therefore drawn last.
    const int travel = (kLfeBox.right - kLfeBox.left) - kLfeKnob;
    const int p = std::clamp(lfe, 0, 127) * travel / 127;
    const int top = kLfeBox.top + 9, bottom = kLfeBox.bottom - 9;
    gui::FillRect(dc, {kLfeBox.left, kLfeBox.top, kLfeBox.right, kLfeBox.bottom}, kBack);
    gui::FillRect(dc, {kLfeBox.left, top, kLfeBox.right, bottom}, kTrack);
    gui::FillRect(dc, {kLfeBox.left + 3, top + 1, kLfeBox.left + p + 12, bottom - 1}, kTrackLit);
    gui::FillRect(dc, {kLfeBox.left + p, kLfeBox.top + 2, kLfeBox.left + p + kLfeKnob, kLfeBox.bottom - 2},
                  kKnob);
    gui::FrameRect(dc, {kLfeBox.left + p, kLfeBox.top + 2, kLfeBox.left + p + kLfeKnob, kLfeBox.bottom - 2},
                   kFrame);
}

void Paint(gui::HDC dc) {
    PanWindow& w = P();
    const uint8_t* channel = RecordOf(w.object);
    gui::FillRect(dc, {0, 0, kPanWindowWidth, kPanWindowHeight}, kBack);
    if (!channel) return;
    const SurroundValues v = SurroundValuesOf(channel);
    gui::TextStyle style;
    style.pixel_height = 11;
    style.colour = kInk;
    gui::FillRect(dc, kTypeBox, kBoxBack);
    gui::FrameRect(dc, kTypeBox, kFrame);
    gui::DrawText(dc, kTypeBox.left + 4, kTypeBox.top + 2, SurroundFormatName(v.format), style);
    gui::FillRect(dc, {kTypeBox.right - 10, kTypeBox.top + 6, kTypeBox.right - 4, kTypeBox.top + 8}, kInk);
    PaintPanArea(dc, v, w.alt, w.right);
    PaintLfe(dc, v.lfe);
    // Records what is now on screen; until this has run, Idle goes on seeing a difference and asks
    // for a paint.
    w.diversity = v.diversity, w.angle = v.angle, w.lfe = v.lfe, w.format = v.format;
}

bool AltHeld() {
    // The top bit of the key state is set while the key is down, which makes the value negative.
    // Alt has to be asked for this way because mouse messages carry a flag for Ctrl but none for
    // Alt.
    return gui::GetAsyncKeyState(gui::VK_MENU) < 0;
}

void Invalidate() {
    if (P().window) gui::InvalidateRect(P().window, nullptr, false);
}

// One step of a pan drag. The axis is the angle now in the record, while the diversity kept by Alt
// is the one from the start of the drag. So Alt can be pressed late in a drag and still bring back
// the first diversity.
void PanRound(int x, int y, bool ctrl, bool alt, bool right) {
    PanWindow& w = P();
    const uint8_t* channel = RecordOf(w.object);
    if (!channel) return;
    const SurroundValues now = SurroundValuesOf(channel);
    const PanValues v = SurroundPanAreaRound(x - kPanCentreX, y - kPanAreaTop - kPanCentreY, ctrl, alt, right,
                                             w.drag_start_diversity, now.angle);
    // Small moves often round to the same pair; leaving here avoids needless events and repaints.
    if (v.diversity == now.diversity && v.angle == now.angle) return;
    Send(w.object, 26, v.diversity);
    Send(w.object, 25, v.angle);
    Invalidate();
    view::PostMsg(kMessageObjectsStyle); // the strip's panner shows it too
}

void LfeRound(int x) {
    const int travel = (kLfeBox.right - kLfeBox.left) - kLfeKnob;
    // Half a knob, 12 pixels, is taken off so that the knob's middle follows the pointer: x = 15
    // gives 0, x = 134 gives 127 and x = 74 gives 59 * 127 / 119 = 62. Positions beyond the ends
    // are clamped.
    const int value = std::clamp((x - kLfeBox.left - kLfeKnob / 2) * 127 / travel, 0, 127);
    const uint8_t* channel = RecordOf(P().object);
    if (channel && SurroundValuesOf(channel).lfe != value) SurroundLfeChanged(P().object, value);
}

bool Inside(const gui::Rect& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void TypeMenu(gui::HWND window) {
    const int32_t n = P().object;
    uint8_t* channel = RecordOf(n);
    if (!channel) return;
    gui::HMENU menu = gui::CreatePopupMenu();
    const int current = SurroundValuesOf(channel).format;
    // Command numbers are the format plus 1, because the menu returns 0 when nothing is chosen.
    for (int f = 0; f < kSurroundFormats; ++f)
        gui::AppendMenu(menu, gui::MF_STRING | (f == current ? gui::MF_CHECKED : 0), uintptr_t(f + 1),
                        SurroundFormatName(f));
    gui::Point corner{kTypeBox.left, kTypeBox.bottom};
    gui::ClientToScreen(window, &corner);
    const uint32_t chosen = gui::TrackPopupMenuReturnCommand(menu, corner.x, corner.y, window);
    gui::DestroyMenu(menu);
    // Messages are handled while the menu is open, so the object may have changed or gone; the
    // earlier pointer can't be reused.
    channel = RecordOf(n);
    if (chosen == 0 || !channel || int(chosen) - 1 == current) return;
    // The format must be stored first, since SurroundTypeChanged takes the new one from the
    // record. Holding Ctrl without Alt at this moment applies it to the other selected objects
    // without asking.
    channel[srd::kFormat] = uint8_t(chosen - 1);
    SurroundTypeChanged(n, gui::GetAsyncKeyState(gui::VK_CONTROL) < 0 && !AltHeld());
}

// Decides what a press drags. The LFE slider answers to the left button alone and jumps to the
// pointer at once. The pan area needs a press within its height and its press radius. A press that
// starts nothing doesn't set dragging.
void Press(int x, int y, bool right, bool ctrl, bool alt) {
    PanWindow& w = P();
    if (Inside(kLfeBox, x, y) && !right) {
        w.dragging = 2;
        LfeRound(x);
        return;
    }
    const int dx = x - kPanCentreX, dy = y - kPanAreaTop - kPanCentreY;
    if (y < kPanAreaTop || y >= kPanAreaTop + kPanAreaHeight || !SurroundPanAreaPressStarts(dx, dy)) return;
    const uint8_t* channel = RecordOf(w.object);
    if (!channel) return;
    w.dragging = 1;
    w.drag_right = right;
    // Must be saved before the first PanRound, which already uses it when Alt is held.
    w.drag_start_diversity = SurroundValuesOf(channel).diversity;
    w.right = right;
    PanRound(x, y, ctrl, alt, right);
}

// The button is fixed for the whole drag, but Ctrl and Alt are taken anew at each move.
void Move(int x, int y, bool ctrl, bool alt) {
    PanWindow& w = P();
    if (w.dragging == 1) PanRound(x, y, ctrl, alt, w.drag_right);
    if (w.dragging == 2) LfeRound(x);
}

void Release() {
    PanWindow& w = P();
    w.dragging = 0;
    // A repaint is needed here just to remove the axis line.
    if (w.right) {
        w.right = false;
        Invalidate();
    }
}

// The idle comparison: a change made elsewhere (the strip, automation) shows here.
void Idle() {
    PanWindow& w = P();
    const uint8_t* channel = RecordOf(w.object);
    if (!channel) return;
    const SurroundValues v = SurroundValuesOf(channel);
    const bool alt = AltHeld();
    // The last drawn values aren't updated here but in Paint, so a difference remains until it has
    // really been drawn. The Alt key is compared too, because pressing it shows the hint circle
    // without any mouse movement.
    if (w.redraw_all || alt != w.alt || v.diversity != w.diversity || v.angle != w.angle || v.lfe != w.lfe ||
        v.format != w.format) {
        w.redraw_all = false;
        w.alt = alt;
        Invalidate();
    }
}

gui::LRESULT PanProc(gui::HWND window, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam) {
    // Coordinates are sign-extended: during a captured drag the pointer may be left of or above
    // the window, and FFF6 must read as -10 and not 65526.
    const int x = int(int16_t(lparam & 0xffff)), y = int(int16_t((lparam >> 16) & 0xffff));
    const bool ctrl = (wparam & gui::MK_CONTROL) != 0;
    switch (message) {
    case gui::WM_PAINT: {
        gui::PaintInfo info;
        if (gui::HDC dc = gui::BeginPaint(window, &info)) {
            Paint(dc);
            gui::DeleteDC(dc); // its painter ends with it, before the window can go
            gui::EndPaint(window, &info);
        }
        return 0;
    }
    case gui::WM_LBUTTONDOWN:
    // With CS_DBLCLKS the second of two quick presses arrives as a double click; handled as a
    // plain press, it can start a drag as well.
    case gui::WM_LBUTTONDBLCLK:
        if (Inside(kTypeBox, x, y)) {
            TypeMenu(window);
            return 0;
        }
        Press(x, y, false, ctrl, AltHeld());
        // Capture keeps moves and the button release coming when the pointer leaves the window.
        if (P().dragging) gui::SetCapture(window);
        return 0;
    case gui::WM_RBUTTONDOWN:
        Press(x, y, true, ctrl, AltHeld());
        if (P().dragging) gui::SetCapture(window);
        return 0;
    case gui::WM_MOUSEMOVE:
        Move(x, y, ctrl, AltHeld());
        return 0;
    case gui::WM_LBUTTONUP:
    case gui::WM_RBUTTONUP:
        // Tested before Release, which sets dragging back to 0.
        if (P().dragging) gui::ReleaseCapture();
        Release();
        return 0;
    case gui::WM_TIMER:
        Idle();
        return 0;
    case gui::WM_DESTROY:
        if (P().window == window) P() = PanWindow{};
        return 0;
    default:
        return gui::DefWindowProc(window, message, wparam, lparam);
    }
}

} // namespace

// Turns a pointer offset from the centre into diversity and angle. Alt keeps start_diversity and
// lets the angle follow the pointer. Ctrl without Alt ignores the pointer and works from a default
// Polar. The right button keeps the axis given by angle and changes the position along it.
PanValues SurroundPanAreaRound(int dx, int dy, bool ctrl, bool alt, bool right, int start_diversity,
                               int angle) {
    Polar polar;
    if (!(ctrl && !alt)) polar = OffsetToPolar(dx, dy);
    PanValues v;
    // A pointer outside the ring counts as on it, so the diversity ends at 127.
    v.diversity = alt ? start_diversity : std::min(polar.radius, kPanThumbRadius) * 127 / kPanThumbRadius;
    if (right) {
        // Bound to the current axis: the pointer's diversity projected onto it.
        int px = 0, py = 0;
        // Turning by the current angle makes the axis point straight up, so -py is the distance
        // along it. With angle 32 (90 degrees) and diversity 100, a pointer at 90 degrees gives p
        // = 100 and keeps the angle. At 270 degrees it gives p = -100, stored as diversity 100 at
        // the opposite angle 32 + 64 = 96.
        PolarToOffset(v.diversity, polar.degrees - angle * 360 / 128, &px, &py);
        const int p = -py;
        v.angle = angle;
        if (p >= 0) {
            v.diversity = p;
        } else {
            v.diversity = -p;
            v.angle = (angle + 64) % 128;
        }
    } else {
        v.angle = polar.degrees * 128 / 360;
    }
    // 360 degrees would give 128, one past the largest angle, so it becomes 127.
    v.angle = std::min(v.angle, 127);
    v.diversity = std::clamp(v.diversity, 0, 127);
    return v;
}

bool SurroundPanAreaPressStarts(int dx, int dy) {
    return OffsetToPolar(dx, dy).radius <= kPanPressRadius;
}

// Returns how many other objects have a different format, and with copy also gives them this one.
// Candidates need a positive state byte, the same family and surround output; the starting object
// must meet the state and output tests too, or the result is 0. With copy false nothing is
// changed, which lets the caller count before asking.
int SurroundPropagateFormat(int32_t object_number, bool copy) {
    const uint8_t* self = ObjectOf(object_number);
    const uint8_t* channel = self ? AudioConfigRecordOfObject(self) : nullptr;
    if (!channel || int8_t(self[env::kState]) <= 0 || !Surround(channel)) return 0;
    const uint8_t format = channel[srd::kFormat];
    int count = 0;
    // Object numbers go up in steps of 4, and slot state 3 marks the end of the table.
    for (int32_t n = 0; environment::EnvObjectSlotState(n) != 3; n += 4) {
        if (n == object_number) continue;
        const uint8_t* o = ObjectOf(n);
        if (!o || int8_t(o[env::kState]) <= 0 || o[kObjFamily] != self[kObjFamily]) continue;
        uint8_t* other = AudioConfigRecordOfObject(o);
        // Two objects can lead to the same record; it already holds the new format and is passed
        // over.
        if (!other || other == channel || !Surround(other) || other[srd::kFormat] == format) continue;
        ++count;
        if (copy) {
            other[srd::kFormat] = format;
            SurroundUpdateGains(other);
        }
    }
    return count;
}

// Carries out the consequences of a format already written to the record. Gains and copies come
// first, because the solo state and the push to the family that follow should work from the final
// records.
void SurroundTypeChanged(int32_t object_number, bool ctrl_alone) {
    const uint8_t* o = ObjectOf(object_number);
    uint8_t* channel = o ? AudioConfigRecordOfObject(o) : nullptr;
    if (!channel) return;
    const int family = o[kObjFamily];
    SurroundUpdateGains(channel);
    P().redraw_all = true;
    if (ctrl_alone) {
        SurroundPropagateFormat(object_number, true);
    } else if (const int count = SurroundPropagateFormat(object_number, false); count > 0) {
        // The count excludes the object itself, so two others make the question say 3. Answer 2 is
        // the second button, Yes; any other answer leaves the other objects as they are.
        if (app::ShowAlertFormatted(1, kTypeQuestion, {int32_t(count + 1)}) == 2)
            SurroundPropagateFormat(object_number, true);
    }
    if (uint8_t* header = AudioConfigLastBlock()) AudioSoloRecompute(header, nullptr, true);
    AudioConfigPushFamily(family, true);
    app::MarkCurrentSongChanged();
    view::PostMsg(kMessageObjectsStyle);
    Invalidate();
}

// Clamps and sends the level, then has both this window and the strip redrawn. It doesn't check
// for an unchanged value; LfeRound does that before calling.
void SurroundLfeChanged(int32_t object_number, int lfe) {
    Send(object_number, 27, std::clamp(lfe, 0, 127));
    Invalidate();
    view::PostMsg(kMessageObjectsStyle);
}

// Shows the window for an object, or closes it when the number is negative or has no audio record.
// An open window is reused: it stays where it is and gets a new title and object.
void SurroundOpenPanWindow(int32_t object_number) {
    PanWindow& w = P();
    uint8_t* channel = object_number >= 0 ? RecordOf(object_number) : nullptr;
    if (!channel) {
        if (w.window) gui::DestroyWindow(w.window);
        P() = PanWindow{};
        return;
    }
    // An unknown format has no speaker layout to draw, so all four surround fields are reset to 0
    // together before the window shows them.
    if (!SurroundFormatKnown(SurroundValuesOf(channel).format))
        for (uint32_t at : {srd::kFormat, srd::kLfe, srd::kDiversity, srd::kAngle})
            channel[at] = 0;
    std::string name = AudioChannelDisplayName(AudioConfigLastBlock(), channel, false);
    // A channel without a name of its own is shown under the object's name.
    if (name.empty()) name = environment::EnvObjectDisplayName(ObjectOf(object_number));
    const std::string title = "Pan " + name;
    if (!w.window) {
        if (!gui::IsWindowClassRegistered(kPanClass)) {
            gui::WindowClass c;
            c.name = kPanClass;
            c.proc = &PanProc;
            c.style = gui::CS_DBLCLKS;
            gui::RegisterWindowClass(c);
        }
        const gui::Point at = gui::GetCursorPos();
        w.window = gui::CreateWindowEx(0, kPanClass, title, gui::WS_POPUP | gui::WS_CAPTION | gui::WS_SYSMENU,
                                       at.x + 24, at.y - 101, kPanWindowWidth, kPanWindowHeight, nullptr, 0,
                                       nullptr);
        if (!w.window) return;
        gui::SetTimer(w.window, kIdleTimer, kIdleMs, nullptr);
    } else {
        gui::SetWindowText(w.window, title);
    }
    w.object = object_number;
    // The new object may have the same values as the old one, which the idle comparison wouldn't
    // notice; this flag forces a repaint anyway.
    w.redraw_all = true;
    gui::ShowWindow(w.window, gui::SW_SHOW);
    gui::InvalidateRect(w.window, nullptr, false);
}

bool SurroundPanWindowIsOpen() {
    // The handle alone isn't enough here; the window must also still exist.
    return P().window != nullptr && gui::IsWindow(P().window);
}

std::string SurroundPanWindowTitle() {
    return SurroundPanWindowIsOpen() ? gui::GetWindowText(P().window) : std::string();
}

int32_t SurroundPanWindowObject() {
    return SurroundPanWindowIsOpen() ? P().object : -1;
}

bool SurroundPanWindowSavePicture(const std::string& path) {
    if (!SurroundPanWindowIsOpen()) return false;
    // Paints waiting changes first, so the picture matches the record.
    gui::UpdateWindow(P().window);
    return gui::GrabWindowToPng(P().window, path);
}

// Runs a whole drag in window coordinates through the same steps as the mouse, without capture or
// messages. Button and modifiers stay fixed along the path, and a count of 0 is a plain click. The
// type box isn't tested, so no menu opens from here.
void SurroundPanWindowDrag(int x, int y, bool right, bool ctrl, bool alt, const PanPoint* path, int count) {
    Press(x, y, right, ctrl, alt);
    for (int i = 0; i < count; ++i)
        Move(path[i].x, path[i].y, ctrl, alt);
    Release();
}

} // namespace mizar::audio::config
