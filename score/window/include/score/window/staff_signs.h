#pragma once
// The staff-level drawers of the signs (time and key signatures, clefs, bar lines, the handle at
// the start of a staff line) and the staff start at a bar. Each runs in the mode of the score's
// drawing pass: draw, register (the symbol's rectangle goes to the hit list with what a click on
// it needs) or measure (only the width). Clicks on a registered sign go by the window's tool.
// GUI thread only.
#include <cstdint>
#include <vector>

#include "score/layout/signs.h"
#include "score/window/score_lines.h"
#include "song/arena.h"

namespace mizar::score {

enum class SignMode : uint8_t { Draw, Register, Measure };
enum class SignKind : uint8_t { TimeSignature = 1, KeySignature, Clef, BarLine, StaffHandle };

// A registered sign: its rectangle and what its click handler reads.
struct SignArea {
    SignKind kind = SignKind::BarLine;
    int32_t x = 0, y = 0, width = 0, height = 0;
    song::Addr event = 0;            // the signature, clef or bar-line event; 0 for the staff's own clef
    int32_t list = 0;                // the signature list the event is in
    int clef = 2;                    // a clef sign's clef
    uint8_t handle_flag = 0;         // a staff handle: 0x08 at the start of a line, 0x10 elsewhere
    int32_t style = -1, stave = 0;   // a staff handle's style staff
    int32_t set = 0, set_entry = -1; // and its instrument-set entry (first staff of a style)
};

struct SignPass {
    SignMode mode = SignMode::Draw;
    bool printing = false;
    int32_t list = 0; // the signature list of the staff being drawn
    std::vector<SignArea> areas;
};
SignPass& SignDrawingPass();
void ResetSignDrawingPass();
// The last registered sign under a point (the one drawn on top), or null.
const SignArea* SignAreaAt(int32_t x, int32_t y);

// Each answers its width in pixels, in every mode.
int32_t DrawTimeSignatureSymbol(int32_t x, int32_t staff_top, const TimeSignatureLook& look,
                                song::Addr event);
int32_t DrawKeySignatureSymbol(int32_t x, int32_t staff_top, int clef, uint8_t old_key, uint8_t new_key,
                               song::Addr event);
// A clef away from the start of a line is drawn at the "Smaller Clef Changes" size when set.
int32_t DrawClefSymbol(int32_t x, int32_t staff_top, int clef, bool line_start, song::Addr event);
int32_t DrawBarLineSymbol(int32_t x, int32_t staff_top, int32_t staff_bottom, int type, barline::Place place,
                          song::Addr event);

// What stands at a bar where the staff starts (or a line breaks).
struct StaffStart {
    int32_t x = 0, staff_top = 0, staff_bottom = 0;
    int clef = 2;
    uint8_t old_key = 7, key = 7;
    TimeSignatureLook time;
    song::Addr clef_event = 0, key_event = 0, time_event = 0, bar_event = 0;
    int bar_type = barline::kSingle;
    barline::Place bar_place = barline::kInside;
    bool line_break = false; // a courtesy start at the beginning of a new line
};
// Mask bits of DrawStaffStart.
namespace staffstart {
constexpr uint8_t kClef = 0x01, kKey = 0x02, kTime = 0x04, kBarLast = 0x08, kBarLine = 0x10;
}
// Draws the masked symbols in their order: a bar line first (0x10 without 0x08), clef, key and
// time signature, a bar line last (0x10 with 0x08). At a line break the courtesy clef, key and
// time signature stay out when the signature flags 0x10, 0x04 and 0x20 ask. Answers the x behind.
int32_t DrawStaffStart(const StaffStart& at, uint8_t mask);

// The thin line at the start of a staff line (none for a lone staff with "Open" single staves),
// or in register mode the handle that toggles the staff's flag.
void DrawStaffLineStart(int32_t x, int32_t staff_top, int32_t staff_bottom, bool lone_staff, bool line_start,
                        const SignArea& handle);

// Tools of the score window a click on a sign reads.
namespace signtool { // the tools as the staff signs see them
constexpr int kPointer = 0, kEraser = 3, kLayout = 26;
}
// A click on a registered sign: 1 handled, 0 for the score's common click handling.
struct SignClickInput {
    int tool = signtool::kPointer;
    bool twice = false, ctrl = false, modifier = false, held = false;
    int32_t click_x = 0, click_y = 0;
    bool page_view = false;
};
// The window layer's actions a click can ask for; unset ones do nothing.
struct SignClickHooks {
    void (*select_event)(song::Addr event) = nullptr;
    void (*clear_selection_command)() = nullptr; // the score's Clear
    void (*open_settings_page)(const char* title) = nullptr;
    void (*post)(int code, int32_t subject) = nullptr;
    void (*open_clef_selector)(int32_t x, int32_t y, int clef, song::Addr event) = nullptr;
    void (*style_changed)(int32_t style) = nullptr;
};
SignClickHooks& SignClicks();
int SignClick(const SignArea& area, const SignClickInput& input);

} // namespace mizar::score
