#pragma once
// The host service table as the interchange library sees it: 255 native pointers in a fixed order
// (slot n at index n), function slots calling into the program and data slots holding addresses
// of its globals. Slots the library calls have their routine's type here; the program fills its
// table through these types, so both sides agree on every call.
#include <cstddef>
#include <cstdint>

#include "app/platform/file_layer.h"

namespace mizar::song {
struct SongArena;
}
namespace mizar::app {
struct DocumentRecord;
}
namespace mizar::audio {
struct AudioChannelState;
}

namespace mizar::interchange {

constexpr int kHostSlotCount = 255;

// One play segment of the audio the engine would stream (slot 230): samples from the song start,
// samples long, from `offset` samples into the file; side -1 for a mono channel, 0 and 1 for the
// two sides of a stereo channel.
struct ExportSegment {
    int32_t start = 0, length = 0, file_id = -1, offset = 0, family = 0, channel = 0, side = -1;
};
using SegmentFn = int32_t (*)(const ExportSegment* segment);
using EntryFn = void (*)(uint8_t* entry);

// The save dialog's record (slot 202): its spec, preset with the proposed name, receives the choice.
struct FileDialogRecord {
    int32_t words[3] = {};
    app::FileSpec spec;
};

struct HostServiceTableView {
    void* slots0_1[2];
    int32_t (*AudioFileOpen)(uint8_t* entry); // 2: 0 when open for reading
    void* slot3;
    int32_t (*AudioFileClose)(uint8_t* entry); // 4
    int32_t (*AudioFrameBytes)(int32_t samples, int32_t bits);
    int32_t (*AudioFileReadFrames)(uint8_t* entry, void* buffer, int32_t first, int32_t count, int32_t bits,
                                   int32_t channel); // 6: channel 1-based
    int32_t (*AudioBytesToSamples)(int32_t bytes, int32_t bits);
    void* slots8_24[17];
    const char* (*TrackRecordName)(const uint8_t* track_record); // 25: empty when the track has none
    void* slots26_31[6];
    int32_t (*FileSpecToPath)(char* out, int32_t size, const app::FileSpec* spec); // 32
    void* slots33_42[10];
    song::SongArena** current_song; // 43
    void* slot44;
    int32_t* sample_rate; // 45
    void* slot46;
    int32_t* song_changed; // 47
    void* slots48_52[5];
    app::DocumentRecord** current_document; // 53
    void* slots54_69[16];
    int32_t (*ShowAlert)(int32_t default_button, const char* text); // 70
    uint8_t* (*AudioFileById)(int32_t id);
    void* slots72_77[6];
    uint8_t* (*EnvObjectByNumber)(int32_t number);                // 78
    uint8_t* (*AudioConfigRecordOfObject)(const uint8_t* object); // 79
    void* slots80_85[6];
    void (*RunUpdateCycle)(); // 86
    void* slots87_89[3];
    int32_t (*AudioRegionsForEachAll)(int32_t unused, EntryFn fn); // 90
    void* slots91_96[6];
    int32_t (*AudioOrganizeWithFades)(); // 97
    void* slot98;
    uint8_t* (*SequenceByNumber)(int32_t folder); // 99
    void* slots100_105[6];
    // 106: 1 when the stereo entry's split halves both exist (named in left and right); else,
    // unless only checking, splits the file and answers whether that worked; 0 for a mono entry.
    int32_t (*AudioFileSplitPairPrepare)(uint8_t* entry, int32_t unused, app::FileSpec* left,
                                         app::FileSpec* right, int32_t only_check);
    void* slots107_119[13];
    // 120: a new track at `place` (from 1) of the song's root folder, on the audio object of an
    // active driver family whose channel is `channel` (from 1) when there is one, named `name`
    // unless empty; its number, 0 when none could be made.
    int32_t (*ImportTrackInsert)(int32_t place, int32_t channel, const char* name);
    void* slots121_125[5];
    int32_t (*FileClose)(int16_t ref);                                // 126
    int32_t (*FileOpenRead)(const app::FileSpec* spec, int16_t* ref); // 127
    void* slots128_133[6];
    void (*GetDocumentName)(char* buffer, int32_t size); // 134
    void* slots135_168[34];
    // 169: the file at `path` joins the pool (or is found in it) and a region of it, `start` and
    // `length` samples, named `name`, is launched on a root-folder track `at` samples after the
    // song start with its fades in milliseconds and its fade-out kind (0 plain, 4 a crossfade);
    // 1 when placed.
    int32_t (*ImportRegionPlace)(int32_t track, const char* path, int64_t start, int64_t length, int64_t at,
                                 int32_t fade_in_ms, int32_t fade_out_ms, const char* name,
                                 int32_t fade_out_kind);
    void* slots170_171[2];
    void (*RefreshToppedWindowAndMarkers)(); // 172
    void* slot173;
    // 174: the song's SMPTE start as samples at the song's rate: how long from time code zero
    // until bar 1 plays; 0 when bar 1 plays at zero.
    int64_t (*SongSmpteStartSamples)();
    void* slots175_180[6];
    // 181: the song's SMPTE start made the time code that `samples` last, the tempo list's times
    // moved with it and its displays told; 1 when set.
    int32_t (*SetSongSmpteStartSamples)(int64_t samples);
    void* slots182_187[6];
    void (*AudioFileGetSpec)(app::FileSpec* out, uint8_t* entry); // 188
    void* slots189_191[3];
    void (*ProgressBarEnd)();                                     // 192
    void (*ProgressBarUpdate)(int32_t position, int32_t total);   // 193
    int32_t (*ProgressBarBegin)(int32_t delay, const char* text); // 194
    void* slots195_201[7];
    int32_t (*AskSaveFileName)(FileDialogRecord* record, const char* filter, char* buffer,
                               const char* prompt); // 202: nonzero when chosen
    void* slots203_219[17];
    // 220: the current song's document named after a file it was built from (the name keeps the
    // song's extension, and the next save asks where); its windows show the name. 1 when named.
    int32_t (*NameSongAfterFile)(const char* file_name);
    void* slots221_228[8];
    audio::AudioChannelState* (*AudioDriverChannelRecord)(int32_t family, int32_t channel); // 229
    int32_t (*AudioRegionWalk)(SegmentFn fn);                                               // 230
    void* slots231_235[5];
    int32_t (*AskOpenFileName)(FileDialogRecord* record, const char* filter, char* buffer,
                               const char* prompt); // 236: as 202, for a file that exists
    // 237 to 240: the sample-rate converter (an object the program owns). 237 stores a converter
    // from one rate to another in `out` (null when none was made); 238 the samples one call may
    // write for `count` input samples; 239 converts `count` samples of one channel of `channels`
    // interleaved ones (8, 16, 24, 32 or 64 bits; 16 and 32-bit float convert) and answers the
    // samples written; 240 frees the converter and sets it to null.
    void (*RateConverterNew)(void** out, int32_t from_rate, int32_t to_rate);
    int32_t (*RateConverterOutputLength)(void* converter, int32_t count);
    int32_t (*RateConverterProcess)(void* converter, const void* input, void* output, int32_t count,
                                    int32_t channels, int32_t bits);
    void (*RateConverterFree)(void** converter);
    void* slots241_251[11];
    audio::AudioChannelState* (*AudioDriverChannelStateOfFamily)(int32_t family, int32_t type,
                                                                 int32_t index); // 252
    int32_t (*ConvertSamplesDither)(void* destination, int32_t destination_bits, const void* source,
                                    int32_t source_bits, int32_t count, int32_t rate, int32_t channel_index,
                                    int32_t dither, int32_t restart); // 253
    void* slot254;
};
static_assert(sizeof(HostServiceTableView) == kHostSlotCount * sizeof(void*));

#define MIZAR_HOST_SLOT(member, n)                                                                           \
    static_assert(offsetof(HostServiceTableView, member) == (n) * sizeof(void*))
MIZAR_HOST_SLOT(AudioFileOpen, 2);
MIZAR_HOST_SLOT(AudioFileClose, 4);
MIZAR_HOST_SLOT(AudioFrameBytes, 5);
MIZAR_HOST_SLOT(AudioFileReadFrames, 6);
MIZAR_HOST_SLOT(AudioBytesToSamples, 7);
MIZAR_HOST_SLOT(TrackRecordName, 25);
MIZAR_HOST_SLOT(FileSpecToPath, 32);
MIZAR_HOST_SLOT(current_song, 43);
MIZAR_HOST_SLOT(sample_rate, 45);
MIZAR_HOST_SLOT(song_changed, 47);
MIZAR_HOST_SLOT(current_document, 53);
MIZAR_HOST_SLOT(ShowAlert, 70);
MIZAR_HOST_SLOT(AudioFileById, 71);
MIZAR_HOST_SLOT(EnvObjectByNumber, 78);
MIZAR_HOST_SLOT(RateConverterNew, 237);
MIZAR_HOST_SLOT(RateConverterOutputLength, 238);
MIZAR_HOST_SLOT(RateConverterProcess, 239);
MIZAR_HOST_SLOT(RateConverterFree, 240);
MIZAR_HOST_SLOT(AudioConfigRecordOfObject, 79);
MIZAR_HOST_SLOT(RunUpdateCycle, 86);
MIZAR_HOST_SLOT(AudioRegionsForEachAll, 90);
MIZAR_HOST_SLOT(AudioOrganizeWithFades, 97);
MIZAR_HOST_SLOT(SequenceByNumber, 99);
MIZAR_HOST_SLOT(AudioFileSplitPairPrepare, 106);
MIZAR_HOST_SLOT(ImportTrackInsert, 120);
MIZAR_HOST_SLOT(FileClose, 126);
MIZAR_HOST_SLOT(FileOpenRead, 127);
MIZAR_HOST_SLOT(GetDocumentName, 134);
MIZAR_HOST_SLOT(ImportRegionPlace, 169);
MIZAR_HOST_SLOT(RefreshToppedWindowAndMarkers, 172);
MIZAR_HOST_SLOT(SongSmpteStartSamples, 174);
MIZAR_HOST_SLOT(SetSongSmpteStartSamples, 181);
MIZAR_HOST_SLOT(NameSongAfterFile, 220);
MIZAR_HOST_SLOT(AudioFileGetSpec, 188);
MIZAR_HOST_SLOT(ProgressBarEnd, 192);
MIZAR_HOST_SLOT(ProgressBarUpdate, 193);
MIZAR_HOST_SLOT(ProgressBarBegin, 194);
MIZAR_HOST_SLOT(AskSaveFileName, 202);
MIZAR_HOST_SLOT(AudioDriverChannelRecord, 229);
MIZAR_HOST_SLOT(AudioRegionWalk, 230);
MIZAR_HOST_SLOT(AskOpenFileName, 236);
MIZAR_HOST_SLOT(AudioDriverChannelStateOfFamily, 252);
MIZAR_HOST_SLOT(ConvertSamplesDither, 253);
#undef MIZAR_HOST_SLOT

// The slot of a member, for the program's table builder.
#define MIZAR_HOST_SLOT_OF(member)                                                                           \
    (offsetof(::mizar::interchange::HostServiceTableView, member) / sizeof(void*))

// The slots the OMF export and the shared routines call (and the data slots they read).
constexpr int kOmfExportSlots[] = {2,  4,  5,   6,   7,   25,  32,  43,  45,  53,  70,  71,  78,  79,  86, 90,
                                   97, 99, 126, 127, 134, 172, 188, 192, 193, 194, 202, 229, 230, 252, 253};
// The slots the OMF import calls (and the data slots it reads).
constexpr int kOmfImportSlots[] = {45,  70,  86,  120, 126, 127, 169, 172,
                                   192, 193, 194, 236, 237, 238, 239, 240};
// The slots the OpenTL export and import call beyond the OMF ones.
constexpr int kOpenTlSlots[] = {106, 120, 169, 174, 181, 220, 236};

} // namespace mizar::interchange
