#pragma once
// Finding a pool entry's file: in its folder, in the folder where an earlier missing file of the
// batch turned up, beside the song, by searching the drives, or by asking the user; stereo files
// the running drivers cannot play are split into mono halves; files are added to the pool, also
// as split stereo pairs. A "drive" is a mounted file system of the drive list; a folder from a
// song of another platform ("D:\Audio\") counts as missing. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/file_layer.h"
#include "app/platform/handles.h"

namespace mizar::audio::files {

// One per batch of files (one song load). Memory only.
struct AudioSearchState {
    int32_t found_elsewhere = 0; // then `folder` is tried first for the next files
    uint16_t volume = 0;
    // 2 before the first question; then the last answer (1 Search, 2 Skip, 3 Manually); -1 after
    // "Skip All"; 0 after a search that found nothing.
    int16_t answer = 2;
    uint32_t reserved = 0;
    std::string folder;      // where the last missing file was found
    std::string song_folder; // the song's own folder, empty for a song without file
};

// The batch's stereo answer: ask for each file, batch mode (ask once for all), load as they are,
// convert all.
enum StereoAnswer : int32_t { kStereoAsk = 0, kStereoLoad = 2, kStereoConvert = 4, kStereoBatch = 5 };

struct AudioLocateState {
    int32_t stereo_answer = kStereoAsk;
    bool silent = false; // no overview build and no online mark (a caller's probe)
    app::FileSpec split_left, split_right;
    // The user's choice of a file (the spec offered as default): the type code, 0 when cancelled.
    std::function<uint32_t(app::FileSpec& spec)> choose_file;
};
AudioLocateState& AudioLocate();
void AudioLocateReset();

constexpr const char* kAlertNotFound = "[1][Audio file|\"@\"|not found!| ]&";
constexpr const char* kButtonsFirst = "[Search|Skip All|Manually]";
constexpr const char* kButtonsLater = "[Search|Skip|Manually]";
constexpr const char* kButtonsContinue = "[Continue]";
constexpr const char* kAlertEmpty = "[1][\"@\"|is empty! ][Cancel]";
constexpr const char* kAlertMonoStereo = "[1][Mono/Stereo Conflict!][Cancel]";
constexpr const char* kAlertDriveRefused =
    "[1][\"@\"|from drive/partition|\"@\"|can not be used.|Drive/partition not allowed!][Ok]";
constexpr const char* kAlertStereo =
    "[1][\"@\"|is a stereo audio file.|Has to be converted into|2 separate mono "
    "audio files.][Abort|Load&|Convert&]";
constexpr const char* kAlertIncluded = "[1][\"@\"|is already included!| ][Cancel]";
constexpr const char* kAlertSmaller = "[2][\"@\"|has smaller size!|Use anyway?| ][Cancel|Use]";
constexpr const char* kAlertRegionsChanged = "[1][% invalid region(s)|changed!][Ok]";

// 1 found, opened and read (the entry filled); 0 the file is (or was) split into two mono files
// named in AudioLocate().split_left/right, which the caller adds instead; negative: not found,
// refused or skipped, the entry as it was. The file is closed again before the return.
int32_t AudioFileLocate(uint8_t* entry, AudioSearchState* state, bool stereo_handling);

// A match of the drive search.
struct AudioSearchMatch {
    bool allowed = false; // the drive may be used for audio
    uint32_t size = 0;    // bytes
    uint32_t type = 0;    // of its extension, 0 for none
    bool same_drive = false;
    app::FileSpec spec;
};
// +1 same type, +2 drive allowed, +4 same drive, +8 smaller than recorded, +16 larger, +32 same
// size; -1 for a folder path of 128 characters or more.
int32_t AudioSearchScore(const AudioSearchMatch& match, uint32_t entry_type, uint32_t recorded_size);
// Highest score first; equal scores keep their order.
void AudioSearchSort(std::vector<AudioSearchMatch>& matches, uint32_t entry_type, uint32_t recorded_size);
// Scans every drive of the drive list (one file system each, no linked folders) for the entry's
// name; 1 with the chosen file (asked when found more than once), 0 when nothing was taken.
int32_t AudioFileSearchDrives(app::FileSpec& out, uint8_t* entry, const std::string& former_folder);

// 0 when the file opens (closed again), else the open error.
int32_t AudioFileExists(const app::FileSpec& spec);
void AudioFileEntryClearLocation(uint8_t* entry);
void AudioFileEntryReRegister(uint8_t* entry);
// 1 when the stereo entry's split halves both exist (named in left/right); else, unless only
// checking, splits the file and answers whether that worked. 0 for a file that is not stereo.
int32_t AudioFileSplitPairPrepare(uint8_t* entry, int32_t unused, app::FileSpec* left, app::FileSpec* right,
                                  bool only_check);

// Adds a file (or replaces the file of `replace`): the new id; 0 after a refusal the user saw
// (and after a replace); -1 on failure. Type 0 stands for 'Sd2f'.
int32_t AudioFileAddFromSpec(uint8_t* replace, int32_t unused, const app::FileSpec* spec, uint32_t type,
                             bool use_given_spec);
// Adds two mono halves as a linked pair: the left entry's id, or -1.
int32_t AudioFileAddSplitPair(const app::FileSpec& left, const app::FileSpec& right);
int32_t AudioFileReplaceAsk(uint8_t* entry);
// The visible entry (fade files included) of that name and folder, compared without case, or -1.
int32_t AudioFileIdOfSpec(const app::FileSpec& spec);
// Links two entries as a split pair: partner fields id + 4, sides 0 and 1, the left created first.
void AudioFileLinkPair(int32_t left_id, int32_t right_id);

// Files below `folder` whose extension (a leading '*' ignored) matches without case, at most
// `maximum`; "." and "..", links and folders deeper than 100 levels are skipped. Answers 0.
int32_t FolderFindByExtension(const app::FileSpec& folder, const std::string& extension, int32_t maximum,
                              int32_t* count, std::vector<app::FileSpec>* found);
// The recording folder as a spec with an empty name.
app::FileSpec RecordingFolderSpec();
void SetRecordingFolderSource(std::function<std::string()> source);
// Writes the handle's data into a new file: the entry's frame count of bytes when given, never
// more than the handle holds. 0 or the error.
int32_t HandleWriteToFile(app::Handle handle, const app::FileSpec& spec, const uint8_t* entry);

// Locates every entry of the current song, one search state for the song (loaded from
// `song_path`, empty for none). The count of entries found.
int32_t AudioPoolLocateAll(const std::string& song_path);
// Whether a batch since the last call found a file somewhere else than the song names (the
// song then names the new place and is worth saving); the call clears it.
bool AudioPoolTakeFilesFoundElsewhere();

} // namespace mizar::audio::files
