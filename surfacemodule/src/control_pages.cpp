// The element editor of the unit: what its displays show, where its faders and V-Pot rings stand
// and which lamps are lit, as rows over the display image. An edit changes the image and the
// host marks the element, so the output entry sends it to the unit.
#include <cstdio>

#include "control.h"
#include "hardware/surface/modinfo.h"

namespace mizar::control {

namespace {

using namespace mizar::hardware::surface;

constexpr int kChannelLamps = 40; // Record/Ready, Solo, Mute, Select and V-Select of 8 strips
constexpr int kLastNote = 115;
constexpr int kFaders = 9, kRings = 8;
constexpr int kLabelChars = 24;

struct Pages {
    SurfacePanelRow displays[5];
    SurfacePanelRow faders[kFaders + kRings + 1];
    SurfacePanelRow channel_lamps[kChannelLamps + 1];
    SurfacePanelRow function_lamps[kLastNote + 1 - kChannelLamps + 1];
    char labels[kFaders + kRings][kLabelChars];
    SurfaceEditorPage specs[4];
    SurfacePageEntry list[4];
};

// A lamp row toggles the whole LED byte between off and on.
SurfacePanelRow lamp_row(int note) {
    return {kPanelSwitch, 0x7F, 0, uint16_t(img::kLed + note), 0, 1, ButtonName(note)};
}

// Built in place: the rows and entries point into the record itself.
void build_pages(Pages& p) {
    // Text rows show `maximum` characters of the image from their offset.
    p.displays[0] = {kPanelText, 0, 0, uint16_t(img::kLcd), 0, kLineChars, "LCD Upper Line"};
    p.displays[1] = {kPanelText, 0, 0, uint16_t(img::kLcd + kLineChars), 0, kLineChars, "LCD Lower Line"};
    p.displays[2] = {kPanelText, 0, 0, uint16_t(img::kTimecode), 0, 10, "Time Display"};
    p.displays[3] = {kPanelText, 0, 0, uint16_t(img::kAssign), 0, 2, "Mode Display"};
    p.displays[4] = {kPanelEnd, 0, 0, 0, 0, 0, nullptr};

    int row = 0;
    for (int i = 0; i < kFaders; ++i, ++row) {
        if (i < 8)
            std::snprintf(p.labels[row], kLabelChars, "Ch. %d Fader", i + 1);
        else
            std::snprintf(p.labels[row], kLabelChars, "Master Fader");
        p.faders[row] = {kPanelNumber, 0, 0, uint16_t(img::kFaderHigh + i), 0, 127, p.labels[row]};
    }
    for (int c = 0; c < kRings; ++c, ++row) {
        std::snprintf(p.labels[row], kLabelChars, "VPot %d Ring", c + 1);
        p.faders[row] = {kPanelNumber, 0, 0, uint16_t(img::kRing + c), 0, 127, p.labels[row]};
    }
    p.faders[row] = {kPanelEnd, 0, 0, 0, 0, 0, nullptr};

    for (int n = 0; n < kChannelLamps; ++n)
        p.channel_lamps[n] = lamp_row(n);
    p.channel_lamps[kChannelLamps] = {kPanelEnd, 0, 0, 0, 0, 0, nullptr};
    int f = 0;
    for (int n = kChannelLamps; n <= kLastNote; ++n)
        if (HasLed(n)) p.function_lamps[f++] = lamp_row(n);
    p.function_lamps[f] = {kPanelEnd, 0, 0, 0, 0, 0, nullptr};

    p.specs[0] = {"Displays", p.displays};
    p.specs[1] = {"Faders", p.faders};
    p.specs[2] = {"Channel LEDs", p.channel_lamps};
    p.specs[3] = {"Function LEDs", p.function_lamps};
    p.list[0] = {4, 0, nullptr, &p.specs[0]};
    for (int i = 1; i < 4; ++i)
        p.list[i] = {0, 0, nullptr, &p.specs[i]};
}

} // namespace

const void* ControlPageList() {
    static Pages pages;
    static const bool built = (build_pages(pages), true);
    return built ? pages.list : nullptr;
}

} // namespace mizar::control
