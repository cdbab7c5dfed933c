// OMF import: the media an OMF file refers to become audio files of the song (referenced files found
// through their locators, media stored inside copied into new WAVE files), then every composition's
// sound sequences become folder tracks with a region launch per clip, dissolves as crossfades.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "interchange/interchange.h"

namespace mizar::interchange {

namespace {

using namespace omf;

constexpr char kSoundKind[] = "omfi:data:Sound";
constexpr char kPanEffect[] = "omfi:effect:MonoAudioPan";
constexpr char kDissolveEffect[] = "omfi:effect:MonoAudioDissolve";
constexpr int64_t kTooFar = 0x7f000000;
// Upper limit, in frames, for one round of the copy loop in OmfImportMediaFile; it bounds the
// buffers however long the media is.
constexpr uint32_t kMaxBlock = 2097152;

// What a media track of the OMF file became: the file the song plays it from and the rate its
// sample positions count in.
struct SourceRecord {
    // Mob and track together are the key FindSource matches against a clip's source reference.
    omfMobID_t mob;
    omfTrackID_t track = 0;
    // The name stays empty for media stored in the OMF file; clips of such a record are named
    // after the new file instead.
    std::string path, name;
    int32_t rate = 0;
};

// A clip as it will be launched, kept per track until the sequence is walked, since a dissolve
// changes the clip before it.
struct PlannedLaunch {
    // Mixed units: the position counts in song samples, the region's start and length in samples
    // of the file at `rate`.
    DissolveLaunch d;
    std::string path, name;
    int32_t rate = 0; // the rate the region's start and length count in
};

// State shared by the passes of one import. It lives on the stack of OmfImportRun and is reached
// through I(), so nothing may keep a pointer into it after that call.
struct ImportContext {
    omfHdl_t file = nullptr;
    // Looked up at the start of the media pass; the channel queries and the two-channel reads need
    // it set.
    omfDDefObj_t sound = nullptr;
    std::string omf_folder, media_folder;
    // Filled by the media pass and only read by the composition pass, so pointers into it stay
    // valid while clips are planned.
    std::vector<SourceRecord> sources;
    int32_t song_rate = 44100;
    // The conversion question is put once per import; `keep_rates` holds a "Don't convert" answer
    // for the files that follow.
    bool rate_asked = false, keep_rates = false;
    std::set<std::string> created;                // names made in the media folder by this import
    std::map<std::string, std::string> converted; // referenced file -> its copy at the song's rate
    std::unique_ptr<OmfErrorLog> log;
};

// Set only while OmfImportRun is active. The two functions outside the unnamed namespaces that can
// be called at other times test it for null first.
ImportContext* g_import = nullptr;
// Dereferences without a test, so it may be called only during an import.
ImportContext& I() {
    return *g_import;
}

// Fills a format that takes up to two strings. The buffer holds the format, both strings and 64
// spare bytes, so the result is not cut as long as the format has only plain %s fields.
std::string Format(const char* format, const std::string& a, const std::string& b = {}) {
    std::vector<char> text(64 + std::strlen(format) + a.size() + b.size());
    std::snprintf(text.data(), text.size(), format, a.c_str(), b.c_str());
    return text.data();
}

// Links are followed, and a folder does not count as a file. An empty path gives false.
bool IsFile(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string MobName(omfMobObj_t mob) {
    // The array starts zeroed and the call is told one byte less than its size, so the last byte
    // remains a terminator.
    char name[129] = {};
    if (omfiMobGetInfo(I().file, mob, nullptr, sizeof name - 1, name, nullptr, nullptr) != 0) return {};
    return name;
}

// The effect identifier of an effect or a transition's effect, empty when it has none.
std::string EffectId(omfCpntObj_t effect) {
    omfEDefObj_t definition = nullptr;
    char id[65] = {}, name[65] = {};
    // A null effect stops the chain here, which lets callers compare the returned text without
    // testing the effect first.
    if (!effect || omfiEffectGetInfo(I().file, effect, nullptr, nullptr, &definition) != 0 ||
        omfiEffectDefGetInfo(I().file, definition, sizeof id - 1, id, sizeof name - 1, name) != 0)
        return {};
    return id;
}

} // namespace

// Without a running import the message is dropped, so shared code can call this at any time.
void OmfImportLogError(const std::string& message) {
    if (g_import && g_import->log) g_import->log->Log(message);
}

namespace {

// The file mob behind a track of a mob; an error is logged when asked and answered.
omfErr_t OmfFindSourceFileMob(omfMobObj_t mob, omfTrackObj_t track, omfMobObj_t* file_mob, bool log) {
    *file_mob = nullptr;
    // The search handle is closed as soon as the first file mob has been fetched, whether or not
    // the fetch succeeded.
    omfSearchHdl_t search = nullptr;
    omfErr_t e = omfiMobOpenSearch(I().file, mob, track, &search);
    if (e == 0) {
        e = omfiMobGetNextSource(search, kFileMob, nullptr, file_mob);
        omfiMobCloseSearch(I().file, search);
    }
    if (e != 0) {
        *file_mob = nullptr;
        // OmfCountSoundTracks asks without logging and OmfImportSourceMobs with it, so one broken
        // track is reported once although both passes meet it.
        if (log) {
            const std::string name = MobName(mob);
            const std::string line = FormatOmfErrorLine(e);
            OmfImportLogError(name.empty() ? "Can't import file because of : " + line
                                           : "Can't import file '" + name + "' because of : " + line);
        }
    }
    return e;
}

// Turns the locator's folder into slash form with a closing slash. An empty folder stays empty,
// since adding the slash would make it the root folder.
std::string LocatorFolderOf(const LocatorCandidate& c) {
    std::string folder = LocatorFolderPart(c);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder.empty() ? std::string() : folder + "/";
}

// The user is asked where a file is: told what was looked for, then the open dialog preset with its
// name in its folder. The chosen file joins the relink cache.
app::FileSpec OmfImportAskForMissingFile(LocatorCandidate& c) {
    const HostServiceTableView& h = Host();
    const std::string name = LocatorFileName(c);
    std::string text;
    // Kind 1 is a Macintosh locator, the only one that carries volume and directory numbers to
    // show.
    if (c.kind == 1) {
        char buffer[1024];
        std::snprintf(buffer, sizeof buffer,
                      "[2][File not found:| |Volume: %d|Dir: %d|Name: %s| |Please use the following dialog "
                      "to choose the correct path.][OK]",
                      int(c.volume), int(c.directory), c.path.c_str());
        text = buffer;
    } else {
        text = Format("[2][File not found:|Name: %s| |Please use the following dialog to choose the correct "
                      "path.][OK]",
                      c.path);
    }
    h.ShowAlert(1, text.c_str());
    // A host without the open dialog still shows the alert; the file then counts as not found.
    if (!h.AskOpenFileName) return {};
    // Label and pattern alternate, each ended by a zero. The literal's own terminator adds the
    // second zero that closes the list.
    static constexpr char kFilter[] =
        "All suitable Files (*.WAV;*.AIF)\0*.WAV;*.AIF\0WAV Files (*.WAV)\0*.WAV\0AIF Files (*.AIF)\0*.AIF\0";
    FileDialogRecord dialog;
    dialog.spec.folder = LocatorFolderOf(c);
    dialog.spec.name = name;
    // The title is cut to 127 characters, however long the name is.
    const std::string title = ("Where is \"" + name + "\"?").substr(0, 127);
    char chosen[1024] = {};
    if (!h.AskOpenFileName(&dialog, kFilter, chosen, title.c_str())) return {};
    // The choice is read from the dialog record, not from `chosen`, and must be an existing
    // regular file.
    if (!IsFile(dialog.spec.path())) return {};
    // The answer is stored in the candidate before it is added, so the cache entry links the
    // wanted path to the place where the file was found.
    c.found = dialog.spec;
    RelinkCacheAdd(c);
    return dialog.spec;
}

// The file a file mob's locators lead to: a locator's own path when it names a file, else the
// first locator's file in the OMF file's folder or beside a file found for the same folder, else
// where the user says. An empty name when none; `count` gets the number of locators.
app::FileSpec OmfReadLocators(omfMobObj_t file_mob, int32_t* count) {
    *count = 0;
    // A failed query and a count of zero both end here with a count that is never negative. The
    // media pass reads a count of zero as media stored inside the OMF file.
    if (omfmMobGetNumLocators(I().file, file_mob, count) != 0 || *count <= 0) {
        *count = std::max(*count, 0);
        return {};
    }
    omfIterHdl_t iter = nullptr;
    if (omfiIteratorAlloc(I().file, &iter) != 0) return {};
    std::vector<LocatorCandidate> candidates;
    app::FileSpec found;
    // An error from the toolkit ends the loop just as the end of the list does; candidates
    // gathered until then are still used.
    for (omfLocatorObj_t locator = nullptr; omfmMobGetNextLocator(iter, file_mob, &locator) == 0;) {
        char kind[5] = {}, path[512] = {};
        // An unreadable locator is passed over, so that a later one can still lead to the file.
        if (omfmLocatorGetInfo(I().file, locator, kind, sizeof path, path) != 0) continue;
        LocatorCandidate c;
        c.path = path;
        if (!std::strcmp(kind, "WINL") || !std::strcmp(kind, "DOSL")) {
            c.kind = 0;
        } else if (!std::strcmp(kind, "MACL")) {
            c.kind = 1;
            // A Macintosh locator without its two numbers is not kept as a candidate.
            if (omfmMacLocatorGetInfo(I().file, locator, &c.volume, &c.directory) != 0) continue;
        } else if (!std::strcmp(kind, "NETL")) {
            c.kind = 2;
        } else {
            continue;
        }
        // Macintosh paths are not tried as they stand; they go straight to the candidates.
        if (c.kind != 1) {
            // The slashes are changed in a copy, so the candidate keeps the path as the OMF file
            // spells it for the cache and the question to the user.
            std::string p = c.path;
            std::replace(p.begin(), p.end(), '\\', '/');
            // A drive letter names nothing here: the file is looked for by its name instead.
            const bool drive = p.size() >= 2 && p[1] == ':';
            // "D:\audio\kick.wav" becomes "D:/audio/kick.wav" and is refused because of the colon
            // at index 1; it stays a candidate. A path without a drive is taken at once if the
            // file exists.
            if (!drive && IsFile(p)) {
                const size_t slash = p.rfind('/');
                // "/mnt/a/kick.wav" splits at index 6 into the folder "/mnt/a/", with its slash,
                // and the name "kick.wav". A bare name gets an empty folder.
                found = slash == std::string::npos
                            ? app::FileSpec{0, "", p}
                            : app::FileSpec{0, p.substr(0, slash + 1), p.substr(slash + 1)};
                break;
            }
        }
        candidates.push_back(c);
    }
    // Disposed before the cache search and the dialog, so one call covers both the early break and
    // the full walk.
    omfiIteratorDispose(I().file, iter);
    if (!found.name.empty() || candidates.empty()) return found;
    // Only the first candidate is searched for and asked about, so a file with several locators
    // brings up at most one question here.
    LocatorCandidate& c = candidates.front();
    // The lambda decides which proposed places count: only those where a regular file exists now.
    found = RelinkCacheFind(c, I().omf_folder, [](const app::FileSpec& s) { return IsFile(s.path()); });
    if (!found.name.empty()) return found;
    return OmfImportAskForMissingFile(c);
}

} // namespace

// Returns the file's own rate, never the target rate; the user's answer is left in `keep_rates`.
// The division is whole: 88200/2 gives 44100, and a denominator of zero or less leaves the
// numerator as the rate.
int32_t OmfImportAskRateConversion(int32_t numerator, int32_t denominator) {
    const int32_t rate = denominator > 0 ? numerator / denominator : numerator;
    if (!g_import) return rate;
    ImportContext& c = I();
    if (rate != c.song_rate && !c.rate_asked) {
        // Set before the alert is shown, so the question cannot come a second time in the same
        // import.
        c.rate_asked = true;
        char text[160];
        std::snprintf(text, sizeof text,
                      "[1][Convert imported audio file sample rates to Mizar's sample rate (%d Hz)?]"
                      "[Convert|Don't convert]",
                      int(c.song_rate));
        // Only button 2 keeps the rates; any other result leaves conversion on.
        if (Host().ShowAlert(1, text) == 2) c.keep_rates = true;
    }
    return rate;
}

namespace {

// Stored media copied into a new WAVE file: converted to the song's rate when the user said so,
// else at the media's own rate. The rate positions in the file count in, 0 on failure (the file
// is written under a part name and appears only when whole).
int32_t OmfImportMediaFile(omfMobObj_t mob, omfTrackID_t track, const app::FileSpec& spec, int32_t number,
                           int32_t total) {
    ImportContext& c = I();
    const HostServiceTableView& h = Host();
    int16_t channels = 0;
    // Zero tells the caller that no file was made; at this point neither the progress bar nor the
    // media has been opened.
    if (omfmGetNumChannels(c.file, mob, track, c.sound, &channels) != 0 || channels <= 0) return 0;
    if (channels > 2) {
        h.ShowAlert(1, "[1][Can't import interleaved audio with more than 2 channels][OK]");
        return 0;
    }
    char text[512];
    std::snprintf(text, sizeof text, "Importing Audio data, file \"%s\" (%d of %d)", spec.name.c_str(),
                  int(number), int(total));
    h.ProgressBarBegin(50, text);
    omfMediaHdl_t media = nullptr;
    // Two channels are opened together, so that one read returns both and they end up in one
    // interleaved file.
    omfErr_t e = channels == 1 ? omfmMediaOpen(c.file, mob, track, nullptr, 0, 0, &media)
                               : omfmMediaMultiOpen(c.file, mob, track, nullptr, 0, 0, &media);
    int32_t rate = 0;
    std::FILE* out = nullptr;
    omfLength_t count = 0;
    omfRational_t media_rate;
    int32_t bits = 0, media_channels = 0;
    // From here on the first error is kept in `e` and the later steps are skipped, down to the
    // common cleanup at the end.
    if (e == 0) e = omfmGetSampleCount(media, &count);
    if (e == 0) e = omfmGetAudioInfo(media, &media_rate, &bits, &media_channels);
    // Only whole-byte samples of 8, 16, 24 or 32 bits pass, because the copy below moves samples
    // as `bits / 8` bytes.
    if (e == 0 && (bits < 8 || bits > 32 || bits % 8 != 0 || count < 0)) e = OM_ERR_INVALID_OBJ;
    const std::string path = spec.path(), part = path + ".part";
    MediaRateConversion conversion;
    bool convert = false;
    if (e == 0) {
        // The question may appear here, while the progress bar is up. It must come before
        // `convert` is worked out, which reads the answer.
        rate = OmfImportAskRateConversion(media_rate.numerator, media_rate.denominator);
        convert = rate > 0 && rate != c.song_rate && !c.keep_rates;
        // These failures are logged and leave `out` null with `e` at 0, so the copy is skipped and
        // no toolkit alert follows.
        if (rate <= 0) {
            OmfImportLogError("Can't import file '" + path + "' because its sample rate is not valid\n");
            rate = 0;
        } else if (convert && !conversion.Begin(rate, c.song_rate, channels, bits, false)) {
            OmfImportLogError("Can't import file '" + path +
                              "' because its sample rate could not be converted\n");
            rate = 0;
        } else if (!(out = std::fopen(part.c_str(), "wb"))) {
            OmfImportLogError("Can't import file '" + path + "' because it could not be created\n");
            rate = 0;
        }
    }
    if (out) {
        const int32_t file_rate = convert ? c.song_rate : rate;
        // The header goes out with a length of zero, as the number of frames is not known until
        // conversion has run; MediaFileFinish is given the real count.
        const std::vector<uint8_t> header = MediaWaveHeader(0, file_rate, bits, channels, false);
        bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
        bool converted_ok = true;
        const uint32_t bps = uint32_t(bits / 8);
        // About a fifth of the media per round, within 1 and kMaxBlock. 1000000 frames give blocks
        // of 200000; 3 frames give 0, raised to 1, without which the loop would not advance.
        const uint32_t block = uint32_t(std::clamp<int64_t>(count / 5, 1, kMaxBlock));
        // `frames` has room for two channels even when the media is mono. Each lane holds one
        // channel of a block.
        std::vector<uint8_t> lanes[2], frames(size_t(block) * bps * 2), converted;
        for (int k = 0; k < channels; ++k)
            lanes[k].resize(size_t(block) * bps);
        // Counts frames written, while `at` counts frames read; the two part when the rate is
        // converted.
        int64_t made = 0;
        // Media without samples skips the loop, so the division by `count` in the progress call is
        // never reached with zero.
        for (int64_t at = 0; ok && at < count;) {
            // The last round takes what is left: 1000003 frames give five blocks of 200000 and one
            // of 3.
            const uint32_t n = uint32_t(std::min<int64_t>(block, count - at));
            h.ProgressBarUpdate(int32_t(at * 1000 / count), 1000);
            size_t bytes = size_t(n) * bps;
            if (channels == 1) {
                omfUInt32 read = 0;
                e = omfmReadDataSamples(media, n, uint32_t(lanes[0].size()), lanes[0].data(), &read);
                if (e == 0) std::memcpy(frames.data(), lanes[0].data(), bytes);
            } else {
                // Channels are numbered from 1 in the transfer records, hence `k + 1`. The loop
                // after the read interleaves them: at 16 bits, frame 3 of the second lane moves
                // from byte 6 to byte (3 * 2 + 1) * 2 = 14.
                omfmMultiXfer_t xfer[2];
                for (int k = 0; k < 2; ++k)
                    xfer[k] = {c.sound, k + 1, n, uint32_t(lanes[k].size()), lanes[k].data()};
                e = omfmReadMultiSamples(media, 2, xfer);
                for (uint32_t i = 0; e == 0 && i < n; ++i)
                    for (int k = 0; k < 2; ++k)
                        std::memcpy(&frames[(size_t(i) * 2 + size_t(k)) * bps], &lanes[k][size_t(i) * bps],
                                    bps);
                bytes *= 2;
            }
            // A read error leaves through the cleanup that deletes the part file; the toolkit's
            // message is shown at the end.
            if (e != 0) break;
            uint8_t* data = frames.data();
            int64_t written_frames = n;
            if (convert) {
                // The last argument is true only for the final block, telling the converter that
                // no more input follows.
                const int32_t produced =
                    conversion.Run(frames.data(), int32_t(n), false, false, converted, at + n == count);
                if (produced < 0) {
                    // Both flags fall: `ok` stops the copy, and `converted_ok` selects the
                    // conversion message instead of the write message.
                    converted_ok = ok = false;
                    break;
                }
                // Data, byte count and frame count must change together, as the output can be
                // longer or shorter than the input. The sign flip for 8-bit samples comes after
                // this, so the converter works on the samples as they were read.
                data = converted.data();
                bytes = converted.size();
                written_frames = produced;
            }
            // WAVE keeps 8-bit samples unsigned.
            if (bits == 8)
                for (size_t i = 0; i < bytes; ++i)
                    data[i] = uint8_t(data[i] ^ 0x80);
            ok = std::fwrite(data, 1, bytes, out) == bytes;
            made += written_frames;
            at += n;
        }
        // Only a complete copy is finished under its real name; in the other case the stream is
        // closed before its part file is removed.
        if (e == 0 && ok) {
            ok = MediaFileFinish(out, part, path, made, file_rate, bits, channels, false);
        } else {
            std::fclose(out);
            std::remove(part.c_str());
        }
        if (!ok || e != 0) {
            // A toolkit error is left out of the log here because the alert below reports it.
            if (e == 0)
                OmfImportLogError("Can't import file '" + path +
                                  (converted_ok ? "' because it could not be written\n"
                                                : "' because its sample rate could not be converted\n"));
            rate = 0;
        } else if (convert) {
            // The samples now count at the song's rate, and clip positions in this file must be
            // worked out with it.
            rate = c.song_rate;
        }
    }
    // The media may have been opened before a later query failed, so closing depends on the handle
    // and not on `e`.
    if (media) omfmMediaClose(media);
    h.ProgressBarEnd();
    if (e != 0) {
        ShowOmfErrorAlert(e);
        rate = 0;
    }
    return rate;
}

// The new file for stored media: a name of its own in the media folder, the media copied in.
bool OmfCreateHostAudioFile(omfMobObj_t mob, omfTrackID_t track, const std::string& mob_name, int32_t total,
                            int32_t number, SourceRecord* record) {
    ImportContext& c = I();
    // A name is refused if this import has used it or if a file of that name opens in the media
    // folder.
    const std::string name = OmfImportFileName(mob_name, [&](const std::string& n) {
        return c.created.count(n) > 0 || HostFileOpens(app::FileSpec{0, c.media_folder, n});
    });
    const app::FileSpec spec{0, c.media_folder, name};
    // Reserved before the copy starts, so a name whose copy failed is not handed out again in this
    // import.
    c.created.insert(name);
    const int32_t rate = OmfImportMediaFile(mob, track, spec, number, total);
    // On failure the record keeps no path, and the caller must not add it to the sources.
    if (rate <= 0) return false;
    record->path = spec.path();
    record->rate = rate;
    return true;
}

// A referenced file as the song will play it: the file itself when it is at the song's rate or
// rates are kept (positions then count in its own samples), else a copy converted to the song's
// rate in the media folder, made once per file in an import. False, logged, when it cannot be
// read or converted.
bool OmfReferencedMedia(const std::string& path, SourceRecord* r) {
    ImportContext& c = I();
    MediaFormat f;
    if (!ReadMediaFormat(path, &f)) {
        OmfImportLogError("Can't import file '" + path + "' because it could not be read\n");
        return false;
    }
    // The rate is already whole, so the denominator is 1. The first file that differs from the
    // song's rate brings up the question.
    const int32_t rate = OmfImportAskRateConversion(f.rate, 1);
    if (rate == c.song_rate || c.keep_rates) {
        r->path = path;
        r->rate = rate;
        return true;
    }
    // Two mobs that refer to the same 48000 Hz file share one 44100 Hz copy in a 44100 Hz song.
    if (const auto it = c.converted.find(path); it != c.converted.end()) {
        r->path = it->second;
        r->rate = c.song_rate;
        return true;
    }
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole path is taken as
    // the name.
    const std::string stem = FileNameWithoutExtension(path.substr(path.rfind('/') + 1).c_str());
    const std::string name = OmfImportFileName(stem + ".wav", [&](const std::string& n) {
        return c.created.count(n) > 0 || HostFileOpens(app::FileSpec{0, c.media_folder, n});
    });
    c.created.insert(name);
    const std::string out = c.media_folder + name;
    std::string error;
    // A negative result means failure, with the reason in `error`.
    if (ConvertMediaFile(path, f, out, c.song_rate, &error) < 0) {
        OmfImportLogError(error);
        return false;
    }
    // Remembered only after success; a failed file is tried again when another mob refers to it.
    c.converted[path] = out;
    r->path = out;
    r->rate = c.song_rate;
    return true;
}

// The sound tracks the media pass will make records of: those with a file mob, the other channels
// of stored media not counted again.
omfErr_t OmfCountSoundTracks(int32_t* count) {
    ImportContext& c = I();
    *count = 0;
    // Mobs and tracks are walked in nested loops, and each loop needs an iterator of its own.
    omfIterHdl_t mobs = nullptr, tracks = nullptr;
    if (const omfErr_t e = omfiIteratorAlloc(c.file, &mobs)) return e;
    if (const omfErr_t e = omfiIteratorAlloc(c.file, &tracks)) {
        omfiIteratorDispose(c.file, mobs);
        return e;
    }
    omfSearchCrit_t by_kind;
    by_kind.searchTag = kByMobKind;
    by_kind.mobKind = kMasterMob;
    omfSearchCrit_t by_sound;
    by_sound.searchTag = kByDatakind;
    std::snprintf(by_sound.datakind, sizeof by_sound.datakind, "%s", kSoundKind);
    omfErr_t e = 0;
    omfMobObj_t mob = nullptr;
    while ((e = omfiGetNextMob(mobs, &by_kind, &mob)) == 0) {
        // The track iterator is reused from one mob to the next and must be cleared, or it would
        // carry the state of the last walk.
        omfiIteratorClear(c.file, tracks);
        int32_t skip = 0;
        omfTrackObj_t track = nullptr;
        while ((e = omfiMobGetNextTrack(tracks, mob, &by_sound, &track)) == 0) {
            // Tracks passed over here are the further channels of a file already counted.
            if (skip > 0) {
                --skip;
                continue;
            }
            omfTrackID_t track_id = 0;
            omfMobObj_t file_mob = nullptr;
            int32_t locators = 0;
            if (omfiTrackGetInfo(c.file, mob, track, nullptr, 0, nullptr, nullptr, &track_id, nullptr) != 0 ||
                OmfFindSourceFileMob(mob, track, &file_mob, false) != 0 || !file_mob ||
                omfmMobGetNumLocators(c.file, file_mob, &locators) != 0)
                continue;
            // Stored stereo media gives `skip` 1, so its second track is not counted. If the
            // channel query fails, `channels` is 0 and the maximum keeps `skip` at 0.
            if (locators == 0) {
                int16_t channels = 0;
                omfmGetNumChannels(c.file, mob, track_id, c.sound, &channels);
                skip = std::max(channels - 1, 0);
            }
            ++*count;
        }
        // Running out of tracks is the normal end of the inner loop; any other code ends the outer
        // one and is returned.
        if (e != OM_ERR_NO_MORE_OBJECTS) break;
    }
    omfiIteratorDispose(c.file, tracks);
    omfiIteratorDispose(c.file, mobs);
    return e == OM_ERR_NO_MORE_OBJECTS ? 0 : e;
}

// The media pass: every sound track of the master mobs becomes a source record.
omfErr_t OmfImportSourceMobs() {
    ImportContext& c = I();
    const HostServiceTableView& h = Host();
    omfErr_t kind_error = 0;
    // Comes before the count, because counting already asks for channels by this data kind.
    if (const omfErr_t e = omfiDatakindLookup(c.file, kSoundKind, &c.sound, &kind_error)) return e;
    // Used only for the "n of total" text in the progress messages.
    int32_t total = 0;
    if (const omfErr_t e = OmfCountSoundTracks(&total)) return e;
    omfIterHdl_t mobs = nullptr, tracks = nullptr;
    if (const omfErr_t e = omfiIteratorAlloc(c.file, &mobs)) return e;
    if (const omfErr_t e = omfiIteratorAlloc(c.file, &tracks)) {
        omfiIteratorDispose(c.file, mobs);
        return e;
    }
    omfSearchCrit_t by_kind;
    by_kind.searchTag = kByMobKind;
    by_kind.mobKind = kMasterMob;
    omfSearchCrit_t by_sound;
    by_sound.searchTag = kByDatakind;
    std::snprintf(by_sound.datakind, sizeof by_sound.datakind, "%s", kSoundKind);
    omfErr_t e = 0;
    int32_t number = 0;
    omfMobObj_t mob = nullptr;
    while ((e = omfiGetNextMob(mobs, &by_kind, &mob)) == 0) {
        omfMobID_t mob_id;
        char mob_name[129] = {};
        // The mob's ID is half of the record's key and its name serves for messages and file
        // names, so a failure here ends the pass.
        if ((e = omfiMobGetInfo(c.file, mob, &mob_id, sizeof mob_name - 1, mob_name, nullptr, nullptr)))
            break;
        omfiIteratorClear(c.file, tracks);
        int32_t skip = 0;
        omfTrackObj_t track = nullptr;
        while ((e = omfiMobGetNextTrack(tracks, mob, &by_sound, &track)) == 0) {
            if (skip > 0) {
                --skip;
                continue;
            }
            omfTrackID_t track_id = 0;
            omfSegObj_t segment = nullptr;
            if ((e = omfiTrackGetInfo(c.file, mob, track, nullptr, 0, nullptr, nullptr, &track_id, &segment)))
                break;
            omfMobObj_t file_mob = nullptr;
            // The reason has been logged by the call; the import goes on with the next track.
            if (OmfFindSourceFileMob(mob, track, &file_mob, true) != 0 || !file_mob) continue;
            int32_t locators = 0;
            // Called before the two cases split, since it also delivers the locator count that
            // tells stored media from referenced media. It may open a dialog.
            const app::FileSpec found = OmfReadLocators(file_mob, &locators);
            SourceRecord r;
            r.mob = mob_id;
            r.track = track_id;
            if (locators == 0) {
                if (h.RunUpdateCycle) h.RunUpdateCycle();
                int16_t channels = 0;
                omfmGetNumChannels(c.file, mob, track_id, c.sound, &channels);
                // The file about to be written holds both channels of stereo media, so the next
                // sound track of this mob must not produce another one.
                skip = std::max(channels - 1, 0);
                if (OmfCreateHostAudioFile(mob, track_id, mob_name, total, ++number, &r))
                    c.sources.push_back(r);
                continue;
            }
            if (found.name.empty()) {
                OmfImportLogError("Can't import file '" + std::string(mob_name) +
                                  "' because it was not found\n");
                continue;
            }
            char text[1200];
            std::snprintf(text, sizeof text, "Importing Audio data, file \"%s\" mob \"%s\" (%d of %d)",
                          found.name.c_str(), mob_name, int(++number), int(total));
            h.ProgressBarBegin(50, text);
            h.ProgressBarUpdate(50, 100);
            const bool placed = OmfReferencedMedia(found.path(), &r);
            // The bar is ended before the result is looked at, so it also closes after a failure.
            h.ProgressBarEnd();
            // Clips of referenced media take the mob's name; stored media leaves it empty.
            r.name = mob_name;
            if (placed) c.sources.push_back(r);
        }
        if (e != OM_ERR_NO_MORE_OBJECTS) break;
    }
    omfiIteratorDispose(c.file, tracks);
    omfiIteratorDispose(c.file, mobs);
    return e == OM_ERR_NO_MORE_OBJECTS ? 0 : e;
}

// The composition pass's work on one host track.
struct TrackWalk {
    int32_t host_track = 0;
    // Edit units per second of this track; the walk's positions and lengths count in these units.
    omfRational_t rate;
    // Counts source clips met, including those without a usable source, so the numbers in region
    // names follow the order of clips on the track.
    int32_t clips = 0;
    std::vector<PlannedLaunch> launches;
};

// Returns the first record with the same mob and track, or null when the media could not be
// imported. The pointer holds only while no source is added.
const SourceRecord* FindSource(const omfSourceRef_t& ref) {
    for (const SourceRecord& r : I().sources)
        if (r.mob == ref.sourceID && r.track == ref.sourceTrackID) return &r;
    return nullptr;
}

// The stem is cut to 27 characters; with a space and a two-digit clip number that makes 30, the
// length mob names are cut to.
std::string StemOf(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    return std::string(FileNameWithoutExtension(name.c_str())).substr(0, 27);
}

// A clip that refers to a composition plays what that composition's tracks lead to.
void OmfResolveSourceMob(omfSourceRef_t* ref) {
    ImportContext& c = I();
    omfMobObj_t mob = nullptr;
    omfErr_t error = 0;
    // A reference that leads to no mob, or to one that is not a composition, stays as it is; this
    // is the usual case.
    if (omfsFindSourceMobByID(c.file, ref->sourceID, &mob) != 0 ||
        !omfiIsACompositionMob(c.file, mob, &error))
        return;
    omfIterHdl_t iter = nullptr;
    if (omfiIteratorAlloc(c.file, &iter) != 0) return;
    for (omfTrackObj_t track = nullptr; omfiMobGetNextTrack(iter, mob, nullptr, &track) == 0;) {
        omfSegObj_t segment = nullptr;
        if (omfiTrackGetInfo(c.file, mob, track, nullptr, 0, nullptr, nullptr, nullptr, &segment) != 0)
            continue;
        omfSourceRef_t inner;
        // The whole reference is replaced, start time included. When several tracks hold a source
        // clip, the last one decides. The reference put in is not resolved again.
        if (omfiIsASourceClip(c.file, segment, &error) &&
            omfiSourceClipGetInfo(c.file, segment, nullptr, nullptr, &inner) == 0)
            *ref = inner;
    }
    omfiIteratorDispose(c.file, iter);
}

// Plans one launch: the clip's reference is resolved, matched to a source record, and its times
// are turned from edit units into samples. `position` is in edit units from the start of the
// sequence.
void OmfImportSourceClip(omfCpntObj_t clip, TrackWalk& w, int64_t position) {
    ImportContext& c = I();
    omfLength_t length = 0;
    omfSourceRef_t ref;
    if (omfiSourceClipGetInfo(c.file, clip, nullptr, &length, &ref) != 0) return;
    OmfResolveSourceMob(&ref);
    const SourceRecord* r = FindSource(ref);
    // Counted before the test for a source, so a clip without media still uses up its number.
    ++w.clips;
    if (!r) return;
    PlannedLaunch l;
    l.path = r->path;
    l.rate = r->rate;
    if (!r->name.empty()) {
        l.name = r->name.substr(0, 30);
    } else {
        l.name = StemOf(r->path) + " " + std::to_string(w.clips);
    }
    // Start and length use the file's rate, the position the song's. At 25 units per second, with
    // a 48000 Hz file kept in a 44100 Hz song, start 50 becomes 96000, length 100 becomes 192000
    // and position 250 becomes 441000.
    l.d.region_start = OmfEditUnitsToSamples(ref.startTime, w.rate.numerator, w.rate.denominator, r->rate);
    l.d.region_length = OmfEditUnitsToSamples(length, w.rate.numerator, w.rate.denominator, r->rate);
    l.d.position = OmfEditUnitsToSamples(position, w.rate.numerator, w.rate.denominator, c.song_rate);
    // Empty regions and negative starts are not planned.
    if (l.d.region_length <= 0 || l.d.region_start < 0) return;
    w.launches.push_back(l);
}

// Looks through the pan effect to the source clip it is applied to and plans that clip as if it
// stood in the sequence itself. Other effects, and inputs that are not source clips, plan nothing.
void OmfImportPanEffect(omfCpntObj_t effect, TrackWalk& w, int64_t position) {
    ImportContext& c = I();
    if (EffectId(effect) != kPanEffect) return;
    omfSegObj_t input = nullptr;
    omfErr_t error = 0;
    if (omfeMonoAudioPanGetInfo(c.file, effect, nullptr, nullptr, &input, nullptr) == 0 &&
        omfiIsASourceClip(c.file, input, &error))
        OmfImportSourceClip(input, w, position);
}

// Each slot that is a sound source clip is planned at the same position, so the slots of a scope
// play on top of each other. Other slots are passed over.
void OmfWalkNestedScope(omfCpntObj_t scope, TrackWalk& w, int64_t position) {
    ImportContext& c = I();
    omfIterHdl_t iter = nullptr;
    if (omfiIteratorAlloc(c.file, &iter) != 0) return;
    omfErr_t error = 0;
    for (omfSegObj_t slot = nullptr; omfiNestedScopeGetNextSlot(iter, scope, nullptr, &slot) == 0;)
        if (omfiIsASourceClip(c.file, slot, &error) && omfiIsSoundKind(c.file, slot, 0, &error))
            OmfImportSourceClip(slot, w, position);
    omfiIteratorDispose(c.file, iter);
}

// Must run after the clip that follows the transition has been planned, because the crossfade
// involves the clips on both sides. `position` is the start of that following clip.
void OmfImportDissolveEffect(omfCpntObj_t transition, TrackWalk& w, int64_t position) {
    ImportContext& c = I();
    omfLength_t length = 0;
    omfCpntObj_t effect = nullptr;
    if (omfiTransitionGetInfo(c.file, transition, nullptr, &length, nullptr, &effect) != 0 || !effect) return;
    if (EffectId(effect) != kDissolveEffect) return;
    int32_t level = 0;
    if (omfeMonoAudioDissolveGetInfo(c.file, effect, nullptr, nullptr, &level) != 0) return;
    // The calculation works on a copy, so the old and new values can be compared afterwards. The
    // loop below relies on the launches keeping their order.
    std::vector<DissolveLaunch> launches;
    for (const PlannedLaunch& l : w.launches)
        launches.push_back(l.d);
    // The walk has already stepped back by the transition's length, so this is the start of the
    // overlap.
    const int64_t boundary =
        OmfEditUnitsToSamples(position, w.rate.numerator, w.rate.denominator, c.song_rate);
    const int64_t samples = OmfEditUnitsToSamples(length, w.rate.numerator, w.rate.denominator, c.song_rate);
    OmfImportDissolve(launches, boundary, samples, c.song_rate);
    // The cut is made in the song's samples; a region of a file kept at its own rate loses as
    // much of its time, counted in that file's samples.
    for (size_t i = 0; i < launches.size(); ++i) {
        DissolveLaunch& was = w.launches[i].d;
        const DissolveLaunch& now = launches[i];
        const int32_t rate = w.launches[i].rate;
        // For a 48000 Hz file in a 44100 Hz song, a start moved by 22050 song samples moves by
        // 22050 * 48000 / 44100 = 24000 samples of the file. Only the change is scaled, since the
        // stored values are already in file samples.
        const auto in_file = [&](int64_t delta) {
            return rate > 0 && rate != c.song_rate ? delta * rate / c.song_rate : delta;
        };
        was.region_start += in_file(now.region_start - was.region_start);
        // Kept from falling below zero when the cut takes more than the region has.
        was.region_length =
            std::max<int64_t>(0, was.region_length + in_file(now.region_length - was.region_length));
        // Positions count in song samples on both sides, so they are copied without scaling.
        was.position = now.position;
        was.fade_out_kind = now.fade_out_kind;
        was.fade_out_ms = now.fade_out_ms;
    }
}

// The sequence's components in order; a transition moves the walk back by its length, so the clip
// after it overlaps the one before as the transition describes.
void WalkSequence(omfSegObj_t sequence, TrackWalk& w) {
    ImportContext& c = I();
    omfIterHdl_t iter = nullptr;
    if (omfiIteratorAlloc(c.file, &iter) != 0) return;
    // The walk's position in edit units. With a clip of 100, a transition of 20 and a clip of 100,
    // the first clip lies at 0, the walk reaches 100, returns to 80, places the second clip there
    // and ends at 180.
    int64_t p = 0;
    omfCpntObj_t pending = nullptr;
    omfErr_t error = 0;
    omfPosition_t offset = 0;
    for (omfCpntObj_t cpnt = nullptr;
         omfiSequenceGetNextCpnt(iter, sequence, nullptr, &offset, &cpnt) == 0;) {
        omfLength_t length = 0;
        // A component whose length cannot be read is passed over and does not move the walk.
        if (omfiComponentGetInfo(c.file, cpnt, nullptr, &length) != 0) continue;
        if (omfiIsATransition(c.file, cpnt, &error)) {
            // The transition is held back until the clip after it has been planned; the dissolve
            // could not be worked out before that.
            pending = cpnt;
            p -= length;
            continue;
        }
        if (omfiIsASourceClip(c.file, cpnt, &error)) {
            OmfImportSourceClip(cpnt, w, p);
            // The order matters: the clip goes into the launches first, then the dissolve is
            // applied to both clips.
            if (pending) OmfImportDissolveEffect(pending, w, p);
            pending = nullptr;
        } else if (omfiIsANestedScope(c.file, cpnt, &error)) {
            OmfWalkNestedScope(cpnt, w, p);
        } else if (omfiIsAnEffect(c.file, cpnt, &error)) {
            OmfImportPanEffect(cpnt, w, p);
            if (pending) OmfImportDissolveEffect(pending, w, p);
            pending = nullptr;
        }
        // Components that launch nothing, such as filler, still move the walk on, which keeps the
        // gaps between clips.
        p += length;
    }
    omfiIteratorDispose(c.file, iter);
}

// A launch is created for every planned clip; one beyond what a song can hold is skipped and said so.
void PlaceLaunches(const TrackWalk& w) {
    const HostServiceTableView& h = Host();
    for (const PlannedLaunch& l : w.launches) {
        // Checked in song samples after the dissolves, which may have moved the launch.
        if (l.d.position >= kTooFar) {
            char text[96];
            std::snprintf(text, sizeof text, "[1][Skipping Audio Part - edit point %lld too big][OK]",
                          static_cast<long long>(l.d.position));
            h.ShowAlert(1, text);
            continue;
        }
        if (h.ImportRegionPlace)
            h.ImportRegionPlace(w.host_track, l.path.c_str(), l.d.region_start, l.d.region_length,
                                l.d.position, 0, l.d.fade_out_ms, l.name.c_str(), l.d.fade_out_kind);
    }
}

omfErr_t OmfImportCompositionMobs() {
    ImportContext& c = I();
    const HostServiceTableView& h = Host();
    omfIterHdl_t mobs = nullptr, tracks = nullptr;
    if (const omfErr_t e = omfiIteratorAlloc(c.file, &mobs)) return e;
    if (const omfErr_t e = omfiIteratorAlloc(c.file, &tracks)) {
        omfiIteratorDispose(c.file, mobs);
        return e;
    }
    omfSearchCrit_t by_kind;
    by_kind.searchTag = kByMobKind;
    by_kind.mobKind = kCompMob;
    omfErr_t e = 0, error = 0;
    omfMobObj_t mob = nullptr;
    while ((e = omfiGetNextMob(mobs, &by_kind, &mob)) == 0) {
        if (!omfiIsACompositionMob(c.file, mob, &error)) continue;
        // Numbering starts again at 1 for each composition.
        int32_t place = 1;
        omfiIteratorClear(c.file, tracks);
        omfTrackObj_t track = nullptr;
        while ((e = omfiMobGetNextTrack(tracks, mob, nullptr, &track)) == 0) {
            TrackWalk w;
            char name[129] = {};
            omfSegObj_t segment = nullptr;
            if ((e = omfiTrackGetInfo(c.file, mob, track, &w.rate, sizeof name - 1, name, nullptr, nullptr,
                                      &segment)))
                break;
            if (!omfiIsSoundKind(c.file, segment, 0, &error) || !omfiIsASequence(c.file, segment, &error))
                continue;
            // The host returns the number of the track it made; zero or less means none, and the
            // sequence is then left out. If it returns 3, the next track is asked for at 4.
            w.host_track = h.ImportTrackInsert ? h.ImportTrackInsert(place, place, name) : 0;
            if (w.host_track <= 0) continue;
            place = w.host_track;
            WalkSequence(segment, w);
            // Launches go to the host only after the whole sequence has been walked, because a
            // later transition can still shorten a planned clip.
            PlaceLaunches(w);
            ++place;
        }
        if (e != OM_ERR_NO_MORE_OBJECTS) break;
    }
    omfiIteratorDispose(c.file, tracks);
    omfiIteratorDispose(c.file, mobs);
    return e == OM_ERR_NO_MORE_OBJECTS ? 0 : e;
}

// Registered as the toolkit's locator failure callback. It finds nothing by design of its return
// value: OmfReadLocators does the searching for referenced files.
int32_t NoSearch(omfHdl_t, omfObject_t) {
    return 0;
}

} // namespace

// Runs one import from session start to session end and returns 0 or the first toolkit error.
// Single files that could not be imported are logged and do not by themselves make the result an
// error.
int32_t OmfImportRun(const std::string& omf_file, const std::string& media_folder) {
    LibraryState& l = Library();
    l.lastOmfError = 0;
    const HostServiceTableView& h = Host();
    ImportContext c;
    const size_t slash = omf_file.rfind('/');
    // The folder is never empty: it is "./" or ends with a slash. The look at the last character
    // of the media folder depends on that.
    c.omf_folder = slash == std::string::npos ? std::string("./") : omf_file.substr(0, slash + 1);
    c.media_folder = media_folder.empty() ? c.omf_folder : media_folder;
    if (c.media_folder.back() != '/') c.media_folder += '/';
    c.song_rate = h.sample_rate && *h.sample_rate > 0 ? *h.sample_rate : 44100;
    c.log = std::make_unique<OmfErrorLog>(c.omf_folder);
    g_import = &c;
    // Clears the global pointer on each way out, exceptions included. Being declared after the
    // context, it is destroyed first, so the pointer never outlives what it points to.
    struct Reset {
        ~Reset() { g_import = nullptr; }
    } reset;

    omfProductIdentification_t ident;
    FillOmfProductIdentification(&ident);
    omfSessionHdl_t session = nullptr;
    if (const omfErr_t e = omfsBeginSession(&ident, &session)) return ShowOmfErrorAlert(e);
    omfErr_t e = omfmInit(session);
    if (!e) e = omfsOpenFile(omf_file.c_str(), session, &c.file);
    // Installed before the passes run, so it is in place when they first ask for media.
    if (!e) e = omfmLocatorFailureCallback(c.file, NoSearch);
    // The media pass must come first: the composition pass finds its files in the records made
    // here, and a clip without a record is not launched.
    if (!e) e = OmfImportSourceMobs();
    if (!e) e = OmfImportCompositionMobs();
    // Also done after an error, since tracks may already have been inserted by then.
    if (h.RefreshToppedWindowAndMarkers) h.RefreshToppedWindowAndMarkers();
    if (e) ShowOmfErrorAlert(e);
    if (c.file) {
        if (const omfErr_t closed = omfsCloseFile(c.file)) {
            ShowOmfErrorAlert(closed);
            // A close error is returned only if nothing failed before it.
            if (!e) e = closed;
        }
    }
    omfsEndSession(session);
    if (h.RefreshToppedWindowAndMarkers) h.RefreshToppedWindowAndMarkers();
    // Dropped messages count too, so the user is told of errors even when none reached the log.
    if (c.log->logged() > 0 || c.log->dropped() > 0)
        h.ShowAlert(1,
                    "[1][There have been errors during OMF Import. Please check the file \"omfErrLog.txt\" "
                    "that has been created in the OMF file's folder for details.][OK]");
    return e;
}

// The entry that lets no exception out: anything thrown becomes an alert and the result -1. By
// then unwinding has already cleared the global import pointer.
int32_t OmfImportGuarded(const std::string& omf_file, const std::string& media_folder) {
    try {
        return OmfImportRun(omf_file, media_folder);
    } catch (...) {
        HostAlert("[1][Unknown exception caught while importing OMF file. Please report how this "
                  "happened.][Cancel]");
        return -1;
    }
}

} // namespace mizar::interchange
