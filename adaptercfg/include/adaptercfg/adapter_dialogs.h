#pragma once
// What the two dialogs show and do, apart from the toolkit: the window layer draws the controls
// and passes their notices here; the texts of the controls are read back by control id.
#include "adaptercfg/adapter_scanner.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace mizar::adaptercfg {

// Control ids of the main dialog.
constexpr int kIdOk = 1, kIdCancel = 2, kIdHelp = 9, kIdDeviceList = 1000, kIdAdvanced = 1008, kIdRescan = 1009;
constexpr int kIdOutputTotal = 1057, kIdInputTotal = 1058, kIdWidth = 1059, kIdVersion = 1066;
constexpr int kIdResolution8 = 1052; // to 1055 for 32 bits
constexpr int MatrixStaticId(int row, int column) {
    return 1012 + (row - 1) + 10 * (column - 1);
}
// Control ids of the advanced settings.
constexpr int kIdFullDuplex = 1060, kIdSmoothing = 1061, kIdRecordFirst = 1062, kIdPlaybackMaster = 1066;
constexpr int kIdOutputDelay = 1063, kIdInputDelay = 1064, kIdLatency = 1065;

// The device's image in the list's sixteen icons.
int DeviceImageIndex(const AdapterDevice& d);
// Up to the first 11 characters as a decimal number (sign, digits; anything else ends it), in
// milliseconds, turned into samples. 11 digits times 44 would overflow 32 bits, so 64 are used.
int64_t EditMillisecondsToSamples(std::string_view text);

class AdvancedSettings {
public:
    explicit AdvancedSettings(AdapterConfiguration& c) : c_(c) {}
    void Init() { Redisplay(); }
    void OnCheck(int id, bool checked);
    void OnEditChange(int id, std::string_view text);
    void OnKillFocus(int) { Redisplay(); }
    const std::string& Text(int id) { return texts_[id]; }
    bool Checked(int id) const;

private:
    void Redisplay();
    AdapterConfiguration& c_;
    std::map<int, std::string> texts_;
};

class MainDialog {
public:
    explicit MainDialog(AdapterScanner& scanner) : scanner_(scanner) {}
    void Init();
    // Item i is device i of the list.
    void OnItemChanged(int item, bool checked_now, bool checked_before);
    void OnResolution(int id);
    // Runs the advanced settings; `run` answers true for OK. Cancel puts the seven settings back.
    void OnAdvanced(const std::function<bool(AdvancedSettings&)>& run);
    void OnRescan();
    // OK stores the configuration as "Selected"; Cancel stores nothing. Both answer the end code.
    int OnOk();
    int OnCancel() { return kIdCancel; }

    const std::string& Text(int id) { return texts_[id]; }
    bool ItemChecked(int item) const;
    int ItemCount() const { return int(scanner_.devices.size()); }
    AdapterConfiguration& Configuration() { return scanner_.configurations.front(); }

private:
    void Show();
    AdapterScanner& scanner_;
    std::map<int, std::string> texts_;
    bool filling_ = false;
};

} // namespace mizar::adaptercfg
