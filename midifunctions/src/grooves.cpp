/*
 * Reads groove files, each holding a fixed number of rhythm templates, and turns a chosen groove
 * into a sequence of short notes for quantizing. ParseGrooveFile decodes the records, with
 * GrooveSteps adding up the distances between notes. FindGrooveFolder finds or creates the
 * destination folder, and ImportGroove creates the sequence there, fills it and has the users of
 * that groove quantized again. The remembered song name and the note settings live in function
 * statics.
 */
#include "midifunctions/grooves.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/platform/alert.h"
#include "midifunctions/quantize.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/services.h"

namespace mizar::midifunctions {

namespace {

using song::Addr;

constexpr const char* kFolderName = " Grooves!";
constexpr const char* kAskCreate =
    "[1][Do you want to create a special folder named 'Grooves!' as template destination?][Cancel|Create]";
constexpr int32_t kFolderLengthTicks = 16 * 960;

song::SongArena* S() {
    return song::CurrentSong();
}

std::string field_text(const char* p, size_t n) {
    return std::string(p, strnlen(p, n));
}

// Sequence numbers are byte offsets into a table of four-byte entries, so they advance by 4, and
// entry 0 is skipped. The comparison is limited to the field size, because a full field may have
// no terminator.
int32_t find_sequence_named(const char* name) {
    const uint32_t bytes = song::TableByteSize(song::kTableSequences);
    for (uint32_t n = 4; n < bytes; n += 4) {
        const int32_t k = int32_t(n);
        if (song::SequenceSlotState(k) > 1) continue;
        if (std::strncmp(song::SequenceNameOf(song::SequenceByNumber(k)), name, song::seq::kNameSize) == 0)
            return k;
    }
    return -1;
}

int32_t current_folder() {
    return int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder));
}
int current_track() {
    return std::max(1, int(int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack))));
}

} // namespace

uint8_t& groovesFolderFound() {
    static uint8_t found = 0;
    return found;
}

std::string& groovesFolderPath() {
    static std::string path;
    return path;
}

GrooveState& Grooves() {
    static GrooveState state;
    return state;
}

GrooveNote& GrooveImportNote() {
    static GrooveNote note;
    return note;
}

// The first step is always 0. One beat is 192 units: with 1 beat and deltas 48, 48, 48, 48 the
// sums 48, 96 and 144 are kept, and 192 ends the loop because it is already the next repeat. A
// zero delta ends the list early.
std::vector<int32_t> GrooveSteps(int beats, const uint8_t* deltas) {
    std::vector<int32_t> steps{0};
    int32_t sum = 0;
    for (int i = 0; i < kGrooveStepBytes; ++i) {
        if (deltas[i] == 0) break;
        sum += deltas[i];
        if (sum >= beats * 192) break;
        steps.push_back(sum * kTicksPerGrooveUnit);
    }
    return steps;
}

// The exact file size is the only format test. A record holds beats, denominator, eight name
// characters and then the deltas. A beat count of 0 passes here but is refused by ImportGroove.
bool ParseGrooveFile(const uint8_t* data, size_t size, std::array<Groove, kGroovesPerFile>& out) {
    if (!data || size != kGrooveFileBytes) return false;
    for (int i = 0; i < kGroovesPerFile; ++i) {
        const uint8_t* r = data + size_t(i) * kGrooveRecordBytes;
        Groove& g = out[size_t(i)];
        g.beats = r[0];
        g.denominator = r[1];
        // Eight characters fill the field with no terminator.
        g.name = field_text(reinterpret_cast<const char*>(r + 2), 8);
        g.steps = GrooveSteps(g.beats, r + 10);
    }
    return true;
}

std::vector<GrooveFileEntry> GrooveFolderEntries(const std::string& folder) {
    std::vector<GrooveFileEntry> out;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, as the error code overload does not
    // throw.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (!e.is_regular_file(ec)) continue;
        GrooveFileEntry entry;
        entry.name = e.path().filename().string();
        entry.path = e.path().string();
        entry.groove = e.file_size(ec) == kGrooveFileBytes;
        out.push_back(std::move(entry));
    }
    // Sorting comes before the cut, so the entries kept are the first by name and not by directory
    // order.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    if (out.size() > size_t(kMaxGrooveFiles)) out.resize(size_t(kMaxGrooveFiles));
    return out;
}

std::string GrooveEntryCaption(const GrooveFileEntry& entry) {
    return entry.name +
           (entry.groove ? "  (File with 16 Grooves, 192 ppq Resolution)" : "  (Unknown Format)");
}

// Every way out with a song open returns a usable folder number: the named folder, a new one, or
// the current folder if the user declines or creation fails.
int32_t FindGrooveFolder() {
    if (!S()) return -1;
    const int32_t found = find_sequence_named(kFolderName);
    if (found >= 0) return found;
    const int32_t folder = current_folder();
    const std::string song_name = field_text(
        song::SequenceNameOf(song::SequenceByNumber(int32_t(song::HeaderU32(S(), song::hdr::kRootFolder)))),
        song::seq::kNameSize);
    // The question is asked once per song, recognised by its root folder's name. The name is
    // stored before the alert, so declining also counts as asked.
    if (Grooves().asked_song == song_name) return folder;
    Grooves().asked_song = song_name;
    if (app::ShowAlert(1, kAskCreate) != 2) return folder;
    const int32_t position = int32_t(song::HeaderU32(S(), song::hdr::kSongPosition));
    const Addr launch = song::CreateLaunch(folder, position, -1, current_track(), false);
    if (!launch) return folder;
    // CreateLaunch was given -1 in place of a sequence, and the number of the one it made is read
    // from the launch.
    const int32_t made = int16_t(platform::le16(S()->ptr(launch + 12)));
    const Addr h = song::SequenceByNumber(made);
    S()->ptr(h)[song::seq::kFolderByte] |= song::seq::kFolderBit;
    song::SetSequenceName(h, kFolderName);
    song::SetSequenceLengthDefault(made, kFolderLengthTicks << 8);
    song::CloneFolderTracks(folder, made);
    return made;
}

// Returns the groove's length in 1/256 ticks, or 0 on failure. `made` is set as soon as the
// sequence exists, so it can hold a number even when 0 comes back.
int32_t ImportGroove(int32_t folder, int32_t position, const Groove& groove, const std::string& file_name,
                     int32_t* made) {
    if (!S() || song::SequenceSlotState(folder) > 1 || groove.beats <= 0) return 0;
    const int track = folder == current_folder() ? current_track() : 1;
    const Addr launch = song::CreateLaunch(folder, position, -1, track, false);
    if (!launch) return 0;
    const int32_t n = int16_t(platform::le16(S()->ptr(launch + 12)));
    if (made) *made = n;
    const int32_t length = groove.LengthTicks() << 8;
    song::SetSequenceLengthDefault(n, length);
    // The groove's name, then where it came from, as far as the name field takes it.
    std::string name = " " + groove.name;
    if (!file_name.empty()) name += "/" + file_name;
    // One byte is left for the terminator. Groove "Swing" from file "A.GRV" becomes "
    // Swing/A.GRV".
    name.resize(std::min<size_t>(name.size(), song::seq::kNameSize - 1));
    song::SetSequenceName(song::SequenceByNumber(n), name.c_str());
    const GrooveNote& note = GrooveImportNote();
    for (int32_t step : groove.steps) {
        // The position fills the upper 24 bits and the note-on status the low byte. Step 240 gives
        // tick 38640, so the word is 0x96F090.
        const int32_t word = int32_t(uint32_t(38400 + step) << 8 | 0x90);
        uint8_t model[12] = {};
        platform::put_le32(model, uint32_t(word));
        model[4] = note.velocity;
        model[5] = note.pitch;
        // The second unit holds the length negated: 240 ticks become 0xFFFF1000, and with 64 added
        // in the low byte 0xFFFF1040.
        platform::put_le32(model + 6, uint32_t(-(note.length << 8)) | 64);
        if (!song::InsertEventSorted(song::kTableSequences, n, word, model, 2, 0)) return 0;
    }
    // Done after all notes are in, so that users of the groove are not quantized to a partial
    // template.
    RequantizeGrooveUsers(n);
    if (auto post = song::Services().post_message) post(568, folder, 0);
    return length;
}

} // namespace mizar::midifunctions
