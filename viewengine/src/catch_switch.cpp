/*
 * Switches catch on in editor contents through callbacks kept in a table by masked type id.
 * SetCatchSwitch fills that table; switch_one looks a content up in it, runs the callback and may
 * set the link bit. SwitchCatchOn handles one content, while the two Enable functions walk the
 * topped windows, each under its own preference byte.
 */
#include "viewengine/catch_switch.h"

#include "app/platform/preferences_block.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/value_editing.h"

#include <array>

namespace mizar::view {

namespace {

constexpr uint32_t kStartCatchByte = 339, kMoveCatchByte = 325;
constexpr uint8_t kCatchOffBit = 0x10;                         // the boxes show checked while it is clear
constexpr uint16_t kListWindowId = 156 & content::kTypeIdMask; // the name list window
constexpr size_t kHoldByte = 106;
constexpr uint8_t kHoldsCatch = 0x20, kListCatches = 0x20, kLinkCatch = 0x01;

std::array<void (*)(uint8_t*), content::kTypeIdMask + 1>& switches() {
    static std::array<void (*)(uint8_t*), content::kTypeIdMask + 1> s{};
    return s;
}

// The content that was current when the walk began: the port moves from window to window.
uint8_t* g_skipped = nullptr;

void switch_one(uint8_t* c, const uint8_t* skipped) {
    if (!c || c == skipped) return;
    const uint16_t type = ContentType(c);
    const uint8_t options = c[content::kOptions];
    if ((type & content::kTypeIdMask) == kListWindowId && !(options & kListCatches)) return;
    if (c[kHoldByte] & kHoldsCatch) return;
    auto on = switches()[type & content::kTypeIdMask];
    if (!on) return;
    on(c);
    // The callback runs first, and the link bit is added just for contents with the
    // floating-variant option; a type with no callback never gets this far.
    if (options & content::kOptFloatingVariant) c[content::kLinks] |= kLinkCatch;
}

void enable_if(uint32_t at) {
    if (app::Preferences().bytes[at] & kCatchOffBit) return;
    if (auto f = CatchSwitchHooks().send_wait_count; f && f() != 0) return;
    // The redraw hold is zeroed for the walk and put back before message 1046 is posted; the early
    // returns above leave it untouched.
    int8_t& hold = ValueEditing().redraw_hold;
    const int8_t kept = hold;
    hold = 0;
    g_skipped = CurrentContent();
    RedrawToppedWindow([](uint8_t* c) { switch_one(c, g_skipped); });
    g_skipped = nullptr;
    hold = kept;
    PostMsg(1046);
}

} // namespace

CatchHooks& CatchSwitchHooks() {
    static CatchHooks h;
    return h;
}

void SetCatchSwitch(uint16_t type_id, void (*switch_on)(uint8_t* content)) {
    switches()[type_id & content::kTypeIdMask] = switch_on;
}

void SwitchCatchOn(uint8_t* c) {
    switch_one(c, CurrentContent());
}

void EnableCatchInWindows() {
    enable_if(kStartCatchByte);
}

void EnableCatchOnMove() {
    enable_if(kMoveCatchByte);
}

} // namespace mizar::view
