#pragma once
// The objects of a sampler instrument: the instrument, its zones, groups, samples and parameter
// sets. Each object is an 84-byte chunk header and a data block, both byte images laid out as in
// the instrument file (".kvq") and kept in the machine's byte order in memory, so reading and
// writing copy them whole. GUI thread, except where a routine says otherwise.
#include <atomic>
#include <cstdint>
#include <string>

#include "app/platform/file_layer.h"
#include "audio/engine/sample_converters.h"

namespace mizar::sampler {

constexpr uint32_t FourCC(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kTagSobt = FourCC("SOBT");
constexpr uint32_t kFileTypeWave = FourCC("WAVE");

// Results of the instrument layer besides the file layer's own codes.
constexpr int32_t kErrParam = -50;
constexpr int32_t kErrNoInstrumentChunk = -12345;
constexpr int32_t kErrMemory = -108;
constexpr int32_t kErrNotFound = -43;
constexpr int32_t kErrFileChanged = -39;

enum SamplerKind : int32_t {
    kKindInstrument = 0,
    kKindZone = 1,
    kKindGroup = 2,
    kKindSample = 3,
    kKindParams = 4
};
constexpr int kKindCount = 5;

// The chunk header.
namespace hdr {
constexpr int32_t kSize = 84;
constexpr int32_t kPlatform = 0, kVersion = 1, kKind = 3, kDataSize = 4, kIndex = 8, kFlags = 12, kTag = 16,
                  kName = 20;
constexpr int32_t kNameBytes = 64, kNameMax = 63;
} // namespace hdr

constexpr uint32_t kFlagSelected = 0x1;
constexpr uint32_t kFlagOpen = 0x2;
constexpr uint32_t SamplerFlagModified = 0x4;
constexpr uint32_t SamplerFlagDeleted = 0x8;
constexpr uint32_t SamplerFlagSampleChanged = 0x20;
constexpr uint32_t SamplerFlagSorted = 0x40;
constexpr uint32_t SamplerFlagEmbedded = 0x1000000;
constexpr uint32_t kFlagCopyMark = 0x40000000;
constexpr uint32_t kFlagUsedMark = 0x80000000;

namespace inst {
constexpr int32_t kDataSize = 40;
constexpr int32_t kZoneCount = 4, kGroupCount = 8, kSampleCount = 12, kParamsCount = 16;
} // namespace inst

namespace zone {
constexpr int32_t kDataSize = 104;
constexpr int32_t kFlags = 0, kKeyNote = 1, kFineTune = 2, kPan = 3, kVolume = 4, kScale = 5, kKeyLow = 6,
                  kKeyHigh = 7, kVelLow = 9, kVelHigh = 10, kSampleStart = 12, kSampleEnd = 16,
                  kLoopStart = 20, kLoopEnd = 24, kLoopCrossfade = 28, kLoopTune = 32, kLoopFlags = 33,
                  kLoop2Start = 36, kLoop2End = 40, kAttack = 52, kDecay = 56, kRelease = 64,
                  kSustainLevel = 74, kCoarseTune = 80, kOutput = 82, kTempo = 84, kGroupIndex = 88,
                  kSampleIndex = 92, kSliceWord = 96;
// Zone flags.
constexpr uint8_t kOneShot = 0x1, kPitchOff = 0x2, kReverse = 0x4, kVelocityRange = 0x8, kOwnOutput = 0x40;
// Loop flags.
constexpr uint8_t kLoopOn = 0x1, kLoopEqualPower = 0x2, kLoopFromFile = 0x80;
} // namespace zone

namespace group {
constexpr int32_t kDataSize = 96;
constexpr int32_t kVolume = 0, kPan = 1, kVoices = 2, kGroupFlags = 3, kVelLow = 5, kVelHigh = 6,
                  kOutputChoice = 8, kCoarseTune = 9, kFineTune = 10, kReleaseDecay = 16, kTranspose = 72,
                  kTrigger = 73, kOutput = 74, kSelectNote = 75, kLoopLength = 76, kSelectGroupIndex = 80,
                  kSelectBy1 = 84, kSelectController = 85, kKeyLow = 88, kKeyHigh = 89, kSelectBy2 = 92,
                  kSelectBy3 = 93;
constexpr uint8_t kSelectNone = 0, kSelectNote_ = 1, kSelectGroup = 2, kSelectCtrl = 3, kSelectBend = 4;
} // namespace group

namespace sample {
constexpr int32_t kDataSize = 336;
constexpr int32_t kDataOffset = 0, kFrames = 4, kRate = 8, kBits = 12, kChannels = 16, kChannelsUsed = 20,
                  kBigEndian = 24, kFileType = 28, kFileSize = 32, kFolder = 80;
constexpr int32_t kFolderBytes = 256, kFolderMax = 255;
constexpr uint32_t kUnreadRate = 44123; // a sample whose file was never read
} // namespace sample

namespace params {
constexpr int32_t kDataSize = 304;
constexpr int32_t kCount = 0, kIds = 4, kValues = 104, kEntries = 100;
} // namespace params

class SamplerObject;
class SamplerInstrument;
class SamplerZone;
class SamplerGroup;
class SamplerSample;
class SamplerParams;
struct SamplerKeyMap;
struct StreamBuffer;

class SamplerObject {
public:
    explicit SamplerObject(SamplerKind kind, int32_t data_size);
    virtual ~SamplerObject();
    SamplerObject(const SamplerObject&) = delete;
    SamplerObject& operator=(const SamplerObject&) = delete;
    // The start of the object's data block (null for the base).
    virtual uint8_t* Data() { return nullptr; }
    const uint8_t* Data() const { return const_cast<SamplerObject*>(this)->Data(); }

    SamplerKind kind() const { return SamplerKind(header[hdr::kKind]); }
    int32_t data_size() const;
    uint32_t flags() const;
    void set_flags(uint32_t f);
    void add_flags(uint32_t f) { set_flags(flags() | f); }
    void clear_flags(uint32_t f) { set_flags(flags() & ~f); }
    bool deleted() const { return (flags() & SamplerFlagDeleted) != 0; }
    uint32_t index() const;
    void set_index(uint32_t i);
    std::string name() const;
    void SetName(const std::string& name); // at most 63 characters are taken

    // Data block fields at their offsets, in the machine's byte order.
    uint8_t u8(int32_t off) const { return block_[off]; }
    int8_t s8(int32_t off) const { return int8_t(block_[off]); }
    uint32_t u32(int32_t off) const {
        return uint32_t(block_[off]) | uint32_t(block_[off + 1]) << 8 | uint32_t(block_[off + 2]) << 16 |
               uint32_t(block_[off + 3]) << 24;
    }
    int32_t s32(int32_t off) const { return int32_t(u32(off)); }
    void set_u8(int32_t off, uint8_t v) { block_[off] = v; }
    void set_u32(int32_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            block_[off + i] = uint8_t(v >> (8 * i));
    }

    SamplerObject* next = nullptr; // next object of the same list
    uint8_t header[hdr::kSize] = {};

protected:
    uint8_t* block_ = nullptr; // the kind's data block, what Data() answers, for the field accessors
};

class SamplerZone final : public SamplerObject {
public:
    explicit SamplerZone(int32_t index);
    uint8_t* Data() override { return data; }
    uint8_t data[zone::kDataSize] = {};
    SamplerSample* sample = nullptr;
    SamplerGroup* group = nullptr;
    uint8_t layer = 0; // key-map layer 0..31
};

class SamplerGroup final : public SamplerObject {
public:
    explicit SamplerGroup(int32_t index);
    uint8_t* Data() override { return data; }
    uint8_t data[group::kDataSize] = {};
    SamplerGroup* copy = nullptr;         // the copy made of this group, while zones are copied
    SamplerGroup* select_group = nullptr; // the group named by the select group index
    SamplerGroup* chain_next = nullptr;   // set by the key-map build for groups selected by group
    bool enabled = true;
    bool advanced = false;
    uint8_t select_mask = 0;
};

// How a sample's audio is held for playing: nothing, whole (float or in the file's format), or
// streamed (preload buffers and an open file).
struct SampleMemory {
    audio::SampleReader converter = nullptr;
    float* float_memory = nullptr;
    uint8_t* raw_memory = nullptr;
    int32_t allocated_bytes = 0;
    int32_t channel_offsets[2] = {0, 1};
    int32_t embedded_offset = 0; // file offset of audio data inside the instrument file, 0 none
    int stream_files[2] = {-1, -1};
    StreamBuffer* preload = nullptr;
    std::atomic<int32_t> stream_lead{0x7fffffff}; // frames; read by the voices
};

class SamplerSample final : public SamplerObject {
public:
    explicit SamplerSample(int32_t index);
    ~SamplerSample() override;
    uint8_t* Data() override { return data; }
    uint8_t data[sample::kDataSize] = {};
    SampleMemory memory;
    int32_t embedded_length = 0; // bytes of embedded audio behind the data block in the file
    std::string folder() const;
    void set_folder(const std::string& folder);
    int32_t bytes_per_sample() const { return (s32(sample::kBits) + 7) / 8; }
    uint32_t frames() const { return u32(sample::kFrames); }
    uint32_t channels() const { return u32(sample::kChannels); }
    uint32_t channels_used() const { return u32(sample::kChannelsUsed); }
    // Audio in memory or on the stream, so the key map may play it.
    bool HasAudio() const {
        return memory.float_memory || memory.raw_memory || memory.preload || memory.stream_files[0] >= 0;
    }
};

class SamplerParams final : public SamplerObject {
public:
    SamplerParams();
    uint8_t* Data() override { return data; }
    uint8_t data[params::kDataSize] = {};
};

class SamplerInstrument final : public SamplerObject {
public:
    SamplerInstrument();
    ~SamplerInstrument() override;
    uint8_t* Data() override { return data; }
    uint8_t data[inst::kDataSize] = {};

    app::FileSpec spec;
    int16_t open_count = 0;
    SamplerObject* heads[kKindCount] = {}; // kinds 1 to 4
    // Published whole; the renderer takes it with SamplerKeyMapAcquire (keymap.h).
    std::atomic<SamplerKeyMap*> key_map{nullptr};
    std::atomic<int32_t> key_map_readers{0};
    uint8_t voices_on_key[128] = {};
    uint8_t key_states[128] = {};
    uint8_t played_key = 60, played_velocity = 100;
    int16_t last_select_key = -1, last_select_velocity = -1;
    bool menu_marked = false;
    bool saved_under_new_spec = false;
    bool listed_outside_scan = false;
    int32_t release_trigger_zones = 0, trigger2_zones = 0, note_selected_groups = 0, chained_groups = 0;
    SamplerInstrument* list_next = nullptr; // program-wide list of instruments in memory

    SamplerObject* head(int kind) const { return heads[kind]; }
};

// Construction.
SamplerInstrument* SamplerInstrumentConstruct(bool named);
SamplerZone* SamplerZoneConstruct(int32_t index, const SamplerZone* source);
SamplerGroup* SamplerGroupConstruct(int32_t index, const SamplerGroup* source);
SamplerSample* SamplerSampleConstruct(const app::FileSpec* spec, const SamplerSample* source);
SamplerParams* SamplerParamsConstruct();
// "Zone" 0 -> "Zone #1".
std::string SamplerDefaultName(const std::string& base, int32_t index);

// List operations.
void SamplerInstrumentAddObject(SamplerInstrument* in, SamplerObject* object, bool keep_sample_order);
void SamplerInstrumentRemoveObject(SamplerInstrument* in, SamplerObject* object);
SamplerObject* SamplerInstrumentObjectAt(const SamplerInstrument* in, int kind, int32_t position);
int32_t SamplerInstrumentIndexOf(const SamplerInstrument* in, int kind, const SamplerObject* object);
int32_t SamplerInstrumentNextIndex(const SamplerInstrument* in, int kind);
void SamplerInstrumentRecount(SamplerInstrument* in, int kind);
void SamplerInstrumentSetFlags(SamplerInstrument* in, int kind, uint32_t bits, uint32_t mask);
void SamplerInstrumentClearFlags(SamplerInstrument* in, int kind, uint32_t bits);
int32_t SamplerInstrumentCountFlagged(const SamplerInstrument* in, int kind, uint32_t bits,
                                      bool include_deleted);
int32_t SamplerInstrumentCountRefs(SamplerInstrument* in, SamplerObject* object, bool clear);
void SamplerInstrumentPurgeDeleted(SamplerInstrument* in);
SamplerSample* SamplerInstrumentFindSample(const SamplerInstrument* in, const app::FileSpec& spec);
int32_t SamplerInstrumentSort(SamplerInstrument* in, int kind, int key);
int32_t SamplerInstrumentMarkUnusedGroups(SamplerInstrument* in);
void SamplerClearUsedMarks(SamplerInstrument* in, int kind);
int32_t SamplerInstrumentSelectByNote(SamplerInstrument* in, bool apply);
void SamplerGroupUpdateSelectMask(SamplerGroup* g);
// The first zone not flagged deleted that plays the sample, or null.
SamplerZone* SamplerFirstZoneOfSample(const SamplerInstrument* in, const SamplerSample* s);

// Samples and their audio files.
void SamplerSampleSetFile(SamplerSample* s, const app::FileSpec& spec);
bool SamplerSampleGetFileSpec(const SamplerSample* s, app::FileSpec& spec);
bool SamplerSampleIsFile(const SamplerSample* s, const app::FileSpec& spec);
bool SamplerSampleReadInfo(SamplerSample* s);
void SamplerSampleFixPath(SamplerSample* s, uint8_t platform);

// The instrument file.
int32_t SamplerInstrumentLoad(SamplerInstrument* in, const app::FileSpec* spec);
int32_t SamplerInstrumentSave(SamplerInstrument* in, const app::FileSpec* spec,
                              const app::FileSpec* sample_folder);
// The same in a chosen byte order (SamplerInstrumentSave writes the machine's, little-endian).
int32_t SamplerInstrumentSaveInOrder(SamplerInstrument* in, const app::FileSpec* spec,
                                     const app::FileSpec* sample_folder, bool big_endian);
// The file's name part as alerts show it: the file name, or the object name without a file.
std::string SamplerInstrumentDisplayName(const SamplerInstrument* in);

// Byte-order layouts of the five records, for CopyWithByteSwapLayout.
const int8_t* SamplerSwapLayout(int kind);
const int8_t* SamplerHeaderSwapLayout();

// Automatic mapping from an audio file's name and its instrument data.
using SamplerAutoMapInfo = uint8_t[zone::kDataSize];
bool SamplerAutoMapInfoFromFile(SamplerSample* s, uint8_t* info, bool with_velocity);
bool SamplerZoneApplyFileLoop(SamplerZone* z);
uint32_t SamplerZoneCompareFileInfo(SamplerZone* z, const uint8_t* info, bool copy);

struct NameNumber {
    int32_t value = 0;
    int32_t position = 0;
    int32_t length = 0;
};
struct KeyCandidate {
    int32_t key = 0;
    int32_t kind = 0; // 0 a key number, 1 a note name
    int32_t position = 0;
};
constexpr int kMaxNameNumbers = 16;
int32_t ParseNumbersInName(const std::string& name, NameNumber out[kMaxNameNumbers]);
int32_t ParseNoteNamesInName(const NameNumber* numbers, int32_t count, const std::string& name,
                             KeyCandidate out[kMaxNameNumbers]);
// The key the name gives under the preference "Key note at filename pos:" (0 automatic), or -1.
int32_t SamplerKeyFromName(const std::string& name, int32_t position_pref);

} // namespace mizar::sampler
