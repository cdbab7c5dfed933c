/*
 * Builds the OMF export options window and keeps its cells in step with the shared record that
 * OmfOptions returns. Menu choices and check boxes write to that record as soon as they are used,
 * and Refresh copies the values back into the cells whose ids were kept. One static Window holds
 * the open window and those ids for the handlers. The rest of the program reaches the window
 * through the opener that InstallOmfExportWindow sets.
 */
#include "app/omf_export_window.h"

#include <memory>
#include <vector>

#include "app/interchange.h"
#include "platform/gui/plain_window.h"

namespace mizar::app {

namespace {

struct Window {
    std::unique_ptr<gui::PlainWindow> window;
    // Cell ids as PlainWindow returned them, -1 before the first opening. Only cells that Refresh
    // rewrites have one here.
    int version = -1, include_audio = -1, split_stereo = -1, dither = -1;
    int busy = 0;
};

Window& W() {
    static Window w;
    return w;
}

const std::vector<std::string>& VersionNames() {
    static const std::vector<std::string> names = {"Version 1", "Version 2"};
    return names;
}
const std::vector<std::string>& DitherNames() {
    static const std::vector<std::string> names = {" None", " POW-r #1 (Dithering)",
                                                   " POW-r #2 (Noise Shaping)", " POW-r #3 (Noise Shaping)"};
    return names;
}

// A value past the end shows the first name: a stored dither of 7 with four names reads as None.
// The list must not be empty.
std::string NameOf(const std::vector<std::string>& names, uint8_t value) {
    return value < names.size() ? names[value] : names.front();
}

// The cells show the option record again (a rule may have cleared a box).
void Refresh() {
    Window& w = W();
    if (!w.window || !w.window->IsOpen()) return;
    const OmfExportOptions& o = OmfOptions();
    w.window->SetText(w.version, NameOf(VersionNames(), o.version));
    w.window->SetText(w.dither, NameOf(DitherNames(), o.dither));
    w.window->SetChecked(w.include_audio, o.include_audio != 0);
    w.window->SetChecked(w.split_stereo, o.split_stereo != 0);
}

// The position in the list is the value stored, so picking Version 2 writes 1; reordering the
// names would change what existing values mean. The action outlives this loop, which is why it
// captures the field and index by value.
std::vector<gui::PlainMenuEntry> Choices(const std::vector<std::string>& names,
                                         uint8_t OmfExportOptions::*field) {
    std::vector<gui::PlainMenuEntry> entries;
    for (size_t i = 0; i < names.size(); ++i)
        entries.push_back({names[i],
                           [field, i] {
                               OmfOptions().*field = uint8_t(i);
                               Refresh();
                           },
                           {}});
    return entries;
}

void Close() {
    Window& w = W();
    if (w.window && w.window->IsOpen()) w.window->Close();
}

// Both buttons ignore a press while the first one is still being handled.
void Press(bool ok) {
    Window& w = W();
    if (w.busy > 0) return;
    ++w.busy;
    // OK runs the export step while the window is still open; the window closes after it, whatever
    // the outcome.
    if (ok) OmfExportOk();
    Close();
    --w.busy;
}

// For options that stand alone: the box writes its field directly, keeps no id and triggers no
// Refresh. An option that other settings can change needs a stored id, as the two boxes built in
// OpenOmfExportWindow have.
void CheckRow(gui::PlainWindow& win, const char* label, uint8_t OmfExportOptions::*field) {
    win.NewRow();
    win.AddCheckBox(
        label, OmfOptions().*field != 0, [field](bool on) { OmfOptions().*field = on; }, true);
    win.EndRow();
}

} // namespace

void OpenOmfExportWindow() {
    Window& w = W();
    if (w.window && w.window->IsOpen()) {
        w.window->Show();
        return;
    }
    // Reached only when no window is open. Assigning the new object destroys the closed one, and
    // the ids are then filled in again as the cells are added.
    w.window = std::make_unique<gui::PlainWindow>("OMF Export", 290, 170);
    gui::PlainWindow& win = *w.window;
    const OmfExportOptions& o = OmfOptions();
    win.NewRow();
    win.AddLabel("OMF File Version");
    win.AddStretch();
    w.version = win.AddMenuButton(NameOf(VersionNames(), o.version),
                                  Choices(VersionNames(), &OmfExportOptions::version));
    win.EndRow();
    win.NewRow();
    w.include_audio = win.AddCheckBox(
        "Include Audio", o.include_audio != 0,
        [](bool on) {
            OmfSetIncludeAudio(on);
            Refresh();
        },
        true);
    win.EndRow();
    win.NewRow();
    w.split_stereo = win.AddCheckBox(
        "Convert interleaved to split stereo", o.split_stereo != 0,
        [](bool on) {
            OmfSetSplitStereo(on);
            Refresh();
        },
        true);
    win.EndRow();
    CheckRow(win, "Pan Tracks (doesn't work with OMFTool)", &OmfExportOptions::pan_tracks);
    CheckRow(win, "Convert 24 bit files to 16 bit", &OmfExportOptions::to_16_bit);
    win.NewRow();
    win.AddLabel("Dither Type");
    win.AddStretch();
    w.dither =
        win.AddMenuButton(NameOf(DitherNames(), o.dither), Choices(DitherNames(), &OmfExportOptions::dither));
    win.EndRow();
    win.NewRow();
    win.AddStretch();
    win.AddButton(" OK ", [] { Press(true); });
    win.AddButton("Cancel", [] { Press(false); });
    win.EndRow();
    win.Show();
}

bool OmfExportWindowOpen() {
    return W().window && W().window->IsOpen();
}

bool SaveOmfExportWindowPicture(const std::string& path) {
    return OmfExportWindowOpen() && W().window->SavePicture(path);
}

void InstallOmfExportWindow() {
    OmfWindowOpener() = OpenOmfExportWindow;
}

} // namespace mizar::app
