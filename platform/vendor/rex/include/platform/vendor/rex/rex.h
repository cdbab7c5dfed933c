#pragma once
// The REX loop library as the program calls it: twelve functions resolved by name, the records of
// the sizes the library checks, and its result codes. Our own small layer over dlopen.
#include <cstdint>

namespace mizar::rex {

// Result codes. 1..3 are successes (3: the loop carries no creator information).
enum : int32_t {
    kOk = 1,
    kAborted = 2,
    kNoCreatorInfo = 3,
    kLibraryNoMemory = 100,
    kLibraryCorrupt = 101,
    kLibraryTooOld = 102,
    kLibraryNotFound = 103,
    kLibraryTooNew = 104,
    kNoMemory = 105,
    kFileCorrupt = 106,
    kFileTooNew = 107,
    kFileNoLength = 108,
    kNotLoaded = 200,
    kAlreadyLoaded = 201,
    kBadHandle = 202,
    kBadSize = 203,
    kBadArgument = 204,
    kBadSlice = 205,
    kBadRate = 206,
    kBufferTooSmall = 207,
    kPreviewing = 208,
    kNotPreviewing = 209,
    kBadTempo = 210,
    kUndefined = 666,
};

// PPQ positions count this many per quarter note.
constexpr int32_t kPpq = 15360;

// Asked for with sizeof (32 bytes). Tempos are beats per minute x 1000.
struct Info {
    int32_t channels = 0;
    int32_t sample_rate = 0;
    int32_t slice_count = 0;
    int32_t tempo = 0;
    int32_t original_tempo = 0;
    int32_t ppq_length = 0;
    int32_t time_sig_num = 0;
    int32_t time_sig_den = 0;
};
static_assert(sizeof(Info) == 32);

struct SliceInfo {
    int32_t ppq_position = 0;
    int32_t sample_length = 0; // frames at the output rate
};
static_assert(sizeof(SliceInfo) == 8);

constexpr int kCreatorTextSize = 256;
struct CreatorInfo {
    char name[kCreatorTextSize];
    char copyright[kCreatorTextSize];
    char url[kCreatorTextSize];
    char email[kCreatorTextSize];
    char comments[kCreatorTextSize];
};
static_assert(sizeof(CreatorInfo) == 1280);

using Handle = intptr_t;
// Called while a loop is read: nonzero continues.
using ProgressFn = int32_t (*)(int32_t percent, void* user);

using CreateFn = int32_t (*)(Handle* out, const void* data, int32_t size, ProgressFn progress, void* user);
using DeleteFn = void (*)(Handle* handle);
using GetInfoFn = int32_t (*)(Handle handle, int32_t info_size, Info* info);
using GetInfoFromBufferFn = int32_t (*)(int32_t size, const void* data, int32_t info_size, Info* info);
using GetCreatorInfoFn = int32_t (*)(Handle handle, int32_t info_size, CreatorInfo* info);
using GetSliceInfoFn = int32_t (*)(Handle handle, int32_t slice, int32_t info_size, SliceInfo* info);
using SetOutputSampleRateFn = int32_t (*)(Handle handle, int32_t rate);
// Fills outputs[0] (and outputs[1] for a stereo loop) with `frames` frames, at least the slice's.
using RenderSliceFn = int32_t (*)(Handle handle, int32_t slice, int32_t frames, float* outputs[2]);
using StartPreviewFn = int32_t (*)(Handle handle);
using StopPreviewFn = int32_t (*)(Handle handle);
using RenderPreviewBatchFn = int32_t (*)(Handle handle, int32_t frames, float* outputs[2]);
using SetPreviewTempoFn = int32_t (*)(Handle handle, int32_t tempo);
// A shared object has no version resource: the library answers its version itself.
using VersionFn = void (*)(int32_t* major, int32_t* minor, int32_t* revision);
constexpr const char* kVersionSymbol = "REXGetLibraryVersion";

struct Functions {
    CreateFn create = nullptr;
    DeleteFn destroy = nullptr;
    GetInfoFn get_info = nullptr;
    GetInfoFromBufferFn get_info_from_buffer = nullptr;
    GetCreatorInfoFn get_creator_info = nullptr;
    GetSliceInfoFn get_slice_info = nullptr;
    SetOutputSampleRateFn set_output_sample_rate = nullptr;
    RenderSliceFn render_slice = nullptr;
    StartPreviewFn start_preview = nullptr;
    StopPreviewFn stop_preview = nullptr;
    RenderPreviewBatchFn render_preview_batch = nullptr;
    SetPreviewTempoFn set_preview_tempo = nullptr;
};

// The library names tried in turn (".dll" maps to ".so").
constexpr const char* kLibraryNames[3] = {"REX Shared Library Debug.dll", "REX Shared Library Beta.dll",
                                          "REX Shared Library.dll"};
// What the "%s" of the result texts names.
constexpr const char* kLibraryTitle = "REX Shared Library";

// Loads the library when it is not loaded yet: kOk, or 101 (a function or the version call
// missing), 102 (older than 1.1.1), 103 (none found) or 104 (2.0 or newer). Stays loaded until
// Release. GUI thread.
int32_t Load();
bool Loaded();
const Functions& Library();
void Release();
// The version the loaded library gave, as major x 10000 + minor x 100 + revision.
int32_t LoadedVersion();

} // namespace mizar::rex
