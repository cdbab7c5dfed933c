#pragma once
// The song's audio file pool: one AudioFileEntry per file in the audio file table of the song
// arena, a 570-byte head followed by 116-byte AudioRegion records. Both are byte images of the
// song file (little-endian; four-character codes are 32-bit values, first character highest).
// An entry's id is the byte offset of its master pointer in the table. Entry pointers point into
// the arena and do not survive a change of the song's size. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "app/platform/file_layer.h"
#include "song/arena.h"

namespace mizar::audio::files {

constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kTypeWave = FourCC("WAVE"), kTypeAiff = FourCC("AIFF"), kTypeRaw = FourCC("Sd2f"),
                   kTypeSfil = FourCC("SFIL"), kTypeDrfi = FourCC("DRFI"), kTypeRex = FourCC("REX "),
                   kTypeRex2 = FourCC("REX2"), kTypeRcso = FourCC("RCSO");
constexpr uint32_t kEntryTag = FourCC("AUFL"), kFadeTag = FourCC("FADE"), kMediTag = FourCC("MEDI");

// AudioFileEntry head.
namespace afe {
constexpr uint32_t kHeadSize = 570;
constexpr uint32_t kInitSize = 686; // a head and one region
constexpr uint32_t kShortSize = 0, kNext = 2, kSize = 4, kReserved8 = 8, kReserved12 = 12, kTag = 16;
constexpr uint32_t kOnline = 20, kFlags = 21, kPathForm = 22, kSelection = 23, kNameWidth = 24;
constexpr uint32_t kName = 26, kNameField = 124, kNameEnd = 57; // 31 characters in use
constexpr uint32_t kCompression = 150, kFolder = 154, kFolderField = 256, kFolderEnd = 409;
constexpr uint32_t kType = 472, kFileSize = 476, kDataOffset = 480, kFrames = 484, kRate = 488;
constexpr uint32_t kChannels = 492, kBits = 494, kOverview = 496, kOverviewSize = 500, kRegionCount = 504;
constexpr uint32_t kCreation = 508, kFileRef = 510, kVolume = 512, kFolderId = 514, kEngine518 = 518;
constexpr uint32_t kDriverHandle31 = 522, kEngine526 = 526, kPartner = 530, kSide = 534, kEngine535 = 535;
constexpr uint32_t kWaveColour = 536, kWorkCounter = 538, kRecordPosition = 542, kRecorded1 = 546;
constexpr uint32_t kRecorded2 = 550, kDriverHandle3 = 558, kDriverHandleNative = 562, kFadeFile = 566;
constexpr uint32_t kRowState = 568;
constexpr uint8_t kFlagUnfolded = 0x01, kFlagBackground = 0x04, kFlagRecorder = 0x10,
                  kFlagOverviewDirty = 0x20;
constexpr uint16_t kRowStateFresh = 0x8000;
} // namespace afe

// AudioRegion.
namespace arg {
constexpr uint32_t kSize = 116;
constexpr uint32_t kUseCount = 0, kColour = 2, kReserved4 = 4, kRenderAgain = 5, kStart = 6, kLength = 14;
constexpr uint32_t kAnchor = 22, kState = 26, kLock = 27, kNameWidth = 28, kNameField = 30, kName = 31;
constexpr uint32_t kNameFieldSize = 32, kFadeKey = 62, kTag = 80, kLoopStart = 84, kLoopLength = 88;
constexpr uint32_t kRootKey = 92, kFineTune = 93, kReserved102 = 102, kSavedNumber = 110, kTempoCache = 112;
constexpr int8_t kDeleted = -2;
} // namespace arg

// The older 268-byte head.
namespace old {
constexpr uint32_t kHeadSize = 268, kName = 10, kFolder = 42, kTail = 170, kTailSize = 98;
constexpr uint32_t kCurrentTail = 472; // the tail's place in the current head
} // namespace old

constexpr int32_t kNoFile = -1;

inline uint8_t* RegionAt(uint8_t* entry, int32_t n) {
    return entry + afe::kHeadSize + arg::kSize * uint32_t(n);
}

// Lookup and size.
uint8_t* AudioFileById(int32_t id);
uint8_t* AudioFileByIdInSong(song::SongArena* song, int32_t id);
int32_t AudioFileIdOfEntry(const uint8_t* entry);
uint32_t AudioFileTableSize();
uint8_t* AudioRegionById(int32_t id, int32_t index);
// An arrange audio event ('$', file id at +12, region index at +22).
uint8_t* AudioRegionOfEvent(const uint8_t* event);
uint8_t* AudioLastRegionFile();
int32_t AudioFileEntrySize(const uint8_t* entry, int32_t id);
void AudioFileEntrySetSize(uint8_t* entry, int32_t id, int32_t size);
// The regions an entry really holds: its count bounded by the bytes of its record in the song.
int32_t AudioEntryRegionCount(const uint8_t* entry);

// Creation and removal.
void AudioFileEntryInit(uint8_t* entry, const app::FileSpec& spec, uint32_t type);
int32_t AudioFileEntryAdd(const uint8_t* entry_template, int32_t size, bool numbered);
int AudioFileEntryRemove(uint8_t* entry, int32_t id);
int32_t AudioRegionDuplicate(int32_t id, int32_t source_index, bool with_partner);
// Run-time words back to their load state (side-table indices, overview, file reference).
void AudioFileEntryResetRunTime(uint8_t* entry);
void AudioPoolResetRunTime();

// Names and types.
struct AudioFileType {
    uint32_t type;
    uint8_t extension_length;
    char mono[5], left[5], right[5];
    const char* display_name;
};
constexpr int kAudioFileTypeRows = 11;
const AudioFileType* AudioFileTypeTable(); // 11 rows and the terminating record
const AudioFileType* AudioFileTypeRecord(uint32_t type);
void AudioFileTypeExtensionCopy(std::string& dest, uint32_t type);
// The side index (2 × row, + 1 for a right half) of a side extension, -1 for none, -2 for a cut
// mono extension (flag 4). Flag 1 cuts the match off the name; flag 2 answers the remaining length.
int32_t AudioFileTypeMatchExtension(std::string& name, int flags);
std::string AudioFileTypeExtension(int32_t side_index, const uint8_t* entry);
int AudioFileMakeName(std::string& name, uint32_t type, int32_t number);
void SplitStereoNamesMark(app::FileSpec& left, app::FileSpec& right);
void NumberedNameAppend(std::string& name, size_t max_length, int32_t number);
std::string AudioEntryName(const uint8_t* entry);
void AudioEntrySetName(uint8_t* entry, const std::string& name);
std::string AudioRegionName(const uint8_t* region);                // the visible name from +31
void AudioRegionSetName(uint8_t* region, const std::string& name); // at most 30 characters

// File location.
void AudioFileGetSpec(app::FileSpec& spec, uint8_t* entry);
void AudioFileSetSpec(uint8_t* entry, const app::FileSpec& spec);
int32_t FolderSpecMakeSubfolder(app::FileSpec& spec);

// Walks.
struct AudioIterState;
using AudioIterFn = void (*)(AudioIterState* state);
struct AudioIterState {
    uint8_t* entry = nullptr;
    int32_t id = kNoFile;
    int32_t result = 0;
    uint8_t* region = nullptr;
    int32_t index = 0;
    int32_t stop = 0;
    void* user = nullptr; // the caller's own
};
int32_t AudioRegionsForEach(AudioIterState* state, AudioIterFn fn);
int32_t AudioRegionsForEachAll(AudioIterState* state, AudioIterFn fn);
int32_t AudioRegionsForEachSimple(AudioIterFn fn);
int32_t AudioRegionsOfFileForEach(AudioIterState* state, int32_t id, AudioIterFn fn);
int32_t AudioRegionsOfEntryForEach(uint8_t* entry, AudioIterFn fn);
int32_t AudioFileCall(int32_t id, AudioIterFn fn);
// Makes every open song current in turn and sums fn's answers; a negative answer stops the walk.
// The song that was current is current again afterwards.
int32_t ForEachOpenDocument(int32_t (*fn)(intptr_t argument), intptr_t argument);
// Sorts the non-empty slots of a table and writes each object's successor id at link offset;
// answers the first id, 0xFFFF for an empty table, -1 when the pairs could not be had.
using ObjectCompareFn = int (*)(const uint8_t* a, int32_t id_a, const uint8_t* b, int32_t id_b);
int32_t ObjectTableSortLinked(uint32_t table, ObjectCompareFn compare, uint32_t link_offset);
// Writes the pool's display order by creation number and stores its first id in the song.
// Display order by the mode (0 creation, 1 name, 2 size, 3 folder, 4 bit depth; -1 keeps the
// song's); with redraw the windows are told.
void AudioPoolResort(int mode = -1, bool redraw = false);

// Layout conversion: mode 2 older to current, mode 3 current to older. With in_buffer the record
// is a separate buffer of at least 570 + regions bytes (no song bytes move).
int32_t AudioFileEntryConvertLayout(uint8_t* entry, int mode, bool in_buffer);

// Regions after an edit of the file (the entry's new frame count already stored).
struct AudioEditRecord {
    int32_t range_start = 0, range_end = 0, shift = 0;
    uint16_t replace = 0;
    int32_t old_start = 0, old_length = 0, new_start = 0, new_length = 0;
    uint8_t* entry = nullptr; // written back: the entry, found again
    int32_t changed = 0;      // written: regions changed
    int32_t lost_events = 0;  // written: regions dropped that had events
};
int32_t AudioRegionsAdjustAfterEdit(uint8_t* entry, AudioEditRecord* edit);

// The pool's program state.
struct AudioPoolState {
    uint8_t* last_region_file = nullptr;
    int32_t index_error_budget = 3;
    int32_t include_hidden = 0;
    int32_t sort_first = 0xFFFF;
    int32_t idle_refreshes = 0;
    int32_t deferred_refreshes = 0;
    // Called for region 0 of a file whose start, length or anchor changed, or (`loop`) whose loop
    // was set (sampler zones).
    void (*zones_refresh)(uint8_t* entry, uint8_t* region, bool loop) = nullptr;
    void (*region_changed)(int32_t id, int32_t index) = nullptr; // the engine's notice
    // The songs of the open documents (installed by the document layer); without it, the current.
    std::vector<song::SongArena*> (*open_songs)() = nullptr;
};
AudioPoolState& AudioPool();
void ResetAudioPool();
// Installs the pool's size rule into the song model.
void AudioPoolInstall();

} // namespace mizar::audio::files
