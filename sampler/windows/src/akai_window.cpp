// The "AKAI Convert" window: the drive watch, the four lists (partitions, volumes, programs, the
// selected program's audio files), the convert and pre-listen buttons and the settings kept in
// the preferences block.
#include <chrono>
#include <memory>
#include <string>

#include "app/editor_window.h"
#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "app/platform/progress_scope.h"
#include "audio/files/audio_preview.h"
#include "platform/vendor/aspi/aspi.h"
#include "sampler/convert/akai.h"
#include "sampler/convert/convert.h"
#include "sampler/instrument_folder.h"
#include "sampler/sampler_state.h"
#include "sampler/windows/sampler_windows.h"

namespace mizar::sampler {

namespace {

// A list column runs from 20 to 380, which is 30 rows of 12 pixels. rows() cuts the volume,
// program and audio file lists to kMaxRows; the partition list is not cut.
constexpr int32_t kWidth = 440, kHeight = 502, kRow = 12, kMaxRows = 30;
constexpr int32_t kWatchMs = 3000;
constexpr uint32_t kBackground = gui::Rgb(212, 208, 200), kInk = gui::Rgb(0, 0, 0),
                   kField = gui::Rgb(255, 255, 255), kFrame = gui::Rgb(128, 128, 128);
constexpr const char* kAlertAspi = "[1][AKAI Convert Error.|Please run the KVQ36 installer again.][Cancel]";
constexpr const char* kAlertWholeCd =
    "[1][Please note: converting an entire CD may take a while ...][Cancel|Convert]";
constexpr const char* kAlertAbort = "[1][Abort Conversion?][Continue|Abort]";
// Indexed by the stored setting plus 2: -2 shows " 0 dB", 0 shows " -6 dB (average)" and 2 shows
// "-12 dB". The order must stay in step with the stepping in click().
constexpr const char* kHeadRooms[5] = {" 0 dB", " -3 dB (drums)", " -6 dB (average)",
                                       " -9 dB (polyphonic instruments)", "-12 dB"};

// Columns and buttons are in client pixels; draw() paints them and click() tests them from the
// same rectangles, so a moved rectangle moves both.
constexpr gui::Rect kColumns[4] = {
    {10, 20, 80, 380}, {90, 20, 190, 380}, {200, 20, 300, 380}, {310, 20, 430, 380}};
constexpr const char* kHeaders[4] = {"Partition", "Volume", "Program", "Audio File"};
constexpr const char* kWaiting[4] = {"Waiting", "for", "AKAI", "disk"};
constexpr gui::Rect kConvert[3] = {{15, 388, 75, 404}, {110, 388, 170, 404}, {220, 388, 280, 404}};
constexpr gui::Rect kPrelisten{330, 388, 410, 404};
constexpr gui::Rect kSubFolder{280, 416, 430, 432};
constexpr gui::Rect kHeadRoom{280, 438, 430, 454};
constexpr gui::Rect kMerge{10, 458, 410, 473};
constexpr gui::Rect kStereo{10, 478, 270, 493};
constexpr gui::Rect kWholeCd{280, 478, 420, 494};

// There is one state for one window. `selected` holds a row index per column, -1 for none, and an
// entry has a meaning only together with the entries to its left, which name its parent.
struct AkaiWindowState {
    gui::HWND window = nullptr;
    void* plugin = nullptr;
    bool scsi_ready = false;
    AkaiDisk* disk = nullptr;
    int32_t next_drive = 0;
    // The time from which idle() looks at the drives again; the default value lies in the past, so
    // the next idle call checks at once.
    std::chrono::steady_clock::time_point next_check{};
    int32_t selected[4] = {-1, -1, -1, -1};
    bool playing = false;
    // The sub-folder field while it is being typed into.
    bool editing = false;
    std::string typed;
    AkaiConversion conversion;
};
AkaiWindowState& W() {
    static AkaiWindowState s;
    return s;
}

app::PreferencesBlock& Prefs() {
    return app::Preferences();
}

// The right and bottom edges are outside, so rectangles that share an edge never both take a
// click.
bool inside(const gui::Rect& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void label(gui::HDC dc, int32_t x, int32_t y, const std::string& text, uint32_t colour = kInk) {
    gui::TextStyle style;
    style.colour = colour;
    gui::DrawText(dc, x, y, text, style);
}

void button(gui::HDC dc, const gui::Rect& r, const std::string& text) {
    gui::FillRect(dc, r, kBackground);
    gui::FrameRect(dc, r, kInk);
    const int32_t tw = gui::MeasureText(text, gui::TextStyle{});
    label(dc, r.left + (r.width() - tw) / 2, r.top + 2, text);
}

void check_box(gui::HDC dc, const gui::Rect& r, bool on, const std::string& text) {
    const gui::Rect box{r.left, r.top + 2, r.left + 11, r.top + 13};
    gui::FillRect(dc, box, kField);
    gui::FrameRect(dc, box, kInk);
    if (on) gui::FillRect(dc, {box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, kInk);
    label(dc, r.left + 16, r.top, text);
}

// The selection is looked up afresh on each call, partition() first, then volume() and program()
// through it. No pointer into the disk is kept here, so a disk that closes leaves none behind;
// without a disk all three answer null.
AkaiPartition* partition() {
    AkaiPartition* p = nullptr;
    return W().disk && W().disk->PartitionAt(W().selected[0], &p) ? p : nullptr;
}
AkaiVolume* volume() {
    AkaiVolume* v = nullptr;
    return partition() && partition()->VolumeAt(W().selected[1], &v) ? v : nullptr;
}
AkaiProgram* program() {
    AkaiProgram* p = nullptr;
    return volume() && volume()->ProgramAt(W().selected[2], &p) ? p : nullptr;
}

// The rows of column k.
std::vector<std::string> rows(int k) {
    std::vector<std::string> out;
    AkaiWindowState& w = W();
    if (!w.disk) return out;
    if (k == 0)
        for (const auto& p : w.disk->partitions)
            out.push_back(p->Name());
    if (k == 1 && partition())
        for (const auto& v : partition()->volumes)
            out.push_back(v->Name());
    if (k == 2 && volume())
        for (int32_t i = 0, n = volume()->ProgramCount(); i < n; ++i) {
            AkaiProgram* p = nullptr;
            if (volume()->ProgramAt(i, &p)) out.push_back(p->Name());
        }
    if (k == 3 && program())
        for (int32_t i = 0, n = program()->ZoneCount(); i < n; ++i) {
            std::string name;
            if (program()->ZoneByNumber(i, name)) out.push_back(name);
        }
    // Column 0 is exempt, so a disk with more than 30 partitions still lists them all.
    if (k > 0 && int32_t(out.size()) > kMaxRows) out.resize(kMaxRows);
    return out;
}

// Paints the whole window from the state and the preferences bytes. The rows are read from the
// disk object at each call, so a change only needs redraw(), and without a disk the columns spell
// out the waiting text.
void draw(gui::HDC dc, const gui::Rect& client) {
    AkaiWindowState& w = W();
    gui::FillRect(dc, client, kBackground);
    for (int k = 0; k < 4; ++k) {
        const gui::Rect& c = kColumns[k];
        label(dc, c.left, c.top - 14, kHeaders[k]);
        gui::FillRect(dc, c, kField);
        gui::FrameRect(dc, c, kFrame);
        if (!w.disk) {
            label(dc, c.left + 4, c.top + 4, kWaiting[k]);
            continue;
        }
        const auto r = rows(k);
        for (size_t i = 0; i < r.size(); ++i) {
            const int32_t y = c.top + 2 + kRow * int32_t(i);
            const bool chosen = int32_t(i) == w.selected[k];
            if (chosen) gui::FillRect(dc, {c.left + 1, y, c.right - 1, y + kRow}, kInk);
            label(dc, c.left + 3, y, r[i], chosen ? kField : kInk);
        }
    }
    for (const gui::Rect& r : kConvert)
        button(dc, r, " Convert ");
    button(dc, kPrelisten, w.playing ? "Stop" : "Prelisten");
    label(dc, 13, 416, "Save converted instrument file(s) into sub folder:");
    gui::FillRect(dc, kSubFolder, kField);
    gui::FrameRect(dc, kSubFolder, kFrame);
    label(dc, kSubFolder.left + 3, kSubFolder.top + 1,
          w.editing ? w.typed + "_" : Prefs().Text(kAkaiSubFolder, kAkaiSubFolderLength));
    label(dc, 13, 438, "Default instrument output volume (head room):");
    // The byte is read as signed and clamped, so whatever is stored gives a valid index: 0xFF is
    // -1 and picks entry 1, " -3 dB (drums)"; a stored 7 counts as 2 and picks entry 4.
    button(dc, kHeadRoom, kHeadRooms[ClampInt(int8_t(Prefs().bytes[kAkaiHeadRoom]), -2, 2) + 2]);
    const uint8_t options = Prefs().bytes[kAkaiOptions];
    check_box(dc, kMerge, options & kAkaiMerge,
              "Merge programs (same MIDI cha. and prog. change number) into one KVQ instrument");
    // The stored bit means the opposite of the box: the box is ticked while kAkaiNoStereo is
    // clear, so an options byte of 0 has stereo files on.
    check_box(dc, kStereo, !(options & kAkaiNoStereo), "Create interleaved stereo files whenever possible");
    button(dc, kWholeCd, " Convert entire CD ");
}

// Does nothing once `window` is null, which closed() relies on. The update right after the
// invalidation paints without waiting for the next message, so a change shows before a long
// conversion goes on.
void redraw() {
    if (W().window) {
        gui::InvalidateRect(W().window, nullptr, false);
        gui::UpdateWindow(W().window);
    }
}

void stop_prelisten() {
    if (!W().playing) return;
    audio::files::AudioPreviewStop();
    W().playing = false;
}

// The selection goes with the disk because its row numbers index into that disk's lists.
// AkaiCheckDrives also comes here when opening gave no disk at all.
void close_disk() {
    AkaiDiskClose(W().disk);
    W().disk = nullptr;
    for (int32_t& s : W().selected)
        s = -1;
}

// Prepares drive access once; scsi_release() makes it possible again. When the ASPI check fails,
// scsi_ready stays false: the window still opens, but AkaiCheckDrives returns at once and the
// lists keep waiting.
void scsi_init() {
    AkaiWindowState& w = W();
    if (w.scsi_ready) return;
    if (platform::aspi::IsWindowsNT()) {
        ScsiDriveScan();
    } else {
        if (!AspiCheck(false)) {
            app::ShowAlert(1, kAlertAspi);
            return;
        }
        // ASPI is loaded before the scans, and adapters are scanned before the devices.
        AspiLoad();
        ScsiAdapterScan();
        ScsiDeviceScan();
        AspiSetTimeout(255, 255, 10);
    }
    w.scsi_ready = true;
}

// Frees the lists of both branches of scsi_init(), whichever of them was filled, and clears
// scsi_ready so that the next opening scans again.
void scsi_release() {
    AspiUnload();
    ScsiAdapterListFree();
    ScsiDeviceListFree();
    ScsiDriveListFree();
    W().scsi_ready = false;
}

// The run's read and write errors; true when the user chose to abort.
bool report_errors(bool with_abort) {
    // The disk counts the read errors and the conversion the write errors; they are joined for the
    // report and then all set to 0, so each report covers only what happened since the one before.
    AkaiConversion& c = W().conversion;
    c.read_errors = W().disk ? W().disk->errors : 0;
    const bool stop = AkaiConvertErrors(c, with_abort);
    if (W().disk) W().disk->errors = 0;
    c.read_errors = c.write_errors = c.first_write_error = 0;
    return stop;
}

} // namespace

void AkaiCheckDrives() {
    AkaiWindowState& w = W();
    if (!w.scsi_ready) return;
    // Without a disk the search starts at drive 0. With one, next_drive still names the drive it
    // came from, because the successful return skips the increment, so the first pass probes just
    // that drive.
    if (!w.disk) w.next_drive = 0;
    const bool nt = platform::aspi::IsWindowsNT();
    // Walks the drive numbers until a find fails, which is the end of the list. A drive that is
    // not ready, or whose disk is of no use, only moves the search on to the next number.
    for (;; ++w.next_drive) {
        bool ready = false;
        int32_t handle = -1;
        ScsiDevice* device = nullptr;
        ScsiDrive* drive = nullptr;
        if (nt) {
            if (!ScsiDriveFind(uint8_t(w.next_drive), 5, &drive)) break;
            ready = ScsiDriveProbe(drive);
        } else {
            if (!ScsiDeviceFind(uint8_t(w.next_drive), 5, &device)) break;
            ready = ScsiDeviceProbe(device);
        }
        if (ready && w.disk) return; // the disk stays
        if (!ready) {
            // The disk was taken out: the lists empty at once, then the search goes on behind this
            // drive. If it finds nothing, the next check starts at 0 again because no disk is
            // left.
            if (w.disk) {
                close_disk();
                redraw();
            }
            continue;
        }
        if (nt) {
            if (!ScsiDriveOpen(drive, handle)) continue;
            w.disk = AkaiDiskOpenHandle(2048, handle);
        } else {
            w.disk = AkaiDiskOpenAspi(device->adapter, device->target, device->block_length);
        }
        // A disk is kept only when it has at least one partition; otherwise it is closed and, on
        // the NT path, its drive released before the next one is tried.
        if (w.disk && !w.disk->partitions.empty()) {
            for (int32_t& s : w.selected)
                s = -1;
            redraw();
            w.conversion.Clear();
            // Reading errors met while the disk was opened are reported here and cleared, so that
            // they do not count towards the first conversion.
            report_errors(false);
            return;
        }
        close_disk();
        if (drive) ScsiDriveRelease(drive);
    }
}

namespace {

void convert_program(AkaiVolume* v, AkaiProgram* p, bool alert, int32_t& converted) {
    if (AkaiProgramConvert(W().conversion, v, p, alert) == 1) ++converted;
}

// The instruments are saved; the first goes to the plug-in that opened the window, kept in the
// list of instruments in memory.
void finish(const std::string& sub2) {
    // c.first is emptied before the instrument is handed on, so the conversion no longer refers to
    // what the instrument list now holds. The plug-in passed along is null when the window was
    // opened without one.
    AkaiConversion& c = W().conversion;
    AkaiInstrumentsFinish(c, "", sub2);
    if (SamplerInstrument* first = c.first) {
        c.first = nullptr;
        SamplerInstrumentListAdd(first);
        if (Sampler().plugin_take_instrument) Sampler().plugin_take_instrument(W().plugin, first);
    }
}

// The volumes of the selection in order: false when the user stopped the run.
bool convert_volume(AkaiVolume* v, bool alert_single, int32_t& converted) {
    // Without merging each program is cleared, converted and finished by itself; with merging they
    // gather in one conversion that is finished at the last index. Three programs thus give three
    // finish() calls or one.
    const bool merge = Prefs().bytes[kAkaiOptions] & kAkaiMerge;
    W().conversion.Clear();
    const int32_t n = v->ProgramCount();
    for (int32_t i = 0; i < n; ++i) {
        AkaiProgram* p = nullptr;
        if (!v->ProgramAt(i, &p)) continue;
        if (!merge) W().conversion.Clear();
        // Alerts for a single program are wanted only when it is the whole job: the caller allows
        // them and the volume holds exactly one program.
        convert_program(v, p, alert_single && n == 1, converted);
        if (!merge || i == n - 1) finish(v->Name());
        // Errors are reported first; the question about aborting comes only if the user did not
        // already stop there and an interruption is pending. Answer 2 is the "Abort" button.
        const bool stop =
            report_errors(true) || (Sampler().user_interrupted && Sampler().user_interrupted() &&
                                    app::ShowAlert(1, kAlertAbort) == 2);
        if (stop) return false;
    }
    return true;
}

// `column` says what is converted: 0 the selected partition, or all of them with whole_cd, 1 the
// selected volume, 2 the selected program. Without a disk or the needed selection nothing is
// converted.
void run(int column, bool whole_cd) {
    AkaiWindowState& w = W();
    if (!w.disk) return;
    stop_prelisten();
    // The counts start at 0 and the plug-in is set before any conversion, since both
    // convert_program() and finish() work on this one conversion object.
    w.conversion.read_errors = w.conversion.write_errors = w.conversion.first_write_error = 0;
    w.conversion.plugin = w.plugin;
    app::ProgressScope progress(true);
    int32_t converted = 0;
    if (column == 2) {
        if (!program()) return;
        w.conversion.Clear();
        convert_program(volume(), program(), true, converted);
        finish("");
        report_errors(false);
    } else if (column == 1) {
        if (!volume()) return;
        convert_volume(volume(), true, converted);
    } else {
        // Asked only when there is more than one partition; any answer but 2, the "Convert"
        // button, leaves without converting.
        if (whole_cd && w.disk->partitions.size() > 1 && app::ShowAlert(1, kAlertWholeCd) != 2) return;
        std::vector<AkaiPartition*> parts;
        if (whole_cd) {
            for (auto& p : w.disk->partitions)
                parts.push_back(p.get());
        } else if (partition()) {
            parts.push_back(partition());
        }
        // A stop inside any volume ends both loops, so the remaining partitions are left alone as
        // well. Single-program alerts are allowed only in a partition with one volume.
        for (AkaiPartition* p : parts) {
            bool go = true;
            for (auto& v : p->volumes)
                if (!(go = convert_volume(v.get(), p->volumes.size() == 1, converted))) break;
            if (!go) break;
        }
    }
    // Also reached after an abort, so the programs converted up to then are still announced; a run
    // that converted nothing announces nothing.
    if (converted > 0) AkaiConversionDone();
}

// The same button starts and stops. To play, the selected sample is first written out as an audio
// file and that file is given to the preview, so a failed write means no sound.
void prelisten() {
    AkaiWindowState& w = W();
    if (w.playing) {
        stop_prelisten();
        return;
    }
    std::string name;
    AkaiSample* s = nullptr;
    if (!program() || !volume() || !program()->ZoneByNumber(w.selected[3], name) ||
        !volume()->FindSample(name, &s))
        return;
    app::FileSpec file;
    if (!AkaiSampleWrite(w.conversion, volume(), s, nullptr, file)) return;
    audio::files::AudioPreviewSetActive(true);
    // Takes the player's answer, so a preview that did not start leaves the button at "Prelisten".
    w.playing = audio::files::AudioPreviewPlayFile(file);
}

// The settings are kept in the preferences file: each change marks it to be written.
void changed() {
    app::MarkPreferencesChanged();
}

// Ends typing into the sub-folder field: the text kept, or dropped.
void end_editing(bool keep) {
    AkaiWindowState& w = W();
    // Does nothing when nobody is typing, so click() and closed() call it without asking. Text
    // equal to the stored one is not written and does not mark the preferences as changed.
    if (!w.editing) return;
    w.editing = false;
    if (keep && w.typed != Prefs().Text(kAkaiSubFolder, kAkaiSubFolderLength)) {
        Prefs().SetText(kAkaiSubFolder, kAkaiSubFolderLength, w.typed);
        changed();
    }
    redraw();
}

// Return keeps the text, Escape drops it, Backspace takes the last character off; the field
// holds printable ASCII up to its length.
void character(uint32_t c) {
    AkaiWindowState& w = W();
    if (!w.editing) return;
    if (c == '\r' || c == '\n') {
        end_editing(true);
        return;
    }
    if (c == 27) {
        end_editing(false);
        return;
    }
    if (c == 8 || c == 127) {
        if (!w.typed.empty()) w.typed.pop_back();
    } else if (c >= 32 && c < 127 && w.typed.size() + 1 < kAkaiSubFolderLength) {
        w.typed += char(c);
    } else {
        return;
    }
    redraw();
}

// A press in the sub-folder field starts typing, and a press anywhere else first ends it and keeps
// the text, so a conversion started by the same click already uses the new folder.
void click(int32_t x, int32_t y) {
    AkaiWindowState& w = W();
    if (inside(kSubFolder, x, y)) {
        if (!w.editing) {
            w.editing = true;
            w.typed = Prefs().Text(kAkaiSubFolder, kAkaiSubFolderLength);
            redraw();
        }
        return;
    }
    end_editing(true);
    for (int k = 0; k < 4; ++k) {
        const gui::Rect& c = kColumns[k];
        if (!inside(c, x, y)) continue;
        // The rows begin 2 pixels below the column's top, as in draw(). With the top at 20, y = 46
        // gives (46 - 22) / 12 = 2, the third row; the 2 pixels above the first row divide to 0
        // and count as that row.
        const int32_t row = (y - c.top - 2) / kRow;
        // A press below the last row or on the chosen row changes nothing, so a running pre-listen
        // goes on.
        if (row < 0 || row >= int32_t(rows(k).size()) || row == w.selected[k]) return;
        w.selected[k] = row;
        // The columns to the right listed the contents of the old row, so their selection goes: a
        // new volume clears program and audio file.
        for (int j = k + 1; j < 4; ++j)
            w.selected[j] = -1;
        stop_prelisten();
        redraw();
        return;
    }
    for (int k = 0; k < 3; ++k)
        if (inside(kConvert[k], x, y)) {
            run(k == 0 ? 0 : k == 1 ? 1 : 2, false);
            redraw();
            return;
        }
    uint8_t& options = Prefs().bytes[kAkaiOptions];
    if (inside(kPrelisten, x, y)) {
        prelisten();
    } else if (inside(kHeadRoom, x, y)) {
        // Refers to the stored byte itself, so the new value lands directly in the preferences. It
        // steps -2, -1, 0, 1, 2 and back to -2; a stored value outside that range is clamped
        // before the step.
        auto& v = reinterpret_cast<int8_t&>(Prefs().bytes[kAkaiHeadRoom]);
        v = int8_t(ClampInt(v, -2, 2) == 2 ? -2 : ClampInt(v, -2, 2) + 1);
        changed();
    } else if (inside(kMerge, x, y)) {
        options ^= kAkaiMerge;
        changed();
    } else if (inside(kStereo, x, y)) {
        options ^= kAkaiNoStereo;
        changed();
    } else if (inside(kWholeCd, x, y)) {
        run(0, true);
    } else {
        return;
    }
    redraw();
}

// Notices a preview that ended by itself, so that the button returns to "Prelisten", and on every
// call past next_check looks at the drives, which spaces the checks by at least kWatchMs.
void idle() {
    AkaiWindowState& w = W();
    if (w.playing && !audio::files::AudioPreviewPlaying()) {
        w.playing = false;
        redraw();
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < w.next_check) return;
    w.next_check = now + std::chrono::milliseconds(kWatchMs);
    AkaiCheckDrives();
}

// The order matters: the player stops before the disk closes, and the disk closes before the SCSI
// lists it was opened through are freed.
void closed() {
    AkaiWindowState& w = W();
    stop_prelisten();
    audio::files::AudioPreviewSetActive(false);
    close_disk();
    scsi_release();
    w.plugin = nullptr;
    w.window = nullptr;
    end_editing(true); // the window gone: kept without a redraw
}

} // namespace

// There is only one window: a second call hands it to the new plug-in and repaints it. Otherwise
// drive access is prepared before the window opens, so that the first check right after it can
// already fill the lists.
bool AkaiConvertWindow(void* plugin) {
    AkaiWindowState& w = W();
    w.plugin = plugin;
    if (w.window && gui::IsWindow(w.window)) {
        redraw();
        return true;
    }
    scsi_init();
    app::EditorWindowContent content;
    content.draw = draw;
    content.click = click;
    content.character = character;
    content.idle = idle;
    content.closed = closed;
    w.window = app::OpenEditorWindow("AKAI Convert", std::move(content), 80, 60, kWidth, kHeight, 0);
    w.next_check = {};
    if (w.window) AkaiCheckDrives();
    return w.window != nullptr;
}

void* AkaiConvertWindowHandle() {
    return W().window;
}

// Points at the live array of four entries, so the caller sees later clicks without asking again.
const int32_t* AkaiConvertSelection() {
    return W().selected;
}

bool AkaiConvertPrelistening() {
    return W().playing;
}

} // namespace mizar::sampler
