#pragma once
// The tool's two dialogs: the device list with the configuration it makes, and the timing
// settings. Both edit the configuration at position 0 of the scanner's list.
#include "adaptercfg/adapter_scanner.h"
#include "platform/gui/controls.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace mizar::adaptercfg {

// Control ids of the main dialog.
constexpr int kIdOk = 1, kIdCancel = 2, kIdHelp = 9, kIdDeviceList = 1000, kIdAdvanced = 1008,
              kIdRescan = 1009;
constexpr int kIdOutputTotal = 1057, kIdInputTotal = 1058, kIdWidth = 1059, kIdVersion = 1066;
constexpr int kIdResolution8 = 1052; // to 1055 for 32 bits
constexpr int MatrixStaticId(int row, int column) {
    return 1012 + (row - 1) + 10 * (column - 1);
}
// Control ids of the advanced settings.
constexpr int kIdFullDuplex = 1060, kIdSmoothing = 1061, kIdRecordFirst = 1062, kIdPlaybackMaster = 1066;
constexpr int kIdOutputDelay = 1063, kIdInputDelay = 1064, kIdLatency = 1065;

constexpr const char* kMainDialogTitle = "MME to KAPI adapter";
constexpr const char* kAdvancedDialogTitle = "MME to KAPI adapter: Advanced settings";
constexpr const char* kHelpFile = "KAPIMME.hlp";
constexpr int kFirstIconId = 110; // icons 110..125 are the list's images 0..15

// The device's image in the list's sixteen icons.
int DeviceImageIndex(const AdapterDevice& d);
// Icon `resource_id` (110..125) as 16 x 16 pixels, 0xAARRGGBB row by row; empty for other ids.
std::vector<uint32_t> AdapterIconPixels(int resource_id);
// Up to the first 11 characters as a decimal number (sign, digits; anything else ends it), in
// milliseconds, turned into samples. 11 digits times 44 would overflow 32 bits, so 64 are used.
int64_t EditMillisecondsToSamples(std::string_view text);

std::vector<uint8_t> MainDialogTemplate();
std::vector<uint8_t> AdvancedDialogTemplate();

// The timing settings, modal over `owner`; answers kIdOk or kIdCancel. What the user typed is
// stored as it is typed; Cancel leaves restoring to the caller.
class AdvancedSettings {
public:
    explicit AdvancedSettings(AdapterConfiguration& c) : c_(c) {}
    int Run(gui::HWND owner);

private:
    static intptr_t Proc(gui::HWND dialog, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam);
    void Redisplay(gui::HWND dialog);
    void OnCommand(gui::HWND dialog, int id, int code);
    AdapterConfiguration& c_;
    bool redisplaying_ = false; // setting the edits' texts must not read them back as typed
};

// The main dialog, modal without an owner; answers kIdOk or kIdCancel and stores nothing itself.
class MainDialog {
public:
    explicit MainDialog(AdapterScanner& scanner) : scanner_(scanner) {}
    int Run();
    AdapterConfiguration& Configuration() { return scanner_.configurations.front(); }

private:
    static intptr_t Proc(gui::HWND dialog, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam);
    void Init(gui::HWND dialog);
    void InsertItems(gui::HWND dialog);
    void Show(gui::HWND dialog);
    void OnItemChanged(gui::HWND dialog, int item, bool checked_now, bool checked_before);
    void OnAdvanced(gui::HWND dialog);
    void OnRescan(gui::HWND dialog);
    AdapterScanner& scanner_;
    bool filling_ = false; // the list's own notices while it is filled are not the user's
    gui::HIMAGELIST images_ = nullptr;
};

// The program after its scan: the main dialog, and on OK the configuration stored as "Selected".
// Answers the dialog's end code.
int RunAdapterTool(AdapterScanner& scanner);

} // namespace mizar::adaptercfg
