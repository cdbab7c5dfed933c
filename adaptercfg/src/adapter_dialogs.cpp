/*
 * Carries the dialogs' behaviour without touching a window: events come in as plain method calls,
 * and the resulting texts are kept in texts_ under their control ids. User actions change the
 * scanner's front configuration directly, after which Redisplay or Show rebuilds the texts from
 * it. Init has to run before the texts are read, and OnOk is the step that writes the
 * configuration to the registry.
 */
#include "adaptercfg/adapter_dialogs.h"

#include <cctype>

namespace mizar::adaptercfg {

// A stereo output gives 1 and a stereo input 9; channel counts not listed share the mono image, 0
// or 8.
int DeviceImageIndex(const AdapterDevice& d) {
    const bool input = d.direction == kInput;
    if (d.own_interface) return input ? 11 : 3;
    int offset = 0;
    switch (d.channels) {
    case 2: offset = 1; break;
    case 4: offset = 2; break;
    case 8: offset = 4; break;
    case 16: offset = 5; break;
    default: break;
    }
    return (input ? 8 : 0) + offset;
}

// Parsing stops at the first character that is no digit, so "12ab" gives 12 * 44 = 528 and "ab"
// gives 0.
int64_t EditMillisecondsToSamples(std::string_view text) {
    text = text.substr(0, 11);
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) v = v * 10 + (text[i] - '0');
    return (negative ? -v : v) * kSamplesPerMs;
}

bool AdvancedSettings::Checked(int id) const {
    switch (id) {
    case kIdFullDuplex: return c_.full_duplex;
    case kIdSmoothing: return c_.position_smoothing;
    case kIdRecordFirst: return c_.open_recording_first;
    case kIdPlaybackMaster: return c_.playback_master;
    default: return false;
    }
}

void AdvancedSettings::OnCheck(int id, bool checked) {
    switch (id) {
    case kIdFullDuplex: c_.full_duplex = checked; break;
    case kIdSmoothing: c_.position_smoothing = checked; break;
    case kIdRecordFirst: c_.open_recording_first = checked; break;
    case kIdPlaybackMaster: c_.playback_master = checked; break;
    // An unknown id leaves before Redisplay, so text being typed in the edits is not replaced.
    default: return;
    }
    Redisplay();
}

// Stores the value on each change but keeps the raw text, so a half-typed number is not rewritten
// under the user. An id other than the three edits has no effect.
void AdvancedSettings::OnEditChange(int id, std::string_view text) {
    const int64_t samples = EditMillisecondsToSamples(text);
    // The text typed stays as it is until the field is left.
    if (id == kIdLatency) c_.SetLatency(samples);
    if (id == kIdOutputDelay) c_.SetOutputDelay(samples);
    if (id == kIdInputDelay) c_.SetInputDelay(samples);
    if (id == kIdLatency || id == kIdOutputDelay || id == kIdInputDelay) texts_[id] = std::string(text);
}

// Only the texts are rewritten, so the fraction lost in the division stays in the configuration:
// 8820 samples show as 200 and remain 8820.
void AdvancedSettings::Redisplay() {
    texts_[kIdLatency] = std::to_string(c_.latency / kSamplesPerMs);
    texts_[kIdOutputDelay] = std::to_string(c_.output_delay / kSamplesPerMs);
    texts_[kIdInputDelay] = std::to_string(c_.input_delay / kSamplesPerMs);
}

void MainDialog::Init() {
    filling_ = true;
    // Brings the selected flags in line with the configuration, since ItemChecked answers from
    // them.
    MarkSelection(scanner_.devices, Configuration());
    filling_ = false;
    texts_[kIdVersion] = "Version 1.0.1.2";
    Show();
}

bool MainDialog::ItemChecked(int item) const {
    // The sign is tested before the cast, because -1 as size_t would be a huge index. Positions
    // outside the list read as unchecked.
    return item >= 0 && size_t(item) < scanner_.devices.size() && scanner_.devices[size_t(item)].selected;
}

void MainDialog::OnItemChanged(int item, bool checked_now, bool checked_before) {
    if (filling_ || item < 0 || size_t(item) >= scanner_.devices.size()) return;
    AdapterDevice& d = scanner_.devices[size_t(item)];
    // Acts on a real change from unticked to ticked, and only if the device is not yet selected,
    // so repeated notices do not add it twice.
    if (checked_now && !checked_before && !d.selected) Configuration().AddDevice(&d);
    if (!checked_now && checked_before && d.selected) Configuration().RemoveDevice(&d);
    Show();
}

void MainDialog::OnResolution(int id) {
    if (Configuration().ChooseResolution(id - kIdResolution8 + 1)) Show();
}

// The callback shows the settings and returns true to keep them, false to put the old ones back.
// It must not be empty, as calling an empty std::function throws.
void MainDialog::OnAdvanced(const std::function<bool(AdvancedSettings&)>& run) {
    AdapterConfiguration& c = Configuration();
    const AdapterConfiguration saved = c;
    AdvancedSettings dialog(c);
    dialog.Init();
    if (run(dialog)) return;
    // The device lists and matrix are not restored because the settings dialog leaves them alone.
    c.full_duplex = saved.full_duplex;
    c.position_smoothing = saved.position_smoothing;
    c.open_recording_first = saved.open_recording_first;
    c.playback_master = saved.playback_master;
    c.latency = saved.latency;
    c.output_delay = saved.output_delay;
    c.input_delay = saved.input_delay;
}

void MainDialog::OnRescan() {
    filling_ = true;
    scanner_.Rescan();
    filling_ = false;
    // Show fetches the configuration anew, so nothing here holds a reference across the rescan.
    Show();
}

int MainDialog::OnOk() {
    WriteAdapterConfiguration(Configuration(), "Selected");
    return kIdOk;
}

// Must follow any change to the devices or the width, as the texts are copies: a shown_width of 3
// bytes becomes "24 bit" here and nowhere else.
void MainDialog::Show() {
    const AdapterConfiguration& c = Configuration();
    for (int r = 1; r <= kRows; ++r)
        for (int col = 1; col <= kColumns; ++col) texts_[MatrixStaticId(r, col)] = c.matrix.Cell(r, col) ? "yes" : "-";
    texts_[kIdOutputTotal] = std::to_string(c.output_channels);
    texts_[kIdInputTotal] = std::to_string(c.input_channels);
    texts_[kIdWidth] = std::to_string(c.shown_width * 8) + " bit";
}

} // namespace mizar::adaptercfg
