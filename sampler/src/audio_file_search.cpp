// Finding an audio file that moved, and moving or copying an instrument's audio files.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "app/platform/progress_scope.h"
#include "audio/files/pool_entry.h"
#include "audio/mixer/wait_cursor.h"
#include "platform/core/byteorder.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

namespace {

// The cap holds for one whole search, because the roots all add to the same result list.
constexpr int32_t kMaxCandidates = 20;
constexpr int32_t kCopyBlock = 131072;
// This much must stay free on the target volume on top of the bytes to be copied.
constexpr uint32_t kSpaceReserve = 1048576;
// The "@" marks take the given strings in order. Buttons answer from 1, so Cancel answers 1, the
// button labelled 1 answers 2 and the one labelled 2 answers 3; SamplerFindAudioFile subtracts 2
// to get the candidate index.
constexpr const char* kAlertFoundTwice = "[1][\"@\" was found twice.|1. @|2. @][Cancel|1|2]";
constexpr const char* kAlertFoundSeveral = "[1][\"@\" was found several times.|1. @|2. @|3. @][Cancel|1|2|3]";
constexpr const char* kAlertCantFind = "[1][Can't find audiofile|\"@\".][Ok|No Message]";
constexpr const char* kAlertMissing =
    "[1][% of % audiofile(s) were not found.|Still & the found audiofiles?][Cancel|Do it]";
constexpr const char* kAlertNoneInUse = "[1][No instrument(s) in use.][Cancel]";
constexpr const char* kAlertAbort = "[1][Abort?][Continue|Abort]";

// The type must equal a listed name exactly. A type that is in neither this list nor the pseudo
// list counts as a local drive.
bool is_network_fs(const std::string& type) {
    static constexpr const char* network[] = {"nfs",        "nfs4",  "cifs", "smb3", "smbfs",
                                              "fuse.sshfs", "sshfs", "9p",   "afs",  "ncpfs"};
    for (const char* n : network)
        if (type == n) return true;
    return false;
}

// These types hold no user files, so default_roots drops them before it numbers the mounts. A type
// added here therefore shifts the drive numbers that modes 3 and up refer to.
bool is_pseudo_fs(const std::string& type) {
    static constexpr const char* pseudo[] = {
        "proc",     "sysfs",  "devtmpfs",    "devpts",  "cgroup",     "cgroup2",   "securityfs",
        "pstore",   "bpf",    "tracefs",     "debugfs", "mqueue",     "hugetlbfs", "fusectl",
        "configfs", "autofs", "binfmt_misc", "nsfs",    "rpc_pipefs", "efivarfs",  "selinuxfs"};
    for (const char* p : pseudo)
        if (type == p) return true;
    return false;
}

// The mounted file systems as drives: mode 0 local, 1 network, 2 all, 3 and more one of them
// (3 the first), falling back to the local ones when that one is not there.
std::vector<std::string> default_roots(int32_t mode) {
    // Mounts stay in the order of /proc/mounts, each with its network mark. If the list can't be
    // opened it stays empty, and so does the result.
    std::vector<std::pair<std::string, bool>> mounts;
    if (FILE* f = std::fopen("/proc/mounts", "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, f)) {
            std::istringstream in(line);
            std::string device, dir, type;
            in >> device >> dir >> type;
            if (dir.empty() || is_pseudo_fs(type)) continue;
            mounts.push_back({dir, is_network_fs(type)});
        }
        std::fclose(f);
    }
    std::vector<std::string> roots;
    // The index runs over local and network mounts together. With two mounts, mode 4 gives the
    // second one, while mode 5 gives index 2, which is out of range, and becomes mode 0.
    if (mode >= 3) {
        size_t i = size_t(mode - 3);
        if (i < mounts.size()) return {mounts[i].first};
        mode = 0;
    }
    // In mode 0 the left side of the inner comparison is false, so mounts without the network mark
    // pass; in mode 1 it is true and the marked ones pass.
    for (auto& [dir, network] : mounts)
        if (mode == 2 || (mode == 1) == network) roots.push_back(dir);
    return roots;
}

// Walks one folder and then its subfolders, adding files whose name matches without regard to
// case. The folder must end in a slash, because paths are built by plain joining, and the same
// form ends up in the results.
void collect(const std::string& folder, dev_t device, const std::string& name,
             std::vector<app::FileSpec>& out, int depth) {
    // The size test also stops the remaining sibling folders once the list is full. The depth
    // limit bounds the recursion.
    if (out.size() >= size_t(kMaxCandidates) || depth > 64) return;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> subfolders;
    while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string path = folder + n;
        struct stat st {};
        // lstat describes a symbolic link itself, so a link is neither a folder nor a regular file
        // here and is passed over. This keeps the walk out of link loops.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // One file system per root: mounts below it are roots of their own.
            if (st.st_dev == device) subfolders.push_back(path + "/");
        } else if (S_ISREG(st.st_mode) && strcasecmp(n.c_str(), name.c_str()) == 0) {
            out.push_back({0, folder, n});
            if (out.size() >= size_t(kMaxCandidates)) break;
        }
    }
    // The folder is closed before going deeper, so a deep tree doesn't hold one open handle per
    // level.
    closedir(dir);
    // readdir gives no fixed order. Sorting makes the visiting order of subfolders repeatable,
    // which matters when the candidate cap cuts the search short.
    std::sort(subfolders.begin(), subfolders.end());
    for (const std::string& s : subfolders)
        collect(s, device, name, out, depth + 1);
}

// Tells whether the file can be opened right now by opening it, so a missing file, a lack of
// permission and an empty name all give false.
bool opens(const SamplerSample* s) {
    app::FileSpec spec;
    if (!SamplerSampleGetFileSpec(s, spec)) return false;
    app::FileRef ref = 0;
    if (app::FileOpenRead(spec, ref) != 0) return false;
    app::FileClose(ref);
    return true;
}

bool same_volume(const std::string& a, const std::string& b) {
    // A hook set in the sampler state replaces the device comparison completely.
    if (Sampler().same_volume) return Sampler().same_volume(a, b);
    struct stat sa {
    }, sb{};
    // A path that can't be examined counts as another volume. SamplerSampleMoveFile then takes the
    // copying route instead of a plain rename.
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev;
}

} // namespace

// Compares two paths backwards from their ends, ignoring case and treating the three separators as
// equal. For "/old/Drums/Kicks/" and "/new/drums/kicks/" it matches "kicks" and "drums", stops at
// "d" against "w", and returns 10 with levels set to 2. Separators are not counted as characters.
int32_t PathTailMatch(const std::string& a, const std::string& b, int32_t* levels) {
    auto sep = [](char c) { return c == '/' || c == '\\' || c == ':'; };
    int32_t chars = 0, whole = 0, separators = 0;
    size_t i = a.size(), j = b.size();
    while (i > 0 && j > 0) {
        char x = a[i - 1], y = b[j - 1];
        if (sep(x) && sep(y)) {
            // A separator matched after a matched segment closes a whole folder level.
            if (separators++ > 0) ++whole;
        } else if (std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)) && !sep(x) && !sep(y)) {
            // Characters of a partly matching folder name count too: "/a/xkick/" and "/b/kick/"
            // give 4 characters but no whole level. That is why callers look at the levels as
            // well.
            ++chars;
        } else {
            break;
        }
        --i;
        --j;
    }
    if (levels) *levels = whole;
    return chars;
}

// Returns one bit per difference, and the size of the bit is its weight when SamplerFindAudioFile
// sorts by the mask. A different channel count alone gives 0x100 and ranks behind rate and file
// size together, which give 0x28. With copy set, s takes over the other sample's values, but its
// name and folder stay as they are.
uint32_t SamplerSampleCompare(SamplerSample* s, const SamplerSample* other, bool copy) {
    uint32_t mask = 0;
    struct Field {
        int32_t offset;
        uint32_t bit;
    };
    static constexpr Field fields[] = {{sample::kDataOffset, 0x2},     {sample::kFrames, 0x80},
                                       {sample::kRate, 0x8},           {sample::kBits, 0x10},
                                       {sample::kChannelsUsed, 0x100}, {sample::kBigEndian, 0x4},
                                       {sample::kFileType, 0x40},      {sample::kFileSize, 0x20}};
    for (const Field& f : fields) {
        if (s->u32(f.offset) == other->u32(f.offset)) continue;
        mask |= f.bit;
        if (copy) s->set_u32(f.offset, other->u32(f.offset));
    }
    // This field is carried over on copy but takes no part in the mask.
    if (copy) s->set_u32(sample::kChannels, other->u32(sample::kChannels));
    // The lowest bit stands for another volume, so it decides only between candidates whose other
    // bits are equal. An empty folder is looked up as the root folder.
    if (!same_volume(s->folder().empty() ? "/" : s->folder(), other->folder())) mask |= 0x1;
    return mask;
}

std::vector<std::string> SamplerSearchRoots(int32_t mode) {
    SamplerState& st = Sampler();
    return st.search_roots ? st.search_roots(mode) : default_roots(mode);
}

// Tries the folder where the last lost file turned up, then searches the roots, ranks what it
// finds and asks the user when the best ones tie. On success the sample points to the new file and
// is flagged as changed; on failure its folder is what it was before. Callers test that the file
// can't be opened before they come here.
bool SamplerFindAudioFile(SamplerSample* s) {
    SamplerState& st = Sampler();
    const std::string own_folder = s->folder();
    // The whole folder has to match, so files from a subfolder of the moved folder still go
    // through the search.
    if (!st.relocated_from.empty() && strcasecmp(own_folder.c_str(), st.relocated_from.c_str()) == 0) {
        // set_folder leaves the flags alone, so a failed try can be undone by setting the old
        // folder again.
        s->set_folder(st.relocated_to);
        if (opens(s)) {
            // With size and rate on record, a file of that name in the remembered folder is
            // accepted at once. Without them the file is read and must have the same number of
            // frames.
            if (s->u32(sample::kFileSize) >= 1 && s->u32(sample::kRate) >= 1) {
                // These flags are set by hand because set_folder doesn't set them, unlike
                // SamplerSampleSetFile further down.
                s->add_flags(SamplerFlagModified | SamplerFlagSampleChanged);
                return true;
            }
            app::FileSpec spec;
            SamplerSampleGetFileSpec(s, spec);
            std::unique_ptr<SamplerSample> probe(SamplerSampleConstruct(&spec, nullptr));
            if (probe && probe->frames() == s->frames()) {
                SamplerSampleSetFile(s, spec);
                // Fills in the size, rate and other fields that the sample lacked.
                SamplerSampleCompare(s, probe.get(), true);
                return true;
            }
        }
        // The old folder must be back before the search, since the candidates are compared with
        // the sample and a failure has to leave it unchanged.
        s->set_folder(own_folder);
    }

    audio::WaitCursorScope wait;
    std::vector<app::FileSpec> files;
    const auto roots =
        st.search_roots ? st.search_roots(st.prefs.search_volumes) : default_roots(st.prefs.search_volumes);
    for (std::string root : roots) {
        if (root.empty()) continue;
        if (root.back() != '/') root += '/';
        struct stat rs {};
        // A root that can't be examined is skipped. Its device number is what keeps collect from
        // crossing into other mounts.
        if (stat(root.c_str(), &rs) != 0) continue;
        collect(root, rs.st_dev, s->name(), files, 0);
        audio::WaitCursorPoll();
    }
    // Owns its probe sample, so candidates can be moved but not copied, and those not chosen are
    // freed when the list goes.
    struct Candidate {
        std::unique_ptr<SamplerSample> sample;
        uint32_t mask = 0;
        int32_t tail = 0, levels = 0;
    };
    std::vector<Candidate> c;
    for (const app::FileSpec& f : files) {
        if (f.folder == own_folder) continue; // the file that could not be opened
        std::unique_ptr<SamplerSample> probe(SamplerSampleConstruct(&f, nullptr));
        if (!probe) continue;
        // A probe whose file could not be read keeps kUnreadRate from its constructor. It is
        // dropped unless its file type equals that of the sample.
        const bool usable = probe->u32(sample::kFileType) == s->u32(sample::kFileType) ||
                            (probe->frames() >= 1 && probe->u32(sample::kRate) >= 1 &&
                             probe->u32(sample::kRate) != sample::kUnreadRate);
        if (!usable) continue;
        Candidate k;
        k.mask = SamplerSampleCompare(s, probe.get(), false);
        // Only the folders are compared, because the file names already match.
        k.tail = PathTailMatch(probe->folder(), own_folder, &k.levels);
        k.sample = std::move(probe);
        c.push_back(std::move(k));
    }
    // Fewer differences first; among equal ones the path sharing more of the old one's end.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 0; i + 1 < c.size(); ++i) {
            const Candidate& a = c[i];
            const Candidate& b = c[i + 1];
            // The tail must be strictly longer, so equal neighbours are never swapped back and
            // forth and the loop ends. A longer tail counts only with at least one whole shared
            // level. Because of that extra condition this is not a strict weak ordering, so it
            // can't be handed to std::sort.
            bool swap = a.mask > b.mask || (a.mask == b.mask && b.tail > a.tail && b.levels >= 1);
            if (swap) {
                std::swap(c[i], c[i + 1]);
                swapped = true;
            }
        }
    }
    // When size or rate is missing on the sample, those fields differ for reasons that say nothing
    // about the candidate. Frame count and file type then thin out the list from its end, each
    // only if the best candidate itself agrees, and the first entry stays.
    if (!c.empty() && s->frames() > 0 && (s->u32(sample::kFileSize) < 1 || s->u32(sample::kRate) < 1)) {
        if (c[0].sample->frames() == s->frames())
            while (c.size() > 1 && c.back().sample->frames() != s->frames())
                c.pop_back();
        if (c[0].sample->u32(sample::kFileType) == s->u32(sample::kFileType))
            while (c.size() > 1 && c.back().sample->u32(sample::kFileType) != s->u32(sample::kFileType))
                c.pop_back();
    }
    // A mask of 0 or 1 means that no compared field differs, apart from the volume. Anything with
    // another mask is dropped from the sorted tail.
    if (!c.empty() && c[0].mask <= 1)
        while (c.size() > 1 && c.back().mask != c[0].mask)
            c.pop_back();
    // The first candidate wins without a question if it has fewer differences, such as 0x20
    // against 0x28. Two full matches are settled only if the first one shares both more characters
    // and more whole levels.
    if (c.size() >= 2) {
        const bool closer =
            c[0].mask == c[1].mask && c[0].mask <= 1 && c[0].tail > c[1].tail && c[0].levels > c[1].levels;
        if (closer || c[0].mask < c[1].mask) c.resize(1);
    }
    size_t chosen = 0;
    if (c.empty()) return false;
    // The first two have equal masks here. At most three are offered, even if the list is longer.
    if (c.size() >= 2) {
        const std::string n = s->name();
        const std::string f1 = c[0].sample->folder(), f2 = c[1].sample->folder();
        int answer;
        if (c.size() == 2) {
            answer = app::ShowAlertFormatted(1, kAlertFoundTwice, {n.c_str(), f1.c_str(), f2.c_str()});
        } else {
            const std::string f3 = c[2].sample->folder();
            answer = app::ShowAlertFormatted(1, kAlertFoundSeveral,
                                             {n.c_str(), f1.c_str(), f2.c_str(), f3.c_str()});
        }
        // Cancel leaves the sample and the remembered folders untouched.
        if (answer < 2) return false;
        chosen = size_t(answer - 2);
    }
    app::FileSpec spec;
    SamplerSampleGetFileSpec(c[chosen].sample.get(), spec);
    // Remembering both folders lets the next sample from the same old folder skip the search.
    st.relocated_from = own_folder;
    SamplerSampleSetFile(s, spec);
    st.relocated_to = spec.folder;
    SamplerSampleCompare(s, c[chosen].sample.get(), true);
    return true;
}

namespace {

// Copies `from` into a fresh file beside `to` and renames it into place once every byte was
// written and read back equal; a failure leaves no partial target.
int32_t copy_verified(const app::FileSpec& from, const app::FileSpec& to) {
    app::FileRef in = 0, out = 0;
    if (int32_t err = app::FileOpenRead(from, in); err != 0) return err;
    uint32_t size = 0;
    app::FileGetSize(in, &size);
    // The temporary file lies in the target's own folder, so the final rename stays within one
    // file system. For "kick.wav" it is ".kick.wav.part".
    const std::string temp = to.folder + "." + to.name + ".part";
    app::FileSpec temp_spec{0, to.folder, "." + to.name + ".part"};
    // Clears a leftover of an interrupted copy before a new file is created.
    app::FileDeletePath(temp);
    int32_t err = app::FileCreate(temp_spec);
    if (err == 0) err = app::FileOpenReadWrite(temp_spec, out);
    std::vector<uint8_t> block, check;
    try {
        block.resize(kCopyBlock);
        check.resize(kCopyBlock);
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes an ordinary error, so the closing and deleting below still
        // take place.
        err = kErrMemory;
    }
    if (err == 0) err = app::FileSetEnd(out, size);
    // The position has 64 bits because a 32-bit size can go beyond what int32_t holds. A file of
    // 300000 bytes goes in blocks of 131072, 131072 and 37856.
    for (int64_t at = 0; err == 0 && at < int64_t(size); at += kCopyBlock) {
        const uint32_t n = uint32_t(std::min<int64_t>(kCopyBlock, int64_t(size) - at));
        err = app::FileReadAt(in, block.data(), at, n);
        if (err == 0) err = app::FileWriteAt(out, block.data(), at, n);
        if (err == 0) err = app::FileReadAt(out, check.data(), at, n);
        if (err == 0 && std::memcmp(block.data(), check.data(), n) != 0) err = app::kIoErr;
    }
    // The data is flushed before the rename, so that the final name isn't given to contents still
    // waiting to be written.
    if (out && err == 0 && fsync(out) != 0) err = app::kIoErr;
    if (out) app::FileClose(out);
    app::FileClose(in);
    if (err == 0) err = app::FileRenamePath(0, temp, to.path());
    // This also covers a failed rename, when the temporary file is complete but has no place to
    // go.
    if (err != 0) app::FileDeletePath(temp);
    return err;
}

// Gives true only if both files open, have the same size and read back the same bytes. A read
// error counts as a difference, and two empty files are equal.
bool same_contents(const app::FileSpec& a, const app::FileSpec& b) {
    app::FileRef ra = 0, rb = 0;
    if (app::FileOpenRead(a, ra) != 0) return false;
    if (app::FileOpenRead(b, rb) != 0) {
        app::FileClose(ra);
        return false;
    }
    uint32_t sa = 0, sb = 0;
    app::FileGetSize(ra, &sa);
    app::FileGetSize(rb, &sb);
    bool equal = sa == sb;
    std::vector<uint8_t> x(kCopyBlock), y(kCopyBlock);
    for (int64_t at = 0; equal && at < int64_t(sa); at += kCopyBlock) {
        const uint32_t n = uint32_t(std::min<int64_t>(kCopyBlock, int64_t(sa) - at));
        equal = app::FileReadAt(ra, x.data(), at, n) == 0 && app::FileReadAt(rb, y.data(), at, n) == 0 &&
                std::memcmp(x.data(), y.data(), n) == 0;
    }
    app::FileClose(ra);
    app::FileClose(rb);
    return equal;
}

// A key or mouse button pressed since the last look, as the window side answers it.
bool user_interrupted() {
    const SamplerState& st = Sampler();
    return st.user_interrupted && st.user_interrupted();
}

} // namespace

// Brings the sample's file into the folder and returns true if it is there afterwards, even if
// nothing had to be done. A move makes the sample point to the new place; a copy leaves it on the
// source. The alert state carries the "No Message" answer from one call to the next, and without
// it the alert comes each time.
bool SamplerSampleMoveFile(SamplerSample* s, const app::FileSpec& target_folder, bool copy,
                           int32_t* alert_state) {
    app::FileSpec source;
    const bool named = SamplerSampleGetFileSpec(s, source);
    if (!named || !opens(s)) {
        if (!alert_state || *alert_state == 0) {
            std::string n = s->name();
            if (app::ShowAlertFormatted(1, kAlertCantFind, {n.c_str()}) == 2 && alert_state) *alert_state = 1;
        }
        return false;
    }
    app::FileSpec target{0, target_folder.folder, source.name};
    // This must come before the existence tests, which would otherwise find the source itself at
    // the target.
    if (target.path() == source.path()) return true;
    int32_t err = 0;
    if (!copy && same_volume(source.folder, target.folder)) {
        // Tested first so that no rename is tried onto an existing file of that name.
        if (access(target.path().c_str(), F_OK) == 0)
            err = app::kDuplicateFileErr;
        else
            err = app::FileRenamePath(0, source.path(), target.path());
        if (err == 0) {
            SamplerSampleSetFile(s, target);
            // The source spec was taken before the sample was redirected, so it still names the
            // old folder.
            RemoveFolderOfSpec(source);
            return true;
        }
        app::ReportFileError(err);
        return false;
    }
    // An existing target counts as done only when it holds the same bytes; the source is
    // deleted only after a copy that was read back equal.
    if (access(target.path().c_str(), F_OK) == 0)
        err = same_contents(source, target) ? 0 : app::kDuplicateFileErr;
    else
        err = copy_verified(source, target);
    if (err != 0) {
        app::ReportFileError(err);
        return false;
    }
    if (!copy) {
        // The read-only state is lifted before the delete and then carried over to the new file.
        const bool read_only = FileClearReadOnly(source);
        app::FileDeleteWithOverview(source);
        RemoveFolderOfSpec(source);
        SamplerSampleSetFile(s, target);
        if (read_only) FileSetReadOnly(target);
    }
    return true;
}

// Works in stages: gather the used samples, find lost ones, ask about those still missing, check
// the space, make the folder, save an instrument file when copying, and then handle the audio
// files. With as_folder the audio goes straight into the target folder, otherwise into a subfolder
// named after the instrument.
void SamplerInstrumentMoveAudio(SamplerInstrument* in, const app::FileSpec& target, bool copy,
                                bool as_folder) {
    // Purging frees samples, so it has to happen before pointers to them are gathered below.
    SamplerInstrumentPurgeDeleted(in);
    app::ProgressScope progress(true);
    const std::string inst_name = SamplerInstrumentBaseName(in);
    int32_t sample_count = 0;
    for (SamplerObject* o = in->heads[kKindSample]; o; o = o->next)
        ++sample_count;
    int32_t used = 0, missing = 0;
    uint64_t bytes_needed = 0;
    std::vector<SamplerSample*> samples;
    for (SamplerObject* o = in->heads[kKindSample]; o; o = o->next) {
        auto* s = static_cast<SamplerSample*>(o);
        if (!SamplerFirstZoneOfSample(in, s)) continue;
        ++used;
        if (!opens(s)) {
            const std::string line = inst_name + ":" + s->name();
            app::ProgressScopeUpdate(progress, used, sample_count, "Searching...", line.c_str(), 0);
            // A file found here changes the sample's path, which is what the save at the end looks
            // for.
            if (!SamplerFindAudioFile(s)) {
                ++missing;
                continue;
            }
        }
        samples.push_back(s);
        // A move within one volume is a rename and needs no room. The sum has 64 bits because
        // several 32-bit sizes can exceed 4 GiB.
        if (copy || !same_volume(s->folder(), target.folder)) bytes_needed += s->u32(sample::kFileSize);
    }
    if (missing) {
        // Anything but "Do it" stops before a file or folder is touched. Going on leaves out the
        // missing samples.
        if (app::ShowAlertFormatted(1, kAlertMissing, {missing, used, copy ? "copy" : "move"}) != 2) return;
    }
    if (samples.empty()) return;
    uint32_t unit = 0, free_units = 0, total = 0, extra = 0;
    app::DiskFreeSpace(target.folder, &unit, &free_units, &total, &extra);
    const uint64_t free_bytes = uint64_t(unit) * free_units;
    if (free_bytes < bytes_needed + kSpaceReserve) return;
    app::FileSpec audio_folder{0, target.folder, ""};
    if (!as_folder) {
        audio_folder.name = SamplerInstrumentBaseName(in);
        if (audio::files::FolderSpecMakeSubfolder(audio_folder) != 0) return;
    }
    if (copy) {
        app::FileSpec instruments{0, target.folder, kSamplerFolderName};
        if (audio::files::FolderSpecMakeSubfolder(instruments) == 0) {
            app::FileSpec file = instruments;
            file.name = as_folder ? target.name + ".kvq" : SamplerInstrumentDisplayName(in);
            if (as_folder && target.name.empty()) file.name = SamplerInstrumentDisplayName(in);
            // Saving to the copy must not rebind the open instrument, so its own spec and flag are
            // put back and later saves go to its own file.
            const app::FileSpec own = in->spec;
            const bool saved_flag = in->saved_under_new_spec;
            app::ProgressScopeUpdate(progress, 0, 1, "Copy instrument file", inst_name.c_str(), 0);
            app::ReportFileError(SamplerInstrumentSave(in, &file, &audio_folder));
            in->spec = own;
            in->saved_under_new_spec = saved_flag;
        }
    }
    // The alert state lives for one instrument, so "No Message" silences the rest of this loop and
    // the next instrument starts fresh.
    int32_t done = 0, changed = 0, alert_state = 0;
    int32_t step = 0;
    for (SamplerSample* s : samples) {
        const std::string line = inst_name + ":" + s->name();
        app::ProgressScopeUpdate(progress, ++step, int32_t(samples.size()),
                                 copy ? "Copy Audiofiles" : "Move Audiofiles", line.c_str(), 0);
        if (SamplerSampleMoveFile(s, audio_folder, copy, &alert_state)) ++done;
        if (s->flags() & SamplerFlagSampleChanged) ++changed;
    }
    // The subfolder was made above, and with no file delivered there is no use for it.
    if (done == 0 && !as_folder) RemoveFolderOfSpec(audio_folder);
    // New paths are saved at once only if the instrument has no other unsaved changes, which would
    // be written along with them. A purge that removed something counts as such a change.
    if (changed && !(in->flags() & SamplerFlagModified))
        app::ReportFileError(SamplerInstrumentSave(in, nullptr, nullptr));
}

void SamplerCmdMoveAsFolder(SamplerInstrument* in, bool copy) {
    if (!in) return;
    app::FileSpec target{0, SamplerFolder(), SamplerInstrumentBaseName(in)};
    if (!SamplerAskSaveFileName(target, "Sampler Instrument", SamplerFolder(),
                                copy ? "Copy instrument as folder:" : "Move instrument as folder:"))
        return;
    app::FileSpec folder{0, target.folder, target.name};
    if (audio::files::FolderSpecMakeSubfolder(folder) != 0) return;
    // SamplerInstrumentMoveAudio builds the name of the instrument file from this name, so it is
    // set again after the folder was made.
    folder.name = target.name;
    SamplerInstrumentMoveAudio(in, folder, copy, true);
}

// Bit 0 means copy and bit 1 means only instruments in use, so 3 backs up the used ones and 0
// moves everything.
void SamplerCmdMoveUsedOrAll(int32_t flags) {
    SamplerState& st = Sampler();
    const bool copy = flags & 1, used_only = flags & 2;
    const char* prompt = used_only ? (copy ? "Backup USED into folder:" : "Move USED into folder:")
                                   : (copy ? "Backup/Copy ALL into folder:" : "Move ALL into folder:");
    if (used_only) {
        bool any = false;
        for (SamplerInstrument* in = st.instruments; in; in = in->list_next)
            any |= in->open_count > 0;
        if (!any) {
            app::ShowAlert(1, kAlertNoneInUse);
            return;
        }
    }
    app::FileSpec target;
    if (used_only && st.current_document) app::PathToFileSpec(st.current_document(), target);
    if (!SamplerAskSaveFileName(target, "", SamplerFolder(), prompt)) return;
    app::FileSpec folder{0, target.folder, target.name};
    if (audio::files::FolderSpecMakeSubfolder(folder) != 0) return;
    // The question appears only after a key or button was pressed, and it is checked between
    // instruments, so the current one is finished first.
    auto aborted = [] { return user_interrupted() && app::ShowAlert(1, kAlertAbort) == 2; };
    if (used_only) {
        for (SamplerInstrument* in = st.instruments; in; in = in->list_next) {
            if (in->open_count < 1) continue;
            SamplerInstrumentMoveAudio(in, folder, copy, false);
            if (aborted()) break;
        }
    } else {
        for (SamplerInstrument* in = SamplerMenuNextInstrument(nullptr); in;
             in = SamplerMenuNextInstrument(in)) {
            SamplerInstrumentMoveAudio(in, folder, copy, false);
            if (!aborted()) continue;
            // Leaving the menu walk early has to be announced; a walk that runs to its end needs
            // no such call.
            SamplerMenuEndWalk();
            break;
        }
    }
    // rmdir removes only an empty folder, so this clears the new folder if nothing went into it
    // and otherwise does nothing.
    rmdir(folder.folder.c_str());
}

} // namespace mizar::sampler
