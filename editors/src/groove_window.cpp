/*
 * Lists the groove files of a folder with the grooves inside them, and imports a chosen groove, or
 * a whole file, into the song's groove folder at the song position. One number per row carries
 * both the file and the groove from the list to the import and audition functions. Both read the
 * file through a one-file cache and make an undo step before they touch the song. An audition is a
 * temporary import: its begin remembers position and transport, and its end undoes the import and
 * puts them back.
 */
#include "editors/groove_window.h"

#include <fstream>
#include <memory>

#include "app/platform/alert.h"
#include "midiengine/transport.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/song_position.h"
#include "viewengine/undo.h"

namespace mizar::editors {

namespace {

namespace mf = midifunctions;

constexpr const char* kAlertNoFolder =
    "[3][Please create a folder named 'GROOVES' on your hard drive, put groove "
    "files in it and restart ^P.][OK]";
constexpr const char* kAlertUnknown = "[1][Unknown File Format!][Cancel]";

struct GrooveWindow {
    std::unique_ptr<gui::PlainWindow> window;
    int list = -1;
    std::vector<mf::GrooveFileEntry> files;
    // An index into `files`, or -1 when `grooves` holds nothing usable; it has to be reset
    // whenever `files` is replaced.
    int loaded = -1; // the file whose grooves are in `grooves`
    std::array<mf::Groove, mf::kGroovesPerFile> grooves;
    bool auditioning = false, was_playing = false;
    int current = -1;          // the list's current row
    int32_t audition_from = 0; // the song position before the audition
    int32_t audition_sequence = -1;
};
GrooveWindow& G() {
    static GrooveWindow w;
    return w;
}

bool read_groove_file(const std::string& path, std::array<mf::Groove, mf::kGroovesPerFile>& out) {
    // A buffer a little larger than a groove file: what reads more or less is no groove file.
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(1122);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // The vector keeps its full size after a short read, so the parser needs the count of bytes
    // that really arrived.
    const size_t got = size_t(in.gcount());
    return mf::ParseGrooveFile(reinterpret_cast<const uint8_t*>(bytes.data()), got, out);
}

bool load(int file) {
    GrooveWindow& w = G();
    if (file < 0 || file >= int(w.files.size())) return false;
    if (w.loaded == file) return true;
    if (!read_groove_file(w.files[size_t(file)].path, w.grooves)) {
        // The failed parse was handed the cache itself, so the file loaded before can no longer be
        // relied on and must be read again.
        w.loaded = -1;
        app::ShowAlert(1, kAlertUnknown);
        return false;
    }
    w.loaded = file;
    return true;
}

int32_t song_position() {
    return int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongPosition));
}

} // namespace

std::string GrooveStepStrip(const mf::Groove& groove) {
    // Eight cells stand for a beat of 960 units, so a cell is 120 wide. With 4 beats the strip has
    // 32 cells, a step at 960 marks cell 8, and one at 3840 falls past the end and is dropped.
    const int cells = std::max(1, groove.beats * 8);
    std::string strip(size_t(cells), '.');
    for (int32_t step : groove.steps) {
        const int at = step / (960 / 8);
        if (at >= 0 && at < cells) strip[size_t(at)] = '|';
    }
    return strip;
}

std::vector<gui::PlainRow> GrooveWindowRows(const std::vector<mf::GrooveFileEntry>& files) {
    std::vector<gui::PlainRow> rows;
    for (size_t f = 0; f < files.size(); ++f) {
        gui::PlainRow head;
        head.columns = {mf::GrooveEntryCaption(files[f])};
        head.heading = true; // spans the columns; a double click still converts the file
        // A heading carries the file index times 100, and a groove row adds its number from 1: the
        // fifth groove of file 2 is 205. This holds only while a file has fewer than 100 grooves.
        head.data = int(f) * 100;
        rows.push_back(head);
        std::array<mf::Groove, mf::kGroovesPerFile> grooves;
        // A file that can't be parsed keeps its heading and gets no groove rows; the alert waits
        // until `load` is asked for it.
        if (!files[f].groove || !read_groove_file(files[f].path, grooves)) continue;
        for (int g = 0; g < mf::kGroovesPerFile; ++g) {
            const mf::Groove& x = grooves[size_t(g)];
            gui::PlainRow row;
            row.columns = {std::to_string(g + 1), x.name,
                           std::to_string(x.beats) + "/" + std::to_string(x.denominator), GrooveStepStrip(x)};
            row.data = int(f) * 100 + g + 1;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

const std::vector<mf::GrooveFileEntry>& GrooveWindowFiles() {
    return G().files;
}

int OpenGrooveWindow(int parameter) {
    // With this bit set the call only answers whether the window could be opened, and opens
    // nothing.
    if (parameter & 0x100) return song::CurrentSong() ? 1 : 0;
    if (!song::CurrentSong()) return 0;
    if (!mf::groovesFolderFound()) {
        app::ShowAlert(1, kAlertNoFolder);
        return 0;
    }
    GrooveWindow& w = G();
    w.files = mf::GrooveFolderEntries(mf::groovesFolderPath());
    // The folder is read anew on each opening, so an old index could now point at another file.
    w.loaded = -1;
    if (!w.window || !w.window->IsOpen()) {
        w.window = std::make_unique<gui::PlainWindow>("Import DNA Template", 580, 400);
        w.list = w.window->AddList({"", "Name", "Length", "Steps"}, {50, 120, 70, 300}, 9,
                                   [](int data) { G().current = data; });
        w.window->OnRowActivated(w.list, [](int data) { GrooveListActivate(data); });
        w.window->NewRow();
        w.window->AddHoldButton(
            "Hold to Audition", [] { GrooveAuditionBegin(G().current); }, [] { GrooveAuditionEnd(); });
        w.window->AddButton("Import", [] { GrooveListActivate(G().current); });
        w.window->AddStretch();
        w.window->EndRow();
    }
    w.window->SetRows(w.list, GrooveWindowRows(w.files));
    w.window->Show();
    return 1;
}

bool GrooveListActivate(int data) {
    GrooveWindow& w = G();
    if (!song::CurrentSong() || data < 0) return false;
    // 205 splits into file 2 and groove 5, while 200 gives groove 0, which stands for the whole
    // file.
    const int file = data / 100, groove = data % 100;
    if (!load(file)) return false;
    const int32_t folder = mf::FindGrooveFolder();
    if (folder < 0) return false;
    const std::string& name = w.files[size_t(file)].name;
    view::SetPendingUndoText(groove == 0 ? "Conversion of Groove Set" : "Import Groove");
    // A result of 1 ends the import before anything in the song has changed.
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return false;
    int32_t at = song_position();
    if (groove == 0) {
        // Each import returns how far to advance, so the grooves of a set follow one another and
        // the song position ends up behind the last.
        for (const mf::Groove& g : w.grooves)
            at += mf::ImportGroove(folder, at, g, name);
    } else if (groove <= mf::kGroovesPerFile) {
        at += mf::ImportGroove(folder, at, w.grooves[size_t(groove - 1)], name);
    }
    view::UndoTrimForMemory();
    song::SetSongPosition(at, false);
    return true;
}

bool GrooveAuditionBegin(int data) {
    GrooveWindow& w = G();
    // A second begin would overwrite the saved position and sequence that the end still needs.
    // Headings are refused too, as an audition plays a single groove.
    if (w.auditioning || !song::CurrentSong() || data < 0 || data % 100 == 0) return false;
    const int file = data / 100, groove = data % 100;
    if (groove > mf::kGroovesPerFile || !load(file)) return false;
    const int32_t folder = mf::FindGrooveFolder();
    if (folder < 0) return false;
    view::SetPendingUndoText("Audition Groove");
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return false;
    w.audition_from = song_position();
    w.was_playing = midi::TransportPlaying();
    w.audition_sequence = -1;
    mf::ImportGroove(folder, w.audition_from, w.grooves[size_t(groove - 1)], w.files[size_t(file)].name,
                     &w.audition_sequence);
    view::UndoTrimForMemory();
    // Set only once the undo step and the import are done, so that the end never undoes a step
    // that belongs to something else.
    w.auditioning = true;
    midi::LocateWithPause(w.audition_from, 0);
    return true;
}

void GrooveAuditionEnd() {
    GrooveWindow& w = G();
    if (!w.auditioning) return;
    // A release after a refused begin stops at the check above, and clearing the flag here keeps a
    // repeated end from undoing twice.
    w.auditioning = false;
    view::UndoLastStep();
    // The folder's undo brings its launches back; the sequence the audition made goes with them.
    if (w.audition_sequence > 0 && song::SequenceSlotState(w.audition_sequence) <= 1)
        song::DeleteSequence(w.audition_sequence);
    song::SetSongPosition(w.audition_from, false);
    // A transport that was stopped before the audition isn't started here.
    if (w.was_playing && !midi::TransportPlaying()) midi::TransportStart();
}

bool SaveGrooveWindowPicture(const std::string& path) {
    return G().window && G().window->IsOpen() && G().window->SavePicture(path);
}

void CloseGrooveWindow() {
    if (G().window && G().window->IsOpen()) G().window->Close();
    // Drops the file list, the cached grooves and the current row along with the window, so the
    // next opening starts from nothing.
    G() = GrooveWindow{};
}

} // namespace mizar::editors
