#pragma once
// The scanner's dialogs: the main dialog with the enabled and disabled lists, the about box,
// the wait box shown during the test pass, the re-test question and the missing-filter error.
#include "plugscan/scanner_catalog.h"
#include "platform/gui/controls.h"
#include "platform/gui/menu.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mizar::plugscan {

constexpr int kIdOk = 1, kIdCancel = 2;
constexpr int kIdDisable = 1, kIdFinish = 2, kIdEnable = 1005, kIdHelp = 57670;
constexpr int kIdEnabledList = 1001, kIdDisabledList = 1002;
constexpr int kIconId = 128;
constexpr int kAboutCommand = 16; // any of 16 to 31 opens the about box
constexpr uintptr_t kStartTimer = 1;
constexpr uint32_t kStartDelayMs = 100;

constexpr const char* kMainTitle = "Fxwarden";
constexpr const char* kAboutTitle = "About Fxwarden";
constexpr const char* kWaitTitle = "Please wait while testing Plug-Ins ...";
constexpr const char* kQuestionTitle = "PlugIn Test";
constexpr const char* kErrorTitle = "Error !";
constexpr const char* kAboutEntry = "&About Fxwarden";
constexpr const char* kHelpFile = "Fxwarden.hlp";
constexpr const char* kNoComText = "There is no Direct-Show installed !";

std::vector<uint8_t> MainDialogTemplate();  // 102
std::vector<uint8_t> AboutDialogTemplate(); // 100
std::vector<uint8_t> WaitDialogTemplate();  // 133
std::vector<uint8_t> QuestionDialogTemplate(); // 134
std::vector<uint8_t> ErrorDialogTemplate(); // 135

// The program's icon 128 as 32 x 32 pixels, 0xAARRGGBB row by row.
std::vector<uint32_t> ScannerIconPixels();

class MainDialog {
public:
    // `program` is started for each test (the scanner itself).
    explicit MainDialog(std::string program) : program_(std::move(program)) {}
    ~MainDialog();
    // Modal without an owner; answers how it ended.
    intptr_t Run();
    ScannerCatalog* catalog() const { return catalog_.get(); }
    // The menu the right mouse button opens over the dialog.
    gui::HMENU menu() const { return menu_; }
    // Whether the start after the first timer tick has run (the test pass, or the error).
    bool started() const { return started_; }
    // Test support: runs with the wait box showing, just before the test pass.
    std::function<void(gui::HWND wait)> on_wait_box;

private:
    static intptr_t Proc(gui::HWND dialog, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam);
    void Init(gui::HWND dialog);
    void Start(gui::HWND dialog);
    void Fill(gui::HWND dialog);
    void OnDisable(gui::HWND dialog);
    void OnEnable(gui::HWND dialog);
    std::string program_;
    std::unique_ptr<ScannerCatalog> catalog_;
    gui::HMENU menu_ = nullptr;
    bool started_ = false;
};

} // namespace mizar::plugscan
