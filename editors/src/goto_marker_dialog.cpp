/*
 * Runs a small dialog that takes a marker number and moves the song to that marker. Opening it
 * needs a song with at least one marker. Each edit of the field parses the text into one shared
 * number and switches the OK button by whether that marker exists. OK checks the number again
 * before it jumps and closes.
 */
#include "editors/goto_marker_dialog.h"

#include <cstdlib>
#include <memory>

#include "platform/gui/plain_window.h"
#include "song/markers.h"
#include "song/model_state.h"

namespace mizar::editors {

namespace {

struct GotoMarkerDialog {
    std::unique_ptr<gui::PlainWindow> window;
    int field = -1, ok = -1;
    int number = 0; // typed, from 1; 0 none
};

GotoMarkerDialog& D() {
    static GotoMarkerDialog d;
    return d;
}

bool exists(int number) {
    // The 0x100 bit makes the call a question, and OK makes the jump with the bare zero-based
    // number: a typed 5 goes out as 0x104 here and as 4 there.
    return number >= 1 && number <= 256 && song::GotoMarkerNumber(0x100 | (number - 1));
}

} // namespace

bool OpenGotoMarkerDialog() {
    if (!song::CurrentSong() || song::MarkerCount() == 0) return false;
    GotoMarkerDialog& d = D();
    if (!d.window || !d.window->IsOpen()) {
        d.window = std::make_unique<gui::PlainWindow>("Goto Marker", 220, 90);
        gui::PlainWindow& w = *d.window;
        w.NewRow();
        w.AddLabel("Marker #");
        d.field = w.AddLineEdit([](const std::string& text) { GotoMarkerDialogSetText(text); });
        w.EndRow();
        w.NewRow();
        w.AddStretch();
        w.AddButton("Cancel", [] { CloseGotoMarkerDialog(); });
        d.ok = w.AddButton("OK", [] { GotoMarkerDialogOk(); });
        w.EndRow();
    }
    d.number = 1;
    d.window->SetText(d.field, "1");
    d.window->SetEnabled(d.ok, true);
    d.window->Show();
    return true;
}

bool GotoMarkerDialogSetText(const std::string& text) {
    GotoMarkerDialog& d = D();
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // Text without leading digits leaves `end` at the start and gives 0, which `exists` refuses;
    // "12abc" still counts as 12.
    d.number = end != text.c_str() && n >= 1 && n <= 256 ? int(n) : 0;
    const bool found = exists(d.number);
    if (d.window && d.window->IsOpen()) d.window->SetEnabled(d.ok, found);
    return found;
}

bool GotoMarkerDialogOk() {
    GotoMarkerDialog& d = D();
    if (!exists(d.number)) return false;
    song::GotoMarkerNumber(d.number - 1);
    CloseGotoMarkerDialog();
    return true;
}

bool SaveGotoMarkerDialogPicture(const std::string& path) {
    return D().window && D().window->IsOpen() && D().window->SavePicture(path);
}

void CloseGotoMarkerDialog() {
    if (D().window && D().window->IsOpen()) D().window->Close();
}

} // namespace mizar::editors
