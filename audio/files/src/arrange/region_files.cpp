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

constexpr int kNamingTries = 1000;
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
    Addr offset = 0, partner_offset = kNoPartner;
};

// The region's name made a file name, numbered _1, _2 ... until no file of it exists for any of
// the halves (a file just made for another event of the same region is never replaced).
std::string free_stem(const std::string& region_name, const std::vector<uint8_t*>& halves,
                      const std::string& folder_override, int32_t volume_override) {
    std::string base = region_name;
    FileNameSanitize(base, 0);
    if (base.empty()) base = "Region";
    std::string stem = base;
    for (int k = 1; k < kNamingTries; ++k) {
        bool taken = false;
        for (uint8_t* h : halves) {
            app::FileSpec own;
            AudioFileGetSpec(own, h);
            std::string name = stem;
            if (halves.size() == 1)
                name += AudioFileTypeRecord(le32(h + afe::kType))->mono;
            else
                AppendChannelExtension(name, h);
            const app::FileSpec s{folder_override.empty() ? own.volume : volume_override,
                                  folder_override.empty() ? own.folder : folder_override, name};
            taken |= exists(s);
        }
        if (!taken) break;
        stem = base + "_" + std::to_string(k);
    }
    return stem;
}

bool ask_folder(app::FileSpec* folder, int32_t count) {
    if (RegionFiles().ask_folder) return RegionFiles().ask_folder(folder, count);
    app::FileSpec spec;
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

int32_t SetEventAudioFile(Addr event, int32_t file_id) {
    uint8_t* target = AudioFileById(file_id);
    if (!S() || !target || !is_region_event(event) || AudioEntryRegionCount(target) < 1) return 0;
    uint8_t* p = S()->ptr(event);
    int32_t anchor = 0;
    if (uint8_t* old = AudioRegionOfEvent(p)) {
        anchor = int32_t(le32(old + arg::kAnchor));
        if (i16(old + arg::kUseCount) > 0)
            put_le16(old + arg::kUseCount, uint16_t(i16(old + arg::kUseCount) - 1));
    }
    uint8_t* r = RegionAt(target, 0);
    const int32_t length = int32_t(le32(r + arg::kLength));
    put_le32(r + arg::kAnchor, uint32_t(std::clamp(anchor, 0, std::max(0, length - 1))));
    put_le16(r + arg::kUseCount, uint16_t(i16(r + arg::kUseCount) + 1));
    put_le16(p + rev::kFileId, uint16_t(file_id));
    put_le16(p + rev::kRegion, 0);
    return 1;
}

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
    const std::string size = FormatMemorySize(bytes + bytes / 100);
    if (app::ShowAlertFormatted(1, kAlertRegionFilesToCreate, {files, size.c_str()}) != 1) return 0;
    const int where = app::ShowAlert(2, kAlertRegionFilesWhere);
    if (where != 2 && where != 3) return 0;
    app::FileSpec chosen;
    if (where == 3 && !ask_folder(&chosen, files)) return 0;

    if (prepare && !prepare()) return 0;
    AudioPoolPurgeMarked();
    song::SongChange lock;
    int32_t made = 0;
    bool first = true;
    for (const Job& job : jobs) {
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
            if (entry[afe::kSide] == 0)
                halves.insert(halves.begin(), other);
            else
                halves.push_back(other);
        }
        const std::string stem = free_stem(AudioRegionName(region), halves, chosen.folder, chosen.volume);
        const int32_t event_file = i16(p + rev::kFileId);
        std::vector<int32_t> sources;
        for (uint8_t* h : halves)
            sources.push_back(AudioFileIdOfEntry(h));
        app::FileSpec last;
        for (int32_t source : sources) {
            uint8_t* h = AudioFileById(source);
            const uint8_t* r = source == event_file ? RegionAt(h, index)
                                                    : AudioPartnerRegion(AudioFileById(event_file), index);
            if (!h || !r) continue;
            app::FileSpec own;
            AudioFileGetSpec(own, h);
            std::string name = stem;
            if (halves.size() == 1)
                name += AudioFileTypeRecord(type)->mono;
            else
                AppendChannelExtension(name, h);
            last = {chosen.folder.empty() ? own.volume : chosen.volume,
                    chosen.folder.empty() ? own.folder : chosen.folder, name};
            const int32_t err = SaveRegionAsFile(last, type, source, index, int32_t(le32(r + arg::kStart)),
                                                 int32_t(le32(r + arg::kLength)), 0, false);
            if (err != 0) {
                SaveRegionLastError() = 0;
                AudioPoolPost(515, -1);
                return err;
            }
            ++made;
        }
        int32_t other_new = -1;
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

} // namespace mizar::audio::files
