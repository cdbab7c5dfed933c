// The OpenTL export: the engine's play segments as a main timeline file and one track file per
// track side, each event pointing at its WAVE file by volume type, serial and path; on request the
// audio files are copied (stereo ones as split halves) into "Audio Files" beside the timeline.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/drive_list.h"
#include "interchange/host_records.h"
#include "interchange/interchange.h"

namespace mizar::interchange {

namespace {

namespace fs = std::filesystem;

constexpr const char* kTrackFolder = "Track Files";
constexpr const char* kAudioFolder = "Audio Files";

const HostServiceTableView& H() {
    return Host();
}

// One output file and its writer; every write is checked, and Close reports the first failure.
struct OutFile {
    std::FILE* file = nullptr;
    std::string path;
    std::unique_ptr<OpenTlWriter> writer;

    bool Open(const std::string& at) {
        std::error_code ec;
        fs::remove(at, ec);
        path = at;
        file = std::fopen(at.c_str(), "wb");
        if (!file) return false;
        writer =
            std::make_unique<OpenTlWriter>([f = file](int64_t position, const char* bytes, size_t count) {
                return fseeko(f, off_t(position), SEEK_SET) == 0 && std::fwrite(bytes, 1, count, f) == count;
            });
        return true;
    }
    bool Close() {
        if (!file) return false;
        bool ok = writer->Close();
        ok = std::fflush(file) == 0 && ok;
        ok = std::fclose(file) == 0 && ok;
        file = nullptr;
        return ok;
    }
    ~OutFile() {
        if (file) std::fclose(file);
    }
};

struct CopiedFile {
    std::string source, left, right;
};

enum class CopyAnswer { NotAsked, Yes, No };

struct ExportState {
    OutFile main;
    std::unique_ptr<OutFile> track;
    int32_t side = -1, channel = -1, family = -1, tracks = 0;
    bool skip_all = false, split_all = false, warnings_off = false, ok = true;
    CopyAnswer copy = CopyAnswer::NotAsked;
    std::vector<CopiedFile> copied;
    std::string folder;      // the main file's folder, ending in '/'
    int64_t start_added = 0; // samples added to every event's start
};
ExportState* g_export = nullptr;

int32_t alert(int32_t default_button, const std::string& text) {
    return H().ShowAlert(default_button, text.c_str());
}

std::string with_extension(const std::string& name, const char* extension) {
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + extension;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// A folder beside the main file, made when missing; empty when it cannot be made.
std::string subfolder(const std::string& parent, const char* name) {
    const std::string at = parent + name;
    std::error_code ec;
    fs::create_directories(at, ec);
    return fs::is_directory(at, ec) ? at + "/" : std::string();
}

// The FILE block's values of a path: its volume's type (warned about once when unknown), serial
// and the path below the mount point.
OpenTlFileRef file_ref(const std::string& path) {
    const app::VolumeInfo v = app::VolumeOfPath(path);
    bool known = true;
    OpenTlFileRef r;
    r.volume_type = OpenTlVolumeType(v.type, &known);
    if (!known && !g_export->warnings_off &&
        alert(1, "[1][Warning: Exporting to unknown volume type " + v.type + "!][OK|No more warnings]") == 2)
        g_export->warnings_off = true;
    r.serial = v.serial;
    r.path = v.path;
    return r;
}

std::string spec_path(const app::FileSpec& spec) {
    char path[1024] = {};
    H().FileSpecToPath(path, sizeof path, &spec);
    return path;
}

void close_track() {
    ExportState& e = *g_export;
    if (!e.track) return;
    e.track->writer->Append("}");
    e.ok = e.track->Close() && e.ok;
    e.track.reset();
}

// A new track: its TRAK block in the main file and its own file in "Track Files".
void begin_track(int32_t side) {
    ExportState& e = *g_export;
    close_track();
    ++e.tracks;
    const std::string folder = subfolder(e.folder, kTrackFolder);
    if (folder.empty()) return; // no track file to refer to: its events are left out
    const std::string name = MakeFileNameUnique("MyTrack" + std::to_string(e.tracks),
                                                [&](const std::string& n) { return exists(folder + n); });
    auto track = std::make_unique<OutFile>();
    if (!track->Open(folder + name)) {
        e.ok = false;
        return;
    }
    OpenTlAppendTrack(*e.main.writer, side, e.tracks, file_ref(track->path));
    OpenTlAppendTrackFileHeader(*track->writer, e.tracks);
    e.track = std::move(track);
}

// The copy of a file in "Audio Files" for a side, made at its first use; empty when it failed.
std::string copy_for_side(uint8_t* entry, const std::string& source, int32_t side) {
    ExportState& e = *g_export;
    const std::string name = rec::entry::name(entry);
    if (rec::entry::export_mark(entry) == 1) {
        for (const CopiedFile& c : e.copied)
            if (c.source == source) return side > 0 ? c.right : c.left;
        alert(1, "[1][Internal Error - file " + name + " not found!][OK]");
        return {};
    }
    rec::entry::set_export_mark(entry, 1);
    const std::string folder = subfolder(e.folder, kAudioFolder);
    if (folder.empty()) return {};
    auto copy_one = [&](const std::string& from) -> std::string {
        const std::string base = fs::path(from).filename().string();
        const std::string to =
            folder + MakeFileNameUnique(base, [&](const std::string& n) { return exists(folder + n); });
        std::error_code ec;
        if (!fs::copy_file(from, to, ec) || ec) return {};
        return to;
    };
    CopiedFile c{source, {}, {}};
    if (rec::entry::channels(entry) == 2) {
        // The halves of an interleaved file are made beside it, then copied.
        app::FileSpec left, right;
        if (H().AudioFileSplitPairPrepare(entry, 0, &left, &right, 0) == 1) {
            c.left = copy_one(spec_path(left));
            c.right = copy_one(spec_path(right));
        }
    } else {
        c.left = c.right = copy_one(source);
    }
    if (c.left.empty() || c.right.empty()) {
        alert(1, "[1][File " + name + " couldn't be copied!][OK]");
        return {};
    }
    e.copied.push_back(c);
    return side > 0 ? c.right : c.left;
}

// The file an event refers to: the source, its copy, or a split half; empty to skip the event.
std::string event_file(uint8_t* entry, int32_t side) {
    ExportState& e = *g_export;
    app::FileSpec spec;
    H().AudioFileGetSpec(&spec, entry);
    const std::string source = spec_path(spec);
    if (e.copy == CopyAnswer::Yes) return copy_for_side(entry, source, side);
    if (rec::entry::channels(entry) < 2) return source;
    app::FileSpec left, right;
    if (H().AudioFileSplitPairPrepare(entry, 0, &left, &right, 1) != 1) {
        if (e.skip_all) return {};
        if (!e.split_all) {
            const int32_t b = alert(1, "[1][File " + rec::entry::name(entry) +
                                           " is interleaved stereo. Only split stereo files can be "
                                           "exported][Split|Split All|Skip|Skip All]");
            if (b == 3) return {};
            if (b == 4) {
                e.skip_all = true;
                return {};
            }
            if (b == 2) e.split_all = true;
        }
        if (H().AudioFileSplitPairPrepare(entry, 0, &left, &right, 0) != 1) return {};
    }
    return spec_path(side > 0 ? right : left);
}

int32_t write_segment(const ExportSegment* s) {
    ExportState& e = *g_export;
    uint8_t* entry = s->file_id < 0 ? nullptr : H().AudioFileById(s->file_id);
    if (!entry || s->length <= 0) return 0;
    const audio::AudioChannelState* state = H().AudioDriverChannelRecord(s->family, s->channel);
    const bool stereo = rec::channel::stereo(state) || s->side >= 0;
    // A stereo channel's side, a mono channel's lowest channel bit.
    const int32_t side = stereo ? std::max(s->side, 0) : (s->channel & 1);
    if (stereo && side > 0 && rec::entry::channels(entry) != 2) {
        if (uint8_t* partner =
                rec::entry::partner(entry) >= 0 ? H().AudioFileById(rec::entry::partner(entry)) : nullptr)
            entry = partner;
    }
    if (e.copy == CopyAnswer::NotAsked)
        e.copy = alert(2, "[2][Make a copy of all exported audio files?][Yes|No]") == 1 ? CopyAnswer::Yes
                                                                                        : CopyAnswer::No;
    const std::string name = rec::entry::name(entry);
    if (rec::le32(entry + audio::files::afe::kType) != audio::files::kTypeWave) {
        // Only WAVE files are copied or referred to.
        alert(1, "[3][Audio file " + name +
                     " will not be exported because it has the wrong format. Please convert it to WAVE "
                     "format first.][OK]");
        return 0;
    }
    if (side != e.side || s->channel != e.channel || s->family != e.family) {
        e.side = side;
        e.channel = s->channel;
        e.family = s->family;
        begin_track(stereo ? side : (s->channel & 1));
    }
    if (!e.track) return 0;
    const std::string file = event_file(entry, stereo ? side : 0);
    if (file.empty()) return 0;
    OpenTlAppendEvent(*e.track->writer, fs::path(file).filename().string(), s->start + e.start_added,
                      s->length, s->offset, file_ref(file));
    return 1;
}

void clear_mark(uint8_t* entry) {
    rec::entry::set_export_mark(entry, 0);
}

// The filter as pairs of zero-ended texts, ended by an empty one.
const char kFilter[] = "All suitable Files (*.TL)\0*.TL\0OpenTL Files (*.TL)\0*.TL\0";

} // namespace

int32_t OpenTlExportRun() {
    H().AudioOrganizeWithFades();
    FileDialogRecord dialog;
    const app::DocumentRecord* document = H().current_document ? *H().current_document : nullptr;
    dialog.spec = rec::document_spec(document);
    dialog.spec.name = with_extension(dialog.spec.name.empty() ? "Untitled" : dialog.spec.name, ".tl");
    char chosen[1024] = {};
    if (!H().AskSaveFileName(&dialog, std::string(kFilter, sizeof kFilter).c_str(), chosen,
                             "Export File as:"))
        return 0;
    dialog.spec.name = with_extension(dialog.spec.name, ".tl");
    std::string path = spec_path(dialog.spec);
    std::string folder = path.substr(0, path.rfind('/') + 1);
    if (alert(1, "[2][Create a dedicated folder for OpenTL export files?][Create|Don't create]") == 1) {
        const std::string own = subfolder(folder, with_extension(dialog.spec.name, "").c_str());
        if (!own.empty()) {
            folder = own;
            path = own + dialog.spec.name;
        }
    }
    ExportState e;
    e.folder = folder;
    // A song whose bar 1 plays at a time code other than zero may keep that time in the events.
    const int64_t smpte = H().SongSmpteStartSamples ? H().SongSmpteStartSamples() : 0;
    if (smpte > 0 &&
        alert(1, "[1][Add the song's SMPTE start time to event start positions?][Add|Don't add]") == 1)
        e.start_added = smpte;
    g_export = &e;
    int32_t result = 0;
    if (e.main.Open(path)) {
        const int32_t rate = H().sample_rate ? *H().sample_rate : 44100;
        OpenTlAppendMainHeader(*e.main.writer, dialog.spec.name, rate);
        H().AudioRegionsForEachAll(0, clear_mark);
        H().AudioRegionWalk(write_segment);
        close_track();
        e.main.writer->Append("}");
        result = e.main.Close() && e.ok ? 1 : 0;
    }
    g_export = nullptr;
    alert(1, result ? "[1][OpenTL export completed successfully][OK]"
                    : "[1][Error while exporting OpenTL file][Abort]");
    return result;
}

} // namespace mizar::interchange
