/*
 * Writes regions out as audio files of their own and gives events regions they don't share.
 * ConvertRegionsToFiles saves the regions of a folder's selected events and points the events at
 * the new files, ConvertRegionsToIndividualRegions only duplicates regions inside the pool, and
 * SaveSelectedRegions exports the regions chosen in the pool. The pool lives in the song, so
 * adding to it can move entries, regions and event lists: work is kept as ids, region numbers and
 * list offsets, and pointers are fetched again after each such step. Halves of a split pair are
 * saved under one stem and keep matching region numbers.
 */
#include "audio/files/region_files.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "audio/engine/file_names.h"
#include "audio/files/file_copies.h"
#include "audio/files/file_formats.h"
#include "audio/files/file_info.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_services.h"
#include "audio/files/region_events.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio::files {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;
using song::Addr;

namespace {

// Bounds the search in free_stem, which tests at most 999 names.
constexpr int kNamingTries = 1000;
// Offset 0 can be a real place in a list, so "none" needs a value no offset takes.
constexpr Addr kNoPartner = ~Addr(0);

song::SongArena* S() {
    return song::CurrentSong();
}
int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}
Addr list_of(int32_t folder) {
    return song::EventsOfObject(song::kTableSequences, folder);
}
bool is_region_event(Addr e) {
    return S()->contains(e) && e + rev::kSize <= S()->end() &&
           song::UnitStatus(e) == song::ev::kStatusRegionLaunch;
}
// AudioFilePartner answers with the entry itself for an unpaired file; here that becomes null, so
// callers can simply test the pointer.
uint8_t* split_partner(uint8_t* e) {
    uint8_t* p = AudioFilePartner(e);
    return p == e ? nullptr : p;
}
bool exists(const app::FileSpec& s) {
    return AudioFileExists(s) == 0;
}

// An event to convert, by its place in the folder's list: the pool grows inside the song, so
// the list itself may move while the files are added.
struct Job {
    // Offsets count from the start of the list. They survive a move of the whole list, but not
    // events being inserted or removed in front of them.
    Addr offset = 0, partner_offset = kNoPartner;
};

// The name of a region's file: the stem with the type's mono extension, or a split half's own.
std::string file_name(const std::string& stem, uint32_t type, const uint8_t* half, bool pair) {
    const AudioFileType* t = AudioFileTypeRecord(type);
    if (!pair) return stem + t->mono;
    // A half's stem is cut to 27 characters before its side's extension is added, while a single
    // file keeps the full stem. Both halves have to be named through here to end up with matching
    // names.
    return stem.substr(0, 27) + (half[afe::kSide] == 1 ? t->right : t->left);
}

// The region's name made a file name, numbered _1, _2 ... until no file of it exists for any of
// the halves (a file just made for another event of the same region is never replaced).
std::string free_stem(const std::string& region_name, uint32_t type, const std::vector<uint8_t*>& halves,
                      const std::string& folder_override, int32_t volume_override) {
    std::string base = region_name;
    FileNameSanitize(base, 0);
    if (base.empty()) base = "Region";
    std::string stem = base;
    for (int k = 1; k < kNamingTries; ++k) {
        bool taken = false;
        // A stem is free only when the names of all halves are, so a pair never gets two different
        // numbers. Without a folder override each half is looked for beside its own source file.
        for (uint8_t* h : halves) {
            app::FileSpec own;
            AudioFileGetSpec(own, h);
            const std::string name = file_name(stem, type, h, halves.size() == 2);
            const app::FileSpec s{folder_override.empty() ? own.volume : volume_override,
                                  folder_override.empty() ? own.folder : folder_override, name};
            taken |= exists(s);
        }
        if (!taken) break;
        // The number goes on the base and not on the last try: "Vox" is followed by "Vox_1" and
        // then "Vox_2".
        stem = base + "_" + std::to_string(k);
    }
    return stem;
}

bool ask_save(app::FileSpec* spec, int32_t* type_index, const std::string& title) {
    if (RegionFiles().ask_save) return RegionFiles().ask_save(spec, type_index, title);
    // The order matters: SaveSelectedRegions reads index 1 as Wave, 2 as AIFF and anything else as
    // the source file's type.
    const std::vector<app::AudioFileType> types = {
        {0, "Original Type", {}}, {kTypeWave, "Wave", {".wav"}}, {kTypeAiff, "AIFF", {".aif"}}};
    return app::AskSaveAudioFiles(*spec, *type_index, types, title);
}

bool ask_folder(app::FileSpec* folder, int32_t count) {
    if (RegionFiles().ask_folder) return RegionFiles().ask_folder(folder, count);
    app::FileSpec spec;
    // The name is just a text for the dialog. The caller uses only the volume and folder that come
    // back.
    spec.name = std::to_string(count) + " file(s) to be saved";
    int32_t index = 0;
    const std::vector<app::AudioFileType> types = {{0, "Original Type", {}}};
    if (!app::AskSaveAudioFiles(spec, index, types, "Save Regions")) return false;
    *folder = spec;
    return true;
}

} // namespace

RegionFilesHooks& RegionFiles() {
    static RegionFilesHooks hooks;
    return hooks;
}

// Points the event at region 0 of another file and moves one use from the old region to the new.
// Returns 0 with nothing changed when the file has no region or the event is not a region event.
int32_t SetEventAudioFile(Addr event, int32_t file_id) {
    uint8_t* target = AudioFileById(file_id);
    if (!S() || !target || !is_region_event(event) || AudioEntryRegionCount(target) < 1) return 0;
    uint8_t* p = S()->ptr(event);
    int32_t anchor = 0;
    // Has to run before the file id and region are overwritten below, because the old region is
    // found through those fields.
    if (uint8_t* old = AudioRegionOfEvent(p)) {
        anchor = int32_t(le32(old + arg::kAnchor));
        if (i16(old + arg::kUseCount) > 0)
            put_le16(old + arg::kUseCount, uint16_t(i16(old + arg::kUseCount) - 1));
    }
    uint8_t* r = RegionAt(target, 0);
    const int32_t length = int32_t(le32(r + arg::kLength));
    // The old anchor is kept as far as the new region reaches: 2000 stays 2000 in a length of 8000
    // and becomes 1499 in a length of 1500. An empty region gets 0.
    put_le32(r + arg::kAnchor, uint32_t(std::clamp(anchor, 0, std::max(0, length - 1))));
    put_le16(r + arg::kUseCount, uint16_t(i16(r + arg::kUseCount) + 1));
    put_le16(p + rev::kFileId, uint16_t(file_id));
    put_le16(p + rev::kRegion, 0);
    return 1;
}

// Works in two passes: the first gathers jobs and sizes without changing anything, the second
// saves, adds and relinks after the user has agreed. Returns the number of files made, 0 when
// cancelled or nothing was selected, or the error code of a failed save. Files and events finished
// before a failure stay as they are.
int32_t ConvertRegionsToFiles(int32_t folder, const std::function<bool()>& prepare) {
    if (!S()) return 0;
    std::vector<Job> jobs;
    int64_t bytes = 0;
    int32_t files = 0;
    Addr list = list_of(folder);
    for (Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!is_region_event(e) || !song::UnitSelected(e)) continue;
        const uint8_t* p = S()->ptr(e);
        uint8_t* entry = AudioFileById(i16(p + rev::kFileId));
        const uint8_t* region = AudioRegionOfEvent(p);
        if (!entry || !region || !entry[afe::kOnline]) continue;
        // The partner is looked up whether or not it is selected, so converting one half of a pair
        // converts the other too.
        const Addr partner = AudioEventPartner(list, e, false);
        // The pair is converted from its earlier selected event.
        if (partner && partner < e && song::UnitSelected(partner)) continue;
        const int32_t halves = split_partner(entry) ? 2 : 1;
        bytes += int64_t(halves) * AudioEntryFrameBytes(int32_t(le32(region + arg::kLength)), entry);
        files += halves;
        jobs.push_back({e - list, partner ? partner - list : kNoPartner});
    }
    if (files == 0) {
        app::ShowAlert(1, kAlertNoRegionSelected);
        return 0;
    }
    // One percent is added to the audio bytes for the estimate: 1,000,000 is shown as 1,010,000.
    const std::string size = FormatMemorySize(bytes + bytes / 100);
    if (app::ShowAlertFormatted(1, kAlertRegionFilesToCreate, {files, size.c_str()}) != 1) return 0;
    const int where = app::ShowAlert(2, kAlertRegionFilesWhere);
    if (where != 2 && where != 3) return 0;
    // Stays empty for answer 2, and the empty folder later means that each file goes beside its
    // source.
    app::FileSpec chosen;
    if (where == 3 && !ask_folder(&chosen, files)) return 0;

    // Runs after the last question and before the first change, so returning false still cancels
    // cleanly.
    if (prepare && !prepare()) return 0;
    AudioPoolPurgeMarked();
    song::SongChange lock;
    int32_t made = 0;
    bool first = true;
    for (const Job& job : jobs) {
        // The previous job added files to the pool, so list, event, entry and region are all
        // looked up again from the stored offset.
        list = list_of(folder);
        const Addr e = list + job.offset;
        if (!is_region_event(e)) continue;
        const uint8_t* p = S()->ptr(e);
        uint8_t* entry = AudioFileById(i16(p + rev::kFileId));
        const uint8_t* region = AudioRegionOfEvent(p);
        if (!entry || !region) continue;
        const int32_t index = i16(p + rev::kRegion);
        const uint32_t type = le32(entry + afe::kType);
        // The right half first: the pool finds the pair from the left half's name.
        std::vector<uint8_t*> halves{entry};
        if (uint8_t* other = split_partner(entry)) {
            // A left entry puts its right partner in front and a right entry puts its left one
            // behind, so the order is right, left whichever half the event plays.
            if (entry[afe::kSide] == 0)
                halves.insert(halves.begin(), other);
            else
                halves.push_back(other);
        }
        const std::string stem =
            free_stem(AudioRegionName(region), type, halves, chosen.folder, chosen.volume);
        const int32_t event_file = i16(p + rev::kFileId);
        // Ids and not entry pointers are carried through the saving, and each entry is fetched
        // again by its id.
        std::vector<int32_t> sources;
        for (uint8_t* h : halves)
            sources.push_back(AudioFileIdOfEntry(h));
        app::FileSpec last;
        for (int32_t source : sources) {
            uint8_t* h = AudioFileById(source);
            // The event's region number applies to its own file; the other half's region is
            // reached through AudioPartnerRegion.
            const uint8_t* r = source == event_file ? RegionAt(h, index)
                                                    : AudioPartnerRegion(AudioFileById(event_file), index);
            if (!h || !r) continue;
            app::FileSpec own;
            AudioFileGetSpec(own, h);
            const std::string name = file_name(stem, type, h, halves.size() == 2);
            last = {chosen.folder.empty() ? own.volume : chosen.volume,
                    chosen.folder.empty() ? own.folder : chosen.folder, name};
            const int32_t err = SaveRegionAsFile(last, type, source, index, int32_t(le32(r + arg::kStart)),
                                                 int32_t(le32(r + arg::kLength)), 0, false);
            // Earlier jobs may already have changed the pool, so the update is posted on this way
            // out too.
            if (err != 0) {
                SaveRegionLastError() = 0;
                AudioPoolPost(515, -1);
                return err;
            }
            ++made;
        }
        int32_t other_new = -1;
        // Just the last file's name is passed. For a pair that is the left half, and the id of the
        // right one comes back in other_new.
        const int32_t last_new = AddAudioFileToPool(last, type, &other_new, first);
        first = false;
        if (last_new < 0) continue;
        // The last half saved is the left one, or the only one.
        const bool event_is_last = sources.back() == event_file;
        list = list_of(folder);
        SetEventAudioFile(list + job.offset, event_is_last ? last_new : other_new);
        if (job.partner_offset != kNoPartner && other_new >= 0)
            SetEventAudioFile(list + job.partner_offset, event_is_last ? other_new : last_new);
    }
    SaveRegionLastError() = 0;
    AudioPoolPost(515, -1);
    return made;
}

// Gives each selected event that shares its region a copy of its own. Of three selected events on
// region 5 the first keeps it and the other two get copies; if an unselected event uses region 5
// as well, all three get copies. Returns the number of copies made, a pair counting once.
int32_t ConvertRegionsToIndividualRegions(int32_t folder) {
    if (!S()) return 0;
    struct Use {
        int32_t file, region;
        bool selected;
        Addr offset;
    };
    // A snapshot of the list that is not updated as copies are handed out, so sharing is judged by
    // the state before the first change.
    std::vector<Use> uses;
    Addr list = list_of(folder);
    for (Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!is_region_event(e)) continue;
        const uint8_t* p = S()->ptr(e);
        uses.push_back({i16(p + rev::kFileId), i16(p + rev::kRegion), song::UnitSelected(e), e - list});
    }
    std::vector<Addr> done; // partner events already given the partner's copy
    int32_t made = 0;
    for (size_t i = 0; i < uses.size(); ++i) {
        const Use& u = uses[i];
        if (!u.selected || !AudioFileById(u.file) ||
            std::find(done.begin(), done.end(), u.offset) != done.end())
            continue;
        // Shared with an unselected event, or with an earlier selected one that keeps it.
        bool shared = false;
        for (size_t j = 0; j < uses.size() && !shared; ++j)
            shared = j != i && uses[j].file == u.file && uses[j].region == u.region &&
                     (!uses[j].selected || j < i);
        if (!shared) continue;
        list = list_of(folder);
        // Looked up before the region number changes, since partners are recognised by equal
        // region numbers.
        const Addr partner = AudioEventPartner(list, list + u.offset, false);
        const Addr partner_offset = partner ? partner - list : kNoPartner;
        const int32_t copy = AudioRegionDuplicate(u.file, u.region, partner != 0);
        // A failed copy ends the run. Events already given a copy keep it, and they are still
        // counted and posted below.
        if (copy < 0) break;
        list = list_of(folder);
        put_le16(S()->ptr(list + u.offset) + rev::kRegion, uint16_t(copy));
        if (partner_offset != kNoPartner) {
            // Both halves get the same number, otherwise AudioEventPartner would no longer match
            // them.
            put_le16(S()->ptr(list + partner_offset) + rev::kRegion, uint16_t(copy));
            done.push_back(partner_offset);
        }
        ++made;
    }
    if (made) AudioPoolPost(515, -1);
    return made;
}

// Runs in stages: collect the files, extend the choice to partner halves, list the regions, ask,
// write, and add to the pool last. Returns the number of files written, 0 when cancelled, or an
// error code.
int32_t SaveSelectedRegions() {
    std::vector<int32_t> ids;
    {
        AudioIterState st;
        st.user = &ids;
        // The callback can't capture, so the id vector travels in the state's user pointer.
        // Entries with a negative selection byte are passed over.
        AudioRegionsForEach(&st, [](AudioIterState* s) {
            if (int8_t(s->entry[afe::kSelection]) >= 0)
                static_cast<std::vector<int32_t>*>(s->user)->push_back(s->id);
        });
    }
    // The byte is read as signed, so 0 and values from 0x80 up both count as not chosen.
    auto chosen = [](const uint8_t* r) { return int8_t(r[arg::kState]) >= 1; };
    // A region chosen in one half of a split pair chooses the same region of the other half.
    bool paired = false;
    for (int32_t id : ids) {
        uint8_t* e = AudioFileById(id);
        if (!split_partner(e)) continue;
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i) {
            uint8_t* pr = AudioPartnerRegion(e, i);
            // Only a state of exactly 0 is raised, so a partner region with a negative state keeps
            // it and stays out.
            if (chosen(RegionAt(e, i)) && pr && pr[arg::kState] == 0) {
                pr[arg::kState] = 1;
                paired = true;
            }
        }
    }
    if (paired) AudioPoolPost(515, -1);

    struct Item {
        int32_t id, index;
    };
    std::vector<Item> items;
    int64_t bytes = 0;
    for (int32_t id : ids) {
        uint8_t* e = AudioFileById(id);
        if (!e[afe::kOnline]) continue;
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i) {
            const uint8_t* r = RegionAt(e, i);
            if (!chosen(r)) continue;
            bytes += AudioEntryFrameBytes(int32_t(le32(r + arg::kLength)), e);
            items.push_back({id, i});
        }
    }
    const int32_t count = int32_t(items.size());
    if (count == 0) {
        app::ShowAlert(1, kAlertNoRegionSelected);
        return 0;
    }
    const std::string size = FormatMemorySize(bytes + bytes / 100);
    if (app::ShowAlertFormatted(1, kAlertRegionFilesToCreate, {count, size.c_str()}) != 1) return 0;

    // One region, or the two halves of one, is saved under the name the user gives.
    uint8_t* first = AudioFileById(items[0].id);
    // Two items count as one region only when they have the same region number and the second file
    // is the first one's partner. Two regions of one file, or of unrelated files, are named
    // automatically.
    const bool single = count == 1 || (count == 2 && items[0].index == items[1].index &&
                                       AudioFileById(items[1].id) == split_partner(first));
    app::FileSpec spec;
    AudioFileGetSpec(spec, first);
    spec.name = single ? AudioRegionName(RegionAt(first, items[0].index))
                       : std::to_string(count) + " regions to be saved";
    int32_t type_index = 0;
    if (!ask_save(&spec, &type_index, single ? "Save Region As:" : "Save Regions")) return 0;
    const bool add = app::ShowAlert(1, kAlertAddFilesToPool) == 2;
    std::string given = spec.name;
    if (single) {
        // The dialog may have put an extension on the name.
        AudioFileTypeMatchExtension(given, 5);
    }

    std::vector<std::pair<app::FileSpec, uint32_t>> written;
    // Holds file and region pairs already written. Both halves of a pair are in `items`, and the
    // second is skipped because the first one's turn saved both.
    std::vector<std::pair<int32_t, int32_t>> done;
    int32_t made = 0;
    for (const Item& item : items) {
        if (std::find(done.begin(), done.end(), std::pair{item.id, item.index}) != done.end()) continue;
        uint8_t* e = AudioFileById(item.id);
        if (!e) continue;
        // With "Original Type" the type is taken per region, so one run can write files of
        // different types.
        const uint32_t type = type_index == 1   ? kTypeWave
                              : type_index == 2 ? kTypeAiff
                                                : le32(e + afe::kType);
        // A split pair's halves are saved together under one stem.
        std::vector<int32_t> halves{item.id};
        // The other half joins only if its region is chosen too; otherwise this one is saved as a
        // single file with the mono extension.
        if (uint8_t* other = split_partner(e)) {
            const uint8_t* pr = AudioPartnerRegion(e, item.index);
            if (pr && chosen(pr)) halves.push_back(AudioFileIdOfEntry(other));
        }
        std::vector<uint8_t*> entries;
        for (int32_t id : halves)
            entries.push_back(AudioFileById(id));
        const bool pair = entries.size() == 2;
        const std::string stem = single ? given
                                        : free_stem(AudioRegionName(RegionAt(e, item.index)), type, entries,
                                                    spec.folder, spec.volume);
        for (uint8_t* h : entries) {
            const int32_t id = AudioFileIdOfEntry(h);
            done.push_back({id, item.index});
            const uint8_t* r = RegionAt(h, item.index);
            const app::FileSpec to{spec.volume, spec.folder, file_name(stem, type, h, pair)};
            app::FileSpec own;
            AudioFileGetSpec(own, h);
            int32_t err = 0;
            // Written over its own source the file would be cut before it was read.
            if (own.path() == to.path())
                err = app::kDuplicateFileErr;
            else
                err = SaveRegionAsFile(to, type, id, count == 1 ? -1 : item.index,
                                       int32_t(le32(r + arg::kStart)), int32_t(le32(r + arg::kLength)), 0,
                                       false);
            // The first failure ends the run before the pool step: files already written stay on
            // disk but aren't added. The alert here is for the same-file case, for which
            // SaveRegionAsFile was not called.
            if (err != 0) {
                if (err == app::kDuplicateFileErr) app::ReportFileErrorWithName(err, to);
                SaveRegionLastError() = 0;
                return err;
            }
            written.push_back({to, type});
            ++made;
        }
    }
    SaveRegionLastError() = 0;
    if (add) {
        // Added once all are written, so both halves of a pair are there to be linked.
        bool show = true;
        for (const auto& [to, type] : written) {
            // A file the pool already has is not added twice. Skipping it leaves `show` set, so
            // the flag goes to the first file that is really added.
            if (AudioFileFindSame(to) >= 0) continue;
            AddAudioFileToPool(to, type, nullptr, show);
            show = false;
        }
    }
    AudioPoolPost(515, -1);
    return made;
}

} // namespace mizar::audio::files
