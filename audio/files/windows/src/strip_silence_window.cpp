// The Strip Silence window over a built dialog: an owner-drawn picture of the region's overview,
// the parameter fields under it and the OK and Cancel buttons. Every change finds the parts again.
#include "audio/files/windows/strip_silence_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/handles.h"
#include "app/window_management.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_services.h"
#include "audio/files/region_events.h"
#include "audio/files/windows/region_undo.h"
#include "platform/core/byteorder.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/draw_surface.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "viewengine/built_dialog.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/undo.h"

namespace mizar::audio::files {

namespace {

using platform::le32;

constexpr int32_t kPictureX = 31, kPictureY = 10, kScaleStep = 20;
constexpr int32_t kDisplayHeight = 168, kMinWidth = kStripSilenceMinWidth;

// State of the one Strip Silence window. The file is held by id and the region by index, and OK
// looks them up again; start, length, rate and the overview bytes are copies taken at opening. The
// closing notice empties both vectors, so whatever is needed afterwards must be copied first.
struct StripWindow {
    view::BuiltDialog* dialog = nullptr;
    uint16_t picture = 0, threshold = 0, min_silence = 0, pre = 0, post = 0, zero = 0, count = 0, ok = 0,
             cancel = 0;
    int32_t id = -1, region = -1, start = 0, length = 0, width = 0, rate = 0;
    bool from_arrange = false;
    std::vector<uint8_t> overview;
    std::vector<FoundRegion> found;
};
StripWindow& W() {
    static StripWindow w;
    return w;
}

int32_t I32(const uint8_t* p) {
    return int32_t(le32(p));
}

// The times are shown in seconds with four decimals: the unit is 0.1 ms.
std::string seconds_text(int32_t tenths_ms) {
    char t[24];
    std::snprintf(t, sizeof t, "%.4f", double(tenths_ms) / 10000.0);
    return t;
}
// Reads seconds back into 0.1 ms units. Adding 0.5 rounds to the nearest unit, so "0.25" gives
// 2500.5 and is cut to 2500. The clamp turns negative input into 0 and stops at 600000, which is
// 60 seconds.
int32_t tenths_of(const std::string& text) {
    return int32_t(std::clamp(std::atof(text.c_str()) * 10000.0 + 0.5, 0.0, 600000.0));
}

// Runs the search over the copied overview with the present settings, then updates the count text
// and asks for a repaint. The result is stored even when there is no window to show it in.
void find_again() {
    StripWindow& w = W();
    w.found = StripSilenceFind(w.start, w.length, w.overview.data(), int32_t(w.overview.size()),
                               StripSilenceSettings(), w.rate);
    if (w.dialog && w.dialog->Window()) {
        gui::SetDlgItemText(w.dialog->Window(), w.count, std::to_string(w.found.size()) + " Regions");
        // The background need not be erased, because draw_display copies a fully painted surface
        // over the whole control.
        if (gui::HWND item = gui::GetDlgItem(w.dialog->Window(), w.picture))
            gui::InvalidateRect(item, nullptr, false);
    }
}

// Paints the scale and picture into an off-screen surface and copies it over in one go. With a
// draw request it uses that request's rectangle and device; without one it fetches the control's
// own device and releases it afterwards.
void draw_display(const gui::DRAWITEMSTRUCT* request) {
    StripWindow& w = W();
    gui::HWND item =
        w.dialog && w.dialog->Window() ? gui::GetDlgItem(w.dialog->Window(), w.picture) : nullptr;
    if (!item) return;
    const gui::Rect client = request ? request->rcItem : gui::GetClientRect(item);
    if (client.width() <= 0 || client.height() <= 0) return;
    gui::DrawSurface surface(client.width(), client.height());
    view::SurfaceDevice device(surface);
    // The app drawing calls go to one global device. It is pointed at the surface for the duration
    // and must be put back before returning, as the surface is local to this function.
    app::GdiDevice* previous = app::Gdi().device;
    app::SetGdiDevice(&device);
    app::SetForeColorRef(0x02000000);
    app::SetBackColorRef(0x02FFFFFF);
    app::EraseBox(0, 0, client.width(), client.height());
    app::SetFontSize(0);
    // The scale: 100 at the top to -100 at the bottom.
    for (int32_t v = 100; v >= -100; v -= kScaleStep) {
        // Spreads the 200 scale steps over the picture's rows; the 5 taken off lifts each label to
        // centre it on its row. The top label, 100, lands at 10 + 0 - 5 = 5.
        const int32_t y = kPictureY + (100 - v) * (kStripSilenceRows - 1) / 200 - 5;
        app::DrawStringTransparent(1, y, v >= 0 ? std::to_string(v) + "-" : "-" + std::to_string(-v));
    }
    const OverviewPicture p = StripSilencePicture(w.overview.data(), int32_t(w.overview.size()), w.start,
                                                  w.length, w.width, w.found);
    if (p.bits.empty()) {
        app::DrawStringTransparent(kPictureX, kPictureY, "Out of memory");
    } else {
        // The width is limited to the bits a row really holds. The two rows beyond
        // kStripSilenceRows are drawn too, because the lower edge of a part framed one row down
        // falls in the first of them.
        app::DrawMonoBits(kPictureX, kPictureY, std::min(p.columns, p.row_bytes * 8), kStripSilenceRows + 2,
                          p.row_bytes, p.bits.data(), app::kRopCopy);
        // The box lies one pixel outside the picture on each side, hence 2 more than its columns
        // and 2 more than its kStripSilenceRows + 2 rows.
        app::FrameBox(kPictureX - 1, kPictureY - 1, p.columns + 2, kStripSilenceRows + 4);
    }
    app::SetGdiDevice(previous);
    if (request && request->hDC) {
        surface.CopyTo(request->hDC, client.left, client.top,
                       gui::Rect{0, 0, client.width(), client.height()});
    } else if (gui::HDC dc = gui::GetDC(item)) {
        surface.CopyTo(dc, 0, 0, gui::Rect{0, 0, client.width(), client.height()});
        gui::ReleaseDC(item, dc);
    }
}

// Connects the controls with the shared StripSilenceSettings. Edits go through
// StripSilenceSetParams, which also searches again, so the count and picture follow each change.
intptr_t value(void*, int op, view::ValueAccessor& v) {
    StripWindow& w = W();
    StripSilenceParams& p = StripSilenceSettings();
    switch (op) {
    case view::kDialogValueItems:
        return v.id == w.threshold ? 3 : (v.id == w.min_silence || v.id == w.pre || v.id == w.post) ? 10 : 0;
    case view::kDialogValueGet:
        if (v.id == w.threshold) v.text = std::to_string(p.threshold);
        if (v.id == w.min_silence) v.text = seconds_text(p.min_silence);
        if (v.id == w.pre) v.text = seconds_text(p.pre_attack);
        if (v.id == w.post) v.text = seconds_text(p.post_release);
        if (v.id == w.zero) return p.zero_crossings ? 1 : 0;
        return 0;
    case view::kDialogValueChanged: {
        // The edit is made on a copy and compared with the settings. A notice that changes
        // nothing, such as a field receiving its own text, therefore starts no new search.
        StripSilenceParams next = p;
        if (v.id == w.threshold) next.threshold = std::clamp(std::atoi(v.text.c_str()), 1, 100);
        if (v.id == w.min_silence) next.min_silence = tenths_of(v.text);
        if (v.id == w.pre) next.pre_attack = tenths_of(v.text);
        if (v.id == w.post) next.post_release = tenths_of(v.text);
        if (v.id == w.zero) next.zero_crossings = v.data != 0;
        if (next.threshold != p.threshold || next.min_silence != p.min_silence ||
            next.pre_attack != p.pre_attack || next.post_release != p.post_release ||
            next.zero_crossings != p.zero_crossings)
            StripSilenceSetParams(next);
        return 0;
    }
    case view::kDialogValueRefresh:
        // For the owner-drawn picture, v.data carries the address of the draw request.
        if (v.id == w.picture) draw_display(reinterpret_cast<const gui::DRAWITEMSTRUCT*>(v.data));
        return 0;
    case view::kDialogValuePressed:
        if (v.id == w.ok)
            StripSilenceOk();
        else if (v.id == w.cancel)
            StripSilenceClose();
        return 0;
    case view::kDialogValueClosing:
        // Drops the pointer and the copied data together. Code that closes the window cannot read
        // w.found or w.overview afterwards.
        w.dialog = nullptr;
        w.found.clear();
        w.overview.clear();
        return 0;
    default:
        return 0;
    }
}

// Cuts the name at its last dot and adds the region's name only if it differs: "Drums.wav" with
// region "Drums" gives "Strip Silence for Drums", with region "Fill" it gives "Strip Silence for
// Drums:Fill".
std::string title_of(const uint8_t* e, const uint8_t* r) {
    std::string name = AudioEntryName(e);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    std::string title = "Strip Silence for " + name;
    if (AudioRegionName(r) != name) title += ":" + AudioRegionName(r);
    return title;
}

// Returns a copy, so the window does not depend on the overview handle while it is open. The
// result is empty if the entry has no overview, and the entry's own bytes are used if there is no
// partner or combining yields nothing.
std::vector<uint8_t> overview_bytes(uint8_t* e) {
    app::Handle h = OverviewOfEntry(e);
    if (!h) return {};
    const uint8_t* d = app::HandleData(h);
    std::vector<uint8_t> own(d, d + app::HandleGetSize(h));
    // A split half is judged on both sides together.
    const int32_t partner = int32_t(le32(e + afe::kPartner)) - 4;
    uint8_t* p = partner >= 0 ? AudioFileById(partner) : nullptr;
    app::Handle ph = p && p != e ? OverviewOfEntry(p) : nullptr;
    if (!ph) return own;
    std::vector<uint8_t> both = StripSilenceCombinedOverview(
        own.data(), int32_t(own.size()), app::HandleData(ph), int32_t(app::HandleGetSize(ph)));
    return both.empty() ? own : both;
}

} // namespace

// Renders the region's overview, then dims everything outside the found parts and frames each
// part. It works from left to right and expects the parts in order of their start. An empty
// picture is returned if rendering fails.
OverviewPicture StripSilencePicture(const uint8_t* ov, int32_t bytes, int32_t start, int32_t length,
                                    int32_t width, const std::vector<FoundRegion>& found) {
    OverviewPicture p;
    if (OverviewRenderPicture(&p, width, kStripSilenceRows, width, 0, false, ov, bytes, start, length) <= 0)
        return OverviewPicture{};
    p.columns = std::min(p.columns, width);
    // Frames per column over the region's overview bytes, from its start rounded down to a pair.
    const int64_t region_bytes = 2 * ((int64_t(length) + 128) >> 8);
    const int64_t q = std::max<int64_t>(region_bytes * 128 / std::max(width, 1), 1);
    // Rounds down to a multiple of 256 frames, where a byte pair begins: start 1000 gives 768.
    const int64_t origin = int64_t(start) & ~int64_t(255);
    const int32_t shading = AudioWindowSongByte(awin::kShading) & 3;
    auto column = [&](int64_t frame) { return int32_t((frame - origin) / q); };
    int32_t previous_end = 0, previous_row = 0;
    int64_t previous_end_frame = -1;
    for (const FoundRegion& f : found) {
        const int32_t c0 = column(f.start), c1 = column(int64_t(f.start) + f.length);
        // Dims the gap before this part. It has to come before the lines are drawn, because the
        // gap includes column c0 - 1, where the left edge goes.
        BitmapDimRange(previous_end, c0 - previous_end, kStripSilenceRows, shading, &p);
        // A part that starts inside the one before is framed a row lower, so both frames show.
        const int32_t row = f.start < previous_end_frame ? 1 - previous_row : 0;
        BitmapVLine(c0 - 1, kStripSilenceRows, 0, &p);
        BitmapVLine(c1, kStripSilenceRows, 0, &p);
        // The run covers both edges: with c0 = 10 and c1 = 20 it starts at 9 and is 12 long,
        // ending at column 20.
        BitmapHRun(std::max(c0 - 1, 0), row, c1 - c0 + 2, &p);
        BitmapHRun(std::max(c0 - 1, 0), kStripSilenceRows - 1 + row, c1 - c0 + 2, &p);
        // The next gap starts after the right edge. The max keeps a part that ends inside an
        // earlier one from moving this back and dimming columns already shown as kept.
        previous_end = std::max(previous_end, c1 + 1);
        previous_end_frame = int64_t(f.start) + f.length;
        previous_row = row;
    }
    // Dims what follows the last part; with no parts at all this dims the whole picture.
    BitmapDimRange(previous_end, p.columns - previous_end, kStripSilenceRows, shading, &p);
    return p;
}

// Checks the file and region first, so a refused call leaves an open window as it was. Then it
// copies the region's data, builds the dialog and shows it. The region must belong to an online
// entry that has an overview.
bool StripSilenceOpen(int32_t id, int32_t region, bool from_arrange) {
    uint8_t* e = AudioFileById(id);
    if (!e || !e[afe::kOnline] || region < 0 || region >= AudioEntryRegionCount(e) || !OverviewOfEntry(e))
        return false;
    // Must come before the fields are filled: the old window's closing notice clears the overview
    // and found vectors in the same shared state.
    StripSilenceClose();
    StripWindow& w = W();
    const uint8_t* r = RegionAt(e, region);
    w.id = id, w.region = region, w.from_arrange = from_arrange;
    w.start = I32(r + arg::kStart), w.length = I32(r + arg::kLength), w.rate = I32(e + afe::kRate);
    w.overview = overview_bytes(e);
    if (w.length <= 0 || w.overview.size() <= size_t(kOverviewHeaderBytes)) {
        app::ShowAlert(1, kAlertOutOfMemory);
        return false;
    }
    // One column for 256 frames, up to a window width of 1910. A length of 512000 asks for 2042
    // and is cut to 1910, leaving a picture of 1869 columns. The 41 is the 31 pixels of scale on
    // the left plus 10 on the right.
    const int32_t width = std::max(kMinWidth, std::min(w.length / 256 + 42, 1910));
    w.width = std::min(w.length / 256 + 1, width - 41);
    auto* d = new view::BuiltDialog(title_of(e, r), width, kStripSilenceHeight);
    w.picture = d->AddOwnerDrawButton({0, 0, width, kDisplayHeight});
    const char* labels[] = {
        "Threshold:", "Min. time to accept as Silence:", "Pre Attack-Time:", "Post Release-Time:"};
    // The font is chosen before measuring, since TextWidth depends on it. The widest label then
    // sets where the fields start, with 150 as the least.
    app::SetFontSize(1);
    int32_t label_width = 0;
    for (const char* l : labels)
        label_width = std::max(label_width, app::TextWidth(l));
    label_width = std::max(label_width, 150);
    uint16_t* fields[] = {&w.threshold, &w.min_silence, &w.pre, &w.post};
    for (int i = 0; i < 4; ++i) {
        const int32_t y = 170 + 20 * i;
        d->AddStatic({8, y + 2, label_width, 14}, gui::SS_LEFT, labels[i]);
        // The threshold field is narrower but starts further right, so all four end at label_width
        // + 89, just before the unit text.
        const int32_t x = i == 0 ? label_width + 45 : label_width + 12;
        *fields[i] = d->AddEdit({x, y, i == 0 ? 44 : 77, 18});
        d->AddStatic({label_width + 92, y + 2, 30, 14}, gui::SS_LEFT, i == 0 ? "%" : "sec");
    }
    w.count = d->AddStatic({width - 190, 170, 120, 14}, gui::SS_LEFT, "0 Regions");
    w.zero = d->AddCheckBox({width - 190, 190, 180, 16}, " Search Zero Crossings");
    w.cancel = d->AddButton({width - 190, 220, 100, 16}, gui::BS_PUSHBUTTON, "Cancel");
    w.ok = d->AddButton({width - 80, 220, 60, 16}, gui::BS_DEFPUSHBUTTON, "OK");
    d->SetValueCallback(value);
    w.dialog = d;
    // Searched before Show so that the first paint already has the parts. The find_again after
    // Show is what writes the count, as that needs the window to exist.
    w.found = StripSilenceFind(w.start, w.length, w.overview.data(), int32_t(w.overview.size()),
                               StripSilenceSettings(), w.rate);
    if (!d->Show(nullptr)) {
        w.dialog = nullptr;
        delete d;
        app::ShowAlert(1, kAlertOutOfMemory);
        return false;
    }
    find_again();
    return true;
}

// Takes the first selected region in the audio window. Passing false for from_arrange makes OK ask
// before it replaces a region in use.
int32_t StripSilenceAudioCommand() {
    int32_t id = -1;
    const int32_t region = AudioFirstSelectedRegion(&id);
    if (region < 0) {
        app::ShowAlert(1, kAlertNoRegionSelected);
        return 0;
    }
    return StripSilenceOpen(id, region, false) ? 1 : 0;
}

// Finds the selected region event in the folder's sequence and opens the window for the region it
// names.
int32_t StripSilenceArrangeCommand(int32_t folder, int32_t argument) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr list = s ? song::FirstEventOfSequence(folder) : 0;
    const song::Addr ev = list ? song::FindSelectedEventByStatus(list, song::ev::kStatusRegionLaunch) : 0;
    // The whole event record must lie inside the song arena before its file id and region are
    // read.
    const bool whole = ev && s->contains(ev) && ev + rev::kSize <= s->end();
    // With either of these bits set the call is only a query and opens nothing: 0x100 reports
    // whether a usable event is selected, and 0x200 alone gives 0.
    if (argument & 0x300) return (argument & 0x100) && whole ? 1 : 0;
    if (!whole) return 0;
    const uint8_t* p = s->ptr(ev);
    return StripSilenceOpen(int16_t(platform::le16(p + rev::kFileId)),
                            int16_t(platform::le16(p + rev::kRegion)), true)
               ? 1
               : 0;
}

// Settles whether events are replaced, snaps the parts if asked, takes the undo step, closes the
// window and applies the result. Returns what StripSilenceApply returns, or 0 if it stopped
// earlier.
int32_t StripSilenceOk() {
    StripWindow& w = W();
    if (!w.dialog) return 0;
    const uint8_t* r = AudioRegionById(w.id, w.region);
    bool replace = false;
    // Replacing matters only if the region is in use or events refer to it. A window opened from
    // the arrange replaces without asking; otherwise answer 2 in the alert chooses it.
    if (r && (int16_t(platform::le16(r + arg::kUseCount)) > 0 || AudioRegionEventCount(w.id, w.region) > 0))
        replace = w.from_arrange || app::ShowAlert(2, kAlertReplaceRegion) == 2;
    // Copied because closing the window empties w.found, while StripSilenceApply runs after the
    // close.
    std::vector<FoundRegion> found = w.found;
    const int32_t id = w.id, region = w.region;
    if (StripSilenceSettings().zero_crossings)
        for (FoundRegion& f : found) {
            // The snap works on 64-bit values, so the part is copied out and written back only
            // when the call reports more than 0. Otherwise the part keeps the bounds the search
            // gave it.
            int64_t start = f.start, length = f.length, anchor = f.anchor;
            if (SpanSnapToZeroCrossings(AudioFileById(id), &start, &length, &anchor, 3) > 0)
                f = {int32_t(start), int32_t(length), int32_t(anchor)};
        }
    if (!found.empty()) {
        // The undo step is taken before anything changes. If it does not succeed the function
        // returns with the window still open and the regions untouched. The two calls report this
        // differently: 1 from MakeUndoStep, a negative number from AudioRegionUndoStep.
        view::SetPendingUndoText("Strip");
        // Replacing events takes the arrange into the step too: the regions put back alone would
        // leave events naming parts that are gone.
        const int32_t root = int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kRootFolder));
        if (replace ? view::MakeUndoStep(view::kUndoAudioSequence, root) == 1
                    : AudioRegionUndoStep(nullptr) < 0)
            return 0;
    }
    StripSilenceClose();
    const int32_t added = StripSilenceApply(id, region, found, replace);
    if (added > 0) app::MarkCurrentSongChanged();
    return added;
}

// May be called with no window open; StripSilenceOpen relies on that.
void StripSilenceClose() {
    StripWindow& w = W();
    if (w.dialog) w.dialog->Close();
    w.dialog = nullptr;
}

bool StripSilenceWindowOpen() {
    return W().dialog != nullptr;
}

gui::HWND StripSilenceWindow() {
    return W().dialog ? W().dialog->Window() : nullptr;
}

// The reference is to the live list: each new search replaces its contents and closing the window
// empties it, so a caller that needs the parts longer must copy them.
const std::vector<FoundRegion>& StripSilenceFound() {
    return W().found;
}

// Stores the values as given; the limits for typed input are applied in value() before this call.
// The settings are kept outside the window, so the next opening starts from them.
void StripSilenceSetParams(const StripSilenceParams& params) {
    StripSilenceSettings() = params;
    find_again();
}

} // namespace mizar::audio::files
