/*
 * Plays the host program for the interchange library: the slots of one function table answer from
 * a single in-memory model, the object behind Fake(). Tests call FakeReset, fill the model through
 * the Add and pairing helpers, run the library, and then read back what the slots logged. Entries,
 * objects, configs and track records are handed out as raw pointers into the model's own storage
 * and found again by address, so such pointers hold only until the next reset. The table itself is
 * built once and keeps the addresses of some model fields, which is why a reset changes the model
 * in place.
 */
#include "fake_host.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "audio/files/pool_entry.h"
#include "audio/files/sample_format.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/dither.h"
#include "environment/env_objects.h"
#include "midifunctions/rate_services.h"
#include "song/layout.h"

namespace mizar::interchange::test {

namespace {

namespace afe = audio::files::afe;
// FakeReset writes this number into the song header, and Sequence answers for this folder alone.
constexpr int32_t kRootFolder = 1;
// Byte offset of the root folder's sequence inside the song block; AddTrack writes there and
// Sequence hands out the same place.
constexpr uint32_t kSequenceAt = 1024;

// Stores low byte first whatever the machine's own order, and byte by byte, so the target needs no
// alignment: 0x1234 becomes 34 12.
void le16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The library holds an entry as the address of its record bytes, so that address is the key. An
// unknown pointer gives null, which the file slots turn into an error code.
FakeEntry* EntryOfBytes(const uint8_t* bytes) {
    for (FakeEntry& e : Fake().entries)
        if (e.bytes.data() == bytes) return &e;
    return nullptr;
}

// Each successful open raises the count, also for an entry that is already open, while FileClose
// accepts only an open one. Tests compare the count with 0 to see that opens and closes balance.
int32_t FileOpen(uint8_t* entry) {
    FakeEntry* e = EntryOfBytes(entry);
    if (!e) return -43;
    e->open = true;
    ++Fake().open_files;
    return 0;
}
int32_t FileClose(uint8_t* entry) {
    FakeEntry* e = EntryOfBytes(entry);
    if (!e || !e->open) return -38;
    e->open = false;
    --Fake().open_files;
    return 0;
}
// Hands out one channel at a time, counted from 1, as packed little-endian samples. The entry must
// have been opened through FileOpen first; a refused call leaves the buffer untouched.
int32_t ReadFrames(uint8_t* entry, void* buffer, int32_t first, int32_t count, int32_t bits,
                   int32_t channel) {
    FakeEntry* e = EntryOfBytes(entry);
    if (!e || !e->open) return -38;
    if (channel < 1 || channel > int32_t(e->samples.size())) return -50;
    const std::vector<int32_t>& s = e->samples[size_t(channel - 1)];
    // The sum is formed in size_t, so two large 32-bit values cannot overflow it. A range that
    // ends exactly at the last frame passes; one frame more refuses the whole read instead of
    // shortening it.
    if (first < 0 || count < 0 || size_t(first) + size_t(count) > s.size()) return -39;
    const int32_t bytes = audio::files::AudioSampleBytes(bits);
    auto* out = static_cast<uint8_t*>(buffer);
    // The cast to unsigned keeps the two's complement bits, so only the low bytes of a negative
    // sample are written: at two bytes a sample, -2 becomes FE FF.
    for (int32_t i = 0; i < count; ++i)
        for (int32_t b = 0; b < bytes; ++b)
            out[i * bytes + b] = uint8_t(uint32_t(s[size_t(first + i)]) >> (8 * b));
    return 0;
}
// The text belongs to the model and stays valid until the name is changed or cleared. A track
// without a name answers an empty string, not null.
const char* TrackName(const uint8_t* track) {
    auto it = Fake().track_names.find(track);
    return it == Fake().track_names.end() ? "" : it->second.c_str();
}
int32_t SpecToPath(char* out, int32_t size, const app::FileSpec* spec) {
    // Cuts a path that is too long and still ends it with a zero; the answer is 0 either way.
    std::snprintf(out, size_t(size), "%s", spec->path().c_str());
    return 0;
}
// The text is logged before the answer is chosen, so tests see every alert. Queued answers are
// used up in order: with {2} the first alert returns 2 and later ones their default button.
int32_t Alert(int32_t default_button, const char* text) {
    FakeHost& h = Fake();
    h.alerts.push_back(text);
    if (h.answers.empty()) return default_button;
    const int32_t a = h.answers.front();
    h.answers.erase(h.answers.begin());
    return a;
}
// An id is the entry's index. A negative id or one past the end gives null, which lets tests play
// a segment whose file is missing.
uint8_t* EntryById(int32_t id) {
    FakeHost& h = Fake();
    return id >= 0 && size_t(id) < h.entries.size() ? h.entries[size_t(id)].bytes.data() : nullptr;
}
uint8_t* ObjectByNumber(int32_t n) {
    auto it = Fake().objects.find(n);
    return it == Fake().objects.end() ? nullptr : it->second.data();
}
uint8_t* ConfigOf(const uint8_t* object) {
    auto it = Fake().configs.find(object);
    return it == Fake().configs.end() ? nullptr : it->second.data();
}
void Nothing() {}
// The first argument is ignored and all entries are visited. The callback must not add entries,
// since that could move the vector being walked.
int32_t ForEachEntry(int32_t, EntryFn fn) {
    for (FakeEntry& e : Fake().entries)
        fn(e.bytes.data());
    return 0;
}
int32_t Organize() {
    return 0;
}
uint8_t* Sequence(int32_t folder) {
    return folder == kRootFolder ? Fake().song_block.data() + kSequenceAt : nullptr;
}
// Opens the file only to learn whether it can be read and closes it at once. The reference is a
// constant, so CloseRef has nothing to release.
int32_t OpenRead(const app::FileSpec* spec, int16_t* ref) {
    FILE* f = std::fopen(spec->path().c_str(), "rb");
    if (!f) return -43;
    std::fclose(f);
    *ref = 3;
    return 0;
}
int32_t CloseRef(int16_t) {
    return 0;
}
void DocumentName(char* buffer, int32_t size) {
    std::snprintf(buffer, size_t(size), "%s", Fake().document.name.c_str());
}
// An unknown entry leaves the caller's spec as it was.
void EntrySpec(app::FileSpec* out, uint8_t* entry) {
    if (FakeEntry* e = EntryOfBytes(entry)) *out = e->spec;
}
void ProgressEnd() {
    Fake().progress.push_back("end");
}
void ProgressUpdate(int32_t, int32_t) {}
int32_t ProgressBegin(int32_t, const char* text) {
    Fake().progress.push_back(text);
    return 0;
}
// The split halves of a stereo entry are "<name> L.wav" and "<name> R.wav" beside it: checked,
// or made as copies of the file (their samples do not matter here).
int32_t SplitPrepare(uint8_t* entry, int32_t, app::FileSpec* left, app::FileSpec* right, int32_t only_check) {
    FakeEntry* e = EntryOfBytes(entry);
    if (!e || e->samples.size() != 2) return 0;
    // The stem ends at the last dot, so "Keys.wav" gives "Keys L.wav" and "Keys R.wav"; a name
    // without a dot is taken whole. Both specs are filled in before the files are looked for, so
    // the caller gets them even when the answer is 0.
    const std::string stem = e->spec.name.substr(0, e->spec.name.rfind('.'));
    *left = app::FileSpec{0, e->spec.folder, stem + " L.wav"};
    *right = app::FileSpec{0, e->spec.folder, stem + " R.wav"};
    auto present = [](const app::FileSpec& s) {
        FILE* f = std::fopen(s.path().c_str(), "rb");
        if (f) std::fclose(f);
        return f != nullptr;
    };
    // Halves that already exist are reused and not counted as a split. A mere check stops after
    // this and writes nothing.
    if (present(*left) && present(*right)) return 1;
    if (only_check) return 0;
    for (const app::FileSpec* half : {left, right}) {
        FILE* from = std::fopen(e->spec.path().c_str(), "rb");
        FILE* to = std::fopen(half->path().c_str(), "wb");
        if (!from || !to) {
            if (from) std::fclose(from);
            if (to) std::fclose(to);
            return 0;
        }
        char buffer[4096];
        // The last read is usually short, so only the bytes actually read are written; a read of 0
        // ends the copy.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, from)) > 0;)
            std::fwrite(buffer, 1, n, to);
        std::fclose(from);
        std::fclose(to);
    }
    // Counts once for the pair, not once for each half.
    ++Fake().splits;
    return 1;
}
int32_t AskSave(FileDialogRecord* record, const char*, char*, const char*) {
    FakeHost& h = Fake();
    // Noted before the cancel below, so tests can check the proposed name even when the dialog is
    // cancelled.
    h.proposed_name = record->spec.name;
    if (h.save_path.empty()) return 0;
    // The folder keeps its slash: "/tmp/out.OMF" becomes "/tmp/" and "out.OMF". Without a slash
    // the npos plus 1 wraps to 0, which leaves the folder empty and the name whole.
    const size_t slash = h.save_path.rfind('/');
    record->spec.folder = h.save_path.substr(0, slash + 1);
    record->spec.name = h.save_path.substr(slash + 1);
    return 1;
}
// Works like AskSave on a path of its own and also logs the title; a null title is logged as
// empty, because a std::string cannot be made from null.
int32_t AskOpen(FileDialogRecord* record, const char*, char*, const char* title) {
    FakeHost& h = Fake();
    h.open_titles.push_back(title ? title : "");
    h.proposed_name = record->spec.name;
    if (h.open_path.empty()) return 0;
    const size_t slash = h.open_path.rfind('/');
    record->spec.folder = h.open_path.substr(0, slash + 1);
    record->spec.name = h.open_path.substr(slash + 1);
    return 1;
}
// Answers the number of tracks after adding this one, so the first track is 1 and 0 does not
// occur.
int32_t ImportTrack(int32_t place, int32_t channel, const char* name) {
    FakeHost& h = Fake();
    h.imported_tracks.push_back({place, channel, name ? name : ""});
    return int32_t(h.imported_tracks.size());
}
int32_t ImportRegion(int32_t track, const char* path, int64_t start, int64_t length, int64_t at,
                     int32_t fade_in, int32_t fade_out, const char* name, int32_t fade_out_kind) {
    // The values must follow the member order of FakeImportedRegion. Start, length and position
    // have the same type, so a swap among them would still compile. Path and name must not be null
    // here.
    Fake().imported_regions.push_back(
        {track, path, name, start, length, at, fade_in, fade_out, fade_out_kind});
    return 1;
}
audio::AudioChannelState* ChannelRecord(int32_t family, int32_t channel) {
    auto it = Fake().channels.find({family, channel});
    return it == Fake().channels.end() ? nullptr : it->second.get();
}
// Returns the sum of the callback's answers, so a callback that answers 1 or 0 makes the walk a
// count.
int32_t Walk(SegmentFn fn) {
    FakeHost& h = Fake();
    int32_t sum = 0;
    ++h.walks;
    for (const ExportSegment& s : h.segments) {
        // Thrown ahead of the callback, and only when the model holds at least one segment.
        if (h.throw_in_walk) throw std::runtime_error("walk");
        sum += fn(&s);
    }
    // The late segment comes after the others and only once enough walks have begun: with
    // late_from 3, walks 1 and 2 miss it and walk 3 is the first to include it. Zero switches it
    // off.
    if (h.late_from > 0 && h.walks >= h.late_from) sum += fn(&h.late);
    return sum;
}
audio::AudioChannelState* StateOfFamily(int32_t family, int32_t, int32_t index) {
    return ChannelRecord(family, index);
}
// Uses the program's own dither code, so exported samples are really converted. The unnamed
// argument is dropped and a constant 1 is passed in its place.
int32_t Convert(void* d, int32_t db, const void* s, int32_t sb, int32_t count, int32_t rate, int32_t,
                int32_t dither, int32_t restart) {
    return audio::mixer::DitherConvert(d, db, s, sb, count, rate, 1, dither, restart != 0);
}

// Slots 237-240 over the program's converter service; `no_converter` makes 237 give none.
void RateNew(void** out, int32_t from, int32_t to) {
    *out = Fake().no_converter ? nullptr : midifunctions::SrcCreate(from, to);
}
int32_t RateLength(void* c, int32_t count) {
    return midifunctions::SrcOutputSize(static_cast<midifunctions::RateConverter*>(c), count);
}
// The slot takes input, output, count, while SrcConvert wants input, count, output; mind the order
// when changing either.
int32_t RateProcess(void* c, const void* in, void* out, int32_t count, int32_t channels, int32_t bits) {
    return midifunctions::SrcConvert(static_cast<midifunctions::RateConverter*>(c), in, count, out, channels,
                                     bits);
}
// Takes the address of the caller's handle so that it can be cleared, and the freed converter is
// not reached through it again.
void RateFree(void** c) {
    midifunctions::SrcFree(static_cast<midifunctions::RateConverter*>(*c));
    *c = nullptr;
}

int64_t SmpteStart() {
    return Fake().smpte_start;
}
int32_t SetSmpteStart(int64_t samples) {
    Fake().smpte_set = samples;
    return 1;
}
int32_t NameSong(const char* name) {
    Fake().song_named = name ? name : "";
    return 1;
}

HostServiceTableView MakeTable() {
    // The braces value-initialise the table, so a slot that is not assigned below does not hold
    // garbage.
    HostServiceTableView t{};
    t.AudioFileOpen = FileOpen;
    t.AudioFileClose = FileClose;
    t.AudioFrameBytes = audio::files::AudioFrameBytes;
    t.AudioFileReadFrames = ReadFrames;
    t.AudioBytesToSamples = audio::files::AudioBytesToSamples;
    t.TrackRecordName = TrackName;
    t.FileSpecToPath = SpecToPath;
    // These slots are addresses of model fields, not copies. The library therefore sees a rate or
    // song changed by a test at once, without binding again.
    t.current_song = &Fake().current;
    t.sample_rate = &Fake().rate;
    t.song_changed = &Fake().changed;
    t.current_document = &Fake().document_ptr;
    t.ShowAlert = Alert;
    t.AudioFileById = EntryById;
    t.EnvObjectByNumber = ObjectByNumber;
    t.AudioConfigRecordOfObject = ConfigOf;
    t.RunUpdateCycle = Nothing;
    t.AudioRegionsForEachAll = ForEachEntry;
    t.AudioOrganizeWithFades = Organize;
    t.SequenceByNumber = Sequence;
    t.FileClose = CloseRef;
    t.FileOpenRead = OpenRead;
    t.GetDocumentName = DocumentName;
    t.RefreshToppedWindowAndMarkers = Nothing;
    t.AudioFileGetSpec = EntrySpec;
    t.ProgressBarEnd = ProgressEnd;
    t.ProgressBarUpdate = ProgressUpdate;
    t.ProgressBarBegin = ProgressBegin;
    t.AskSaveFileName = AskSave;
    t.AskOpenFileName = AskOpen;
    t.ImportTrackInsert = ImportTrack;
    t.ImportRegionPlace = ImportRegion;
    t.AudioDriverChannelRecord = ChannelRecord;
    t.AudioRegionWalk = Walk;
    t.AudioFileSplitPairPrepare = SplitPrepare;
    t.AudioDriverChannelStateOfFamily = StateOfFamily;
    t.ConvertSamplesDither = Convert;
    t.RateConverterNew = RateNew;
    t.RateConverterOutputLength = RateLength;
    t.RateConverterProcess = RateProcess;
    t.RateConverterFree = RateFree;
    t.SongSmpteStartSamples = SmpteStart;
    t.SetSongSmpteStartSamples = SetSmpteStart;
    t.NameSongAfterFile = NameSong;
    return t;
}

} // namespace

FakeHost& Fake() {
    static FakeHost h;
    return h;
}

// The same address is returned on every call; the binding test compares it with the table the
// library holds.
const HostServiceTableView* FakeTable() {
    static HostServiceTableView t = MakeTable();
    return &t;
}

// Works field by field on the one model object, because the table points into it. The library
// stays bound across a reset.
void FakeReset() {
    FakeHost& h = Fake();
    h.entries.clear();
    h.segments.clear();
    h.channels.clear();
    h.objects.clear();
    h.configs.clear();
    h.track_names.clear();
    h.alerts.clear();
    h.progress.clear();
    h.answers.clear();
    h.save_path.clear();
    h.proposed_name.clear();
    h.throw_in_walk = false;
    // Zero also keeps Walk from handing out whatever an earlier test left in `late`.
    h.late_from = h.walks = 0;
    h.open_files = 0;
    h.splits = 0;
    h.imported_tracks.clear();
    h.imported_regions.clear();
    h.open_path.clear();
    h.open_titles.clear();
    h.no_converter = false;
    h.smpte_start = 0;
    h.smpte_set = -1;
    h.song_named.clear();
    h.rate = 48000;
    h.document.name = "Song 3.sng";
    h.document.folder = "/songs/";
    // Zeroing the block also sets the sequence's track area size to 0, so AddTrack starts again at
    // the first record. The header number and the arena's pointer are set afterwards, since assign
    // wipes the one and may move the storage behind the other.
    h.song_block.assign(8192, 0);
    le32(h.song_block.data() + song::hdr::kRootFolder, kRootFolder);
    h.arena = song::SongArena{};
    h.arena.fixed_block = h.song_block.data();
    h.arena.fixed_size = uint32_t(h.song_block.size());
    h.current = &h.arena;
}

int32_t AddEntry(const std::string& name, int32_t channels, int32_t bits, int32_t rate, int32_t frames,
                 const std::string& path) {
    FakeHost& h = Fake();
    FakeEntry e;
    e.bytes.assign(afe::kInitSize, 0);
    // The record holds at most 30 characters and a zero, while the spec below keeps the full name.
    std::snprintf(reinterpret_cast<char*>(e.bytes.data() + afe::kName), 31, "%s", name.c_str());
    le16(e.bytes.data() + afe::kChannels, uint16_t(channels));
    // The depth is signed, and a negative one means float: -32 is stored as 0xFFE0.
    le16(e.bytes.data() + afe::kBits, uint16_t(int16_t(bits)));
    le32(e.bytes.data() + afe::kRate, uint32_t(rate));
    le32(e.bytes.data() + afe::kFrames, uint32_t(frames));
    e.spec.folder = path;
    e.spec.name = name;
    e.samples.assign(size_t(channels), std::vector<int32_t>(size_t(frames)));
    // Steps by 7 a frame and starts 1000 higher for each further channel, so swapped channels or
    // shifted frames show up. Channel 0 begins at -15000 and channel 1 at -14000; the values stay
    // between -15000 and 14999 and so fit 16 bits.
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < frames; ++i)
            e.samples[size_t(c)][size_t(i)] = (i * 7 + c * 1000) % 30000 - 15000;
    h.entries.push_back(std::move(e));
    return int32_t(h.entries.size() - 1);
}

// Links one direction only, so a pair needs two calls with the ids exchanged. The record stores
// the id plus 4: partner 1 is written as 5. The id must be that of an existing entry.
void SetPartner(int32_t id, int32_t partner, bool right_half) {
    uint8_t* e = Fake().entries[size_t(id)].bytes.data();
    le32(e + afe::kPartner, uint32_t(partner + 4));
    e[afe::kSide] = right_half ? 1 : 0;
}

audio::AudioChannelState* AddChannel(int32_t family, int32_t index, bool stereo, int32_t stereo_mode,
                                     int32_t pan) {
    auto c = std::make_unique<audio::AudioChannelState>();
    c->index = uint16_t(index);
    c->family = uint16_t(family);
    c->type = audio::kTypeTrack;
    c->flags = stereo ? 0x80 : 0;
    c->pair = int8_t(stereo_mode);
    c->pan = int16_t(pan);
    // Taken before the move empties `c`. The map owns the state; adding the same family and index
    // again destroys the earlier one.
    audio::AudioChannelState* p = c.get();
    Fake().channels[{family, index}] = std::move(c);
    return p;
}

// Both channels must have been added before, as `at` throws for a missing key.
void PairChannels(int32_t family, int32_t left, int32_t right) {
    auto* l = Fake().channels.at({family, left}).get();
    auto* r = Fake().channels.at({family, right}).get();
    l->partner = r;
    r->partner = l;
}

// Builds the chain from track to channel: the record in the song block carries an object number,
// the number finds the object, and the object's address finds the config that holds family and
// index.
void AddTrack(int32_t family, int32_t index, const std::string& object_name, const std::string& track_name) {
    FakeHost& h = Fake();
    uint8_t* seq = h.song_block.data() + kSequenceAt;
    // The size field doubles as the append position: it is read back, the new record goes right
    // behind the used area, and the field grows by one record.
    const uint16_t area = uint16_t(seq[song::seq::kTrackAreaSize] | seq[song::seq::kTrackAreaSize + 1] << 8);
    uint8_t* track = seq + song::seq::kSize + area;
    le16(seq + song::seq::kTrackAreaSize, uint16_t(area + song::trk::kSize));
    // Each track adds one object, so the numbers run 10, 11, 12 and do not collide.
    const int32_t number = int32_t(h.objects.size()) + 10;
    le16(track + song::trk::kObject, uint16_t(number));
    std::vector<uint8_t>& object = h.objects[number];
    object.assign(200, 0);
    object[environment::envobj::kName] = ' ';
    std::snprintf(reinterpret_cast<char*>(object.data() + environment::envobj::kName + 1), 31, "%s",
                  object_name.c_str());
    // The key is the address of the object's bytes, so the object must have its final size before
    // this line and keep it afterwards.
    std::vector<uint8_t>& config = h.configs[object.data()];
    config.assign(140, 0);
    le16(config.data() + audio::config::chn::kFamily, uint16_t(family));
    le16(config.data() + audio::config::rec::kType, uint16_t(audio::config::kTypeTrack));
    le16(config.data() + audio::config::rec::kIndex, uint16_t(index));
    // With an empty name no entry is made, and TrackName then answers an empty string.
    if (!track_name.empty()) h.track_names[track] = track_name;
}

void AddSegment(int32_t start, int32_t length, int32_t file_id, int32_t offset, int32_t family,
                int32_t channel, int32_t side) {
    Fake().segments.push_back({start, length, file_id, offset, family, channel, side});
}

} // namespace mizar::interchange::test

// C linkage and default visibility keep the symbol findable under its plain name. The caller sees
// the table as a row of pointers, so the struct's layout decides which slot has which number.
extern "C" __attribute__((visibility("default"))) void* const* RE_MizarFun() {
    return reinterpret_cast<void* const*>(mizar::interchange::test::FakeTable());
}
