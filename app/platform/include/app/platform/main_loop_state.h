#pragma once
// The shell's program-wide flags and the table of application hooks: what the main loop, the
// window procedures and the idle task share with the other subsystems. Kept here, below every
// subsystem, so that any of them can read the counters or chain a hook. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::app {

struct DocumentRecord;
struct WindowRecord;

// The shell calls into the music subsystems only through these slots; an empty slot is skipped.
struct AppHooks {
    void (*menu_bar)() = nullptr;                             // after the menu bar is built
    void (*new_document)(DocumentRecord* document) = nullptr; // installs a document's handlers
    void (*window_created)(WindowRecord* record) = nullptr;
    void (*exit)() = nullptr; // the shutdown of the engines
    void (*app_activated)(bool deactivated) = nullptr;
    void (*idle)() = nullptr; // one idle tick, from the 10 ms timer
    void (*pre_draw)(int32_t left, int32_t top, int32_t right, int32_t bottom) = nullptr;
    int32_t (*score_printing)(int32_t page, int32_t width, int32_t height) = nullptr; // the print job's pages
    void (*global_key)(int32_t key, int32_t* unused_flag) = nullptr; // clears the flag when it used the key
    // Files dropped on the program at a screen point; true when a window took them (else they open
    // as documents).
    bool (*files_dropped)(const std::vector<std::string>& paths, int32_t screen_x,
                          int32_t screen_y) = nullptr;
};

// Modifier bits of `modifierState`.
constexpr uint16_t kModShift = 4;
constexpr uint16_t kModCtrl = 8;
constexpr uint16_t kModAlt = 16;
constexpr uint16_t kModRightButton = 32;

struct MainLoopState {
    int32_t busyCounter = 0;   // raised by every window procedure; the idle task runs only at 0
    int32_t idleNesting = -1;  // the idle task's own re-entry guard
    int16_t modalCounter = 0;  // alerts, modal dialogs, blocking work: the idle task returns at once
    int16_t printCounter = 0;  // score printing: the timer does nothing
    int32_t handlerDepth = 0;  // nesting of CallWindowHandler: deferred calls wait for 0
    bool sizingFlag = false;   // a child or dialog is being sized or moved
    bool windowsExist = false; // the first window record exists: the timer may call the idle hook
    bool quitFlag = false;     // the main loop ends after the message in hand
    bool quitQuietly = false;  // a termination request: the end asks nothing, changes are let go
    uint16_t modifierState = 0;
    int32_t lastMessageX = 0; // screen position stored with the last message taken
    int32_t lastMessageY = 0;
    uint8_t mouseButtons = 0; // bit 1: the right button is held (kept by the mouse-state updates)
    AppHooks hooks;
};

MainLoopState& MainLoop();
// A fresh state (tests and a second start-up in one process).
void ResetMainLoopState();

// Raises the busy counter for the life of a window procedure.
class BusyScope {
public:
    BusyScope() { ++MainLoop().busyCounter; }
    ~BusyScope() { --MainLoop().busyCounter; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// Raises the modal counter while an alert, a modal dialog or blocking work is open.
class ModalScope {
public:
    ModalScope() { ++MainLoop().modalCounter; }
    ~ModalScope() { --MainLoop().modalCounter; }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
};

} // namespace mizar::app
