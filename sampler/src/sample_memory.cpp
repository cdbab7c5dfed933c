/*
 * Brings sample audio into memory and serves it to the voices. A sample is either loaded whole or
 * gets a preloaded stretch per zone, with the rest streamed through a shared cache of blocks.
 * Voices ask SamplerSampleFrames for frames; missing blocks are prepared in StreamCacheLookup,
 * handed to the disk by StreamCachePublish and marked ready in buffer_completion.
 * SamplerStreamStep has to run regularly, or prepared requests stay unread. Opening and closing an
 * instrument loads and frees its samples, and atomics order the work between threads.
 */
#include "sampler/sample_memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "audio/engine/engine_files.h"
#include "audio/mixer/wait_cursor.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/keymap.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

namespace {

constexpr const char* kAlertNoMemoryOpen =
    "[1][KVQ36:|Not enough memory to open instrument|\"@\".][Continue]";
constexpr const char* kAlertNotFound = "[1][KVQ36 instrument|\"@\":|Audio file|\"@\"|not found!][Continue]";
constexpr const char* kAlertNoMemoryLoad =
    "[1][KVQ36:|Not enough memory to load|all samples of instrument|\"@\".][Continue]";
constexpr int64_t kAlign = 512;

// Bytes per sample and the converter's format code; 0 for a format that cannot be played.
int32_t bytes_per_sample(const SamplerSample* s) {
    int32_t bits = s->s32(sample::kBits);
    // Rounds up to whole bytes: 12 bits take 2, 24 take 3. A bit count of -32 stands for float.
    if (bits > 0 && bits <= 32) return (bits + 7) / 8;
    if (bits == -32) return 4;
    return 0;
}
int32_t converter_format(const SamplerSample* s) {
    return s->s32(sample::kBits) == -32 ? audio::kFormatFloat : bytes_per_sample(s);
}

int32_t engine_error(int32_t err) {
    if (err == ENOENT || err == ENOTDIR) return kErrNotFound;
    // Positive system errors are negated, while codes that are already negative pass unchanged.
    return err > 0 ? -err : err;
}

int64_t file_size_of(int fd) {
    if (fd < 0) return -1;
    uint32_t size = 0;
    // The limit is tested before the cast to FileRef. The -1 for a failure equals no stored file
    // size, so callers treat such a file as changed.
    if (fd >= app::kFileRefLimit || app::FileGetSize(app::FileRef(fd), &size) != 0) return -1;
    return size;
}

int32_t read_sync(int fd, void* buffer, int64_t position, int32_t length) {
    audio::DiskRequest r;
    r.buffer = buffer;
    r.length = length;
    r.file = fd;
    r.position = position;
    int32_t status = audio::DiskReadSync(&r);
    if (status == audio::kRequestDone) return 0;
    // An early end means the file is shorter than the stored info says, so it counts as changed
    // and whole_load can read the info again.
    return status == audio::kRequestEndOfFile ? kErrFileChanged : engine_error(status);
}

void buffer_completion(audio::DiskRequest* r) {
    auto* b = reinterpret_cast<StreamBuffer*>(r->user);
    const int32_t done = r->done.load(std::memory_order_relaxed);
    // A failed read leaves a length of 0. The length is stored before the idle state, so a thread
    // that sees the buffer idle also sees its data and true length.
    b->length.store(std::max(done, 0));
    b->state.store(kStreamIdle, std::memory_order_release);
    // The last touch: after it the cache may free the buffer, or the cache went first.
    if (b->handoff.exchange(1) == 1) {
        std::free(b->memory);
        delete b;
    }
}

void publish_task(intptr_t argument) {
    auto* cache = reinterpret_cast<StreamCache*>(argument);
    StreamCachePublish(cache);
    // Cleared last, because StreamCacheDestroy waits for this flag before it frees the cache and
    // the task within it.
    cache->publish_queued.store(false, std::memory_order_release);
}

// Holds the published cache for one call of an audio thread: the cache is not destroyed while
// a caller that took it is inside.
struct CacheUse {
    StreamCache* cache;
    CacheUse() {
        // Counted before the pointer is read, so that a destroy either sees this user or the user
        // no longer gets the old cache.
        Sampler().cache_users.fetch_add(1);
        cache = Sampler().cache.load();
    }
    ~CacheUse() { Sampler().cache_users.fetch_sub(1); }
    CacheUse(const CacheUse&) = delete;
    CacheUse& operator=(const CacheUse&) = delete;
};

bool zone_uses(const SamplerInstrument* in, const SamplerSample* s) {
    return SamplerFirstZoneOfSample(in, s) != nullptr;
}

int32_t whole_load(SamplerSample* s, SamplerInstrument* in, bool retry);

// Reads a first stretch for each zone of the sample and leaves the file open for the rest. When
// fall_back comes out true, the 0 returned is no success: nothing was loaded and the caller has to
// load the sample whole.
int32_t stream_load(SamplerSample* s, SamplerInstrument* in, StreamCache* cache, bool* fall_back) {
    *fall_back = true;
    if (SamplerOpenSampleFile(s) != 0) return 0;
    const int32_t bps = bytes_per_sample(s);
    const int32_t frame_bytes = bps * int32_t(s->channels_used());
    const int64_t file_size = s->u32(sample::kFileSize);
    const int64_t data_offset = s->u32(sample::kDataOffset);
    int64_t preload = SamplerPreloadSize(
        int32_t(std::min<int64_t>(int64_t(s->u32(sample::kRate)) * frame_bytes, 0x7fffffff)));
    // Streaming gains nothing if the preload would cover the file.
    if (preload >= file_size || frame_bytes <= 0) {
        SamplerCloseSampleFiles(s);
        return 0;
    }
    *fall_back = false;
    const bool can_align = SamplerBlockAlignPossible(data_offset, frame_bytes);
    for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next) {
        auto* z = static_cast<SamplerZone*>(o);
        if (z->sample != s || z->deleted()) continue;
        int64_t start, end;
        if (!(z->u8(zone::kFlags) & zone::kReverse)) {
            start = int64_t(z->u32(zone::kSampleStart)) * frame_bytes + data_offset;
            // The end is rounded down to a 512-byte boundary and then moved up until it also falls
            // between two frames. With data at 44, 4-byte frames and 176400 bytes of preload,
            // 176444 becomes 176128, and 176128 - 44 divides by 4, so that end is kept.
            end = (start + preload) / kAlign * kAlign;
            bool done = false;
            while (end <= file_size) {
                if ((end - data_offset) % frame_bytes == 0) {
                    done = true;
                    break;
                }
                // If no 512-byte boundary meets a frame boundary, the search would run to the end
                // of the file, so the plain preload length is taken instead.
                if (!can_align) {
                    end = start + preload;
                    done = true;
                    break;
                }
                end += kAlign;
            }
            if (!done || end > file_size) end = std::min(end, file_size);
        } else {
            // Reverse playing begins at the sample end, so the stretch lies before it, and here
            // the start is aligned, moving down.
            end = int64_t(z->u32(zone::kSampleEnd)) * frame_bytes + data_offset;
            end = std::min(end, file_size);
            start = (end - preload) / kAlign * kAlign;
            bool done = false;
            while (start > 0) {
                if ((start - data_offset) % frame_bytes == 0) {
                    done = true;
                    break;
                }
                if (!can_align) {
                    start = end - preload;
                    done = true;
                    break;
                }
                start -= kAlign;
            }
            if (!done || start < 0) start = std::max<int64_t>(start, 0);
        }
        const int64_t length = end - start;
        // A zone that starts at or past the end of the file has nothing to preload.
        if (length <= 0 || length > 0x7fffffff) continue;
        auto* b = new (std::nothrow) StreamBuffer();
        uint8_t* memory = b ? static_cast<uint8_t*>(std::malloc(size_t(length))) : nullptr;
        if (!memory) {
            delete b;
            if (!s->memory.preload) SamplerCloseSampleFiles(s);
            return kErrMemory;
        }
        b->memory = memory;
        b->position.store(start);
        b->length.store(int32_t(length));
        // The preload list reuses recency_next, as these buffers are not part of the cache. The
        // buffer is linked before the read, so SamplerFreeSamples finds it even if the read fails.
        b->recency_next = s->memory.preload;
        s->memory.preload = b;
        b->sample.store(s);
        if (int32_t err = read_sync(s->memory.stream_files[0], memory, start, int32_t(length)); err != 0)
            return err;
        cache->requests.fetch_add(3);
        // Half the preloaded frames, the smallest over all zones of the sample: 176084 bytes of
        // 4-byte frames give 22010.
        int32_t lead = int32_t(length / frame_bytes / 2);
        if (lead < s->memory.stream_lead.load()) s->memory.stream_lead.store(lead);
        preload = length;
    }
    return 0;
}

// Allocates the block and has SamplerReadSampleData fill it. On failure everything is freed again,
// apart from the early returns, where nothing has been allocated.
int32_t whole_load(SamplerSample* s, SamplerInstrument* in, bool retry) {
    const int32_t bps = bytes_per_sample(s);
    // Two zero frames follow the audio; SamplerSampleFrames lets callers start as far as the
    // second of them.
    const int64_t frames2 = int64_t(s->frames()) + 2;
    const int64_t channels = s->channels();
    const int64_t float_size = frames2 * channels * 4;
    const int64_t size = Sampler().prefs.float_storage ? float_size : frames2 * channels * bps;
    int32_t err = 0;
    if (bps == 0 || channels < 1 || channels > 2) {
        // A format that cannot be played is treated like a changed file, so the info is read again
        // below and the load gets one more try.
        err = kErrFileChanged;
    } else if (size > 0x7fffffff) {
        return kErrMemory;
    } else {
        auto* memory = static_cast<uint8_t*>(std::calloc(size_t(size), 1));
        if (!memory) return kErrMemory;
        // Raw data of 4 bytes per value is as large as floats, so it is kept as float even when
        // the setting asks for raw storage.
        if (size >= float_size)
            s->memory.float_memory = reinterpret_cast<float*>(memory);
        else
            s->memory.raw_memory = memory;
        s->memory.allocated_bytes = int32_t(size);
        Sampler().memory_total += size;
        err = SamplerReadSampleData(s, in);
        if (err == 0) return 0;
    }
    SamplerFreeSamples(s);
    // The second try passes retry as true, which keeps a file that goes on failing from recursing
    // without end.
    if (err == kErrFileChanged && !retry) {
        SamplerSampleReadInfo(s);
        s->add_flags(SamplerFlagModified | SamplerFlagSampleChanged);
        return SamplerLoadSamples(s, in, true);
    }
    return err;
}

} // namespace

int32_t StreamBlockSize(int32_t setting) {
    static constexpr int32_t sizes[] = {49152, 73728, 98304};
    return sizes[ValidStreamSetting(setting) - 2];
}
int32_t StreamBufferCount(int32_t setting) {
    static constexpr int32_t counts[] = {172, 216, 256};
    return counts[ValidStreamSetting(setting) - 2];
}
// Anything outside 2 to 4 counts as 3, which keeps the table indexes in range: StreamBlockSize(0)
// gives 73728 and StreamBufferCount(0) gives 216.
int32_t ValidStreamSetting(int32_t setting) {
    return setting >= 2 && setting <= 4 ? setting : 3;
}

// One second of audio, or one and a half at setting 4: 176400 bytes per second give 176400 or
// 264600. The 64-bit product keeps the multiplication from overflowing.
int32_t SamplerPreloadSize(int32_t bytes_per_second) {
    const int64_t bps = bytes_per_second;
    return int32_t(ValidStreamSetting(Sampler().prefs.block_size_setting) < 4 ? bps * 10 / 10
                                                                              : bps * 15 / 10);
}

// Tells whether some 512-byte boundary of the file can also be a frame boundary. Data at 44 with
// 6-byte frames passes, as 44 + 1024 = 1068 = 178 * 6; with 8-byte frames it fails, because steps
// of 512 leave the remainder 4 as it is.
bool SamplerBlockAlignPossible(int64_t data_offset, int32_t bytes_per_frame) {
    if (bytes_per_frame <= 0) return false;
    return data_offset % bytes_per_frame == 0 || (data_offset + 512) % bytes_per_frame == 0 ||
           (data_offset + 1024) % bytes_per_frame == 0;
}

// Only the first opening does the work; later ones just count. The result is 0 only when there is
// no memory for the key map. Samples that fail to load are reported, but the instrument still
// counts as open.
int32_t SamplerInstrumentOpen(SamplerInstrument* in) {
    if (++in->open_count > 1) return 1;
    if (!SamplerKeyMapAllocate(in)) {
        --in->open_count;
        std::string n = SamplerInstrumentDisplayName(in);
        app::ShowAlertFormatted(1, kAlertNoMemoryOpen, {n.c_str()});
        return 0;
    }
    audio::WaitCursorScope wait;
    std::string missing;
    int32_t error = 0;
    int32_t counted = 0;
    for (SamplerObject* o = in->heads[kKindSample]; o; o = o->next) {
        auto* s = static_cast<SamplerSample*>(o);
        // Done for samples without a zone as well, which are then left unloaded.
        SamplerFreeSamples(s);
        SamplerZone* z = SamplerFirstZoneOfSample(in, s);
        if (!z) continue;
        error = SamplerLoadSamples(s, in, false);
        if (error != 0 && error != kErrMemory) {
            // Any failure but lack of memory leads to a search for the file and, if it is found,
            // to one more load.
            if (SamplerFindAudioFile(s))
                error = SamplerLoadSamples(s, in, false);
            else
                missing = s->name();
        }
        if (SamplerZoneApplyFileLoop(z)) ++counted;
        if (s->flags() & SamplerFlagSampleChanged) ++counted;
        // The first sample that still fails ends the loop, so those after it stay unloaded.
        if (error != 0) break;
    }
    // Corrections found while loading are written back only if the instrument is not already
    // marked as modified.
    if (counted && !(in->flags() & SamplerFlagModified))
        app::ReportFileError(SamplerInstrumentSave(in, nullptr, nullptr));
    // Comes after the loads because fill_entries skips zones whose sample has no audio.
    SamplerBuildKeyMap(in);
    const std::string n = SamplerInstrumentDisplayName(in);
    if (!missing.empty())
        app::ShowAlertFormatted(1, kAlertNotFound, {n.c_str(), missing.c_str()});
    else if (error == kErrMemory)
        app::ShowAlertFormatted(1, kAlertNoMemoryLoad, {n.c_str()});
    else if (error != 0)
        app::ReportFileError(error);
    return 1;
}

// Only the last closing frees anything, and a surplus call leaves the count at 0.
void SamplerInstrumentClose(SamplerInstrument* in) {
    if (--in->open_count >= 1) return;
    in->open_count = 0;
    // The order matters: without the key map no new note finds a zone, then the sounding voices
    // stop, and only then does the memory they read from go.
    SamplerKeyMapFree(in);
    if (Sampler().stop_voices) Sampler().stop_voices(in);
    std::memset(in->voices_on_key, 0, sizeof in->voices_on_key);
    for (SamplerObject* o = in->heads[kKindSample]; o; o = o->next)
        SamplerFreeSamples(static_cast<SamplerSample*>(o));
}

// Starts by freeing, so it can be called again for a sample that is already loaded. It then picks
// streaming or a whole load.
int32_t SamplerLoadSamples(SamplerSample* s, SamplerInstrument* in, bool retry) {
    SamplerFreeSamples(s);
    s->memory.converter = audio::SampleInputConverter(converter_format(s), s->s32(sample::kBigEndian));
    if (!zone_uses(in, s)) return 0;
    audio::WaitCursorPoll();
    // Half a second in frames as the upper bound; stream_load lowers it when a preload is shorter.
    s->memory.stream_lead.store(int32_t(s->u32(sample::kRate) / 2));
    StreamCache* cache = Sampler().cache.load();
    // Streaming needs a cache, a sample file of its own rather than audio embedded in the
    // instrument, a playable format, and a file without channels that go unused.
    if (cache && s->memory.embedded_offset <= 0 && s->channels() == s->channels_used() &&
        bytes_per_sample(s) > 0) {
        bool fall_back = false;
        int32_t err = stream_load(s, in, cache, &fall_back);
        if (!fall_back) return err;
    }
    return whole_load(s, in, retry);
}

// Also works on a sample with nothing loaded: what is freed is set to null or zero, so a second
// call finds nothing left.
void SamplerFreeSamples(SamplerSample* s) {
    SampleMemory& m = s->memory;
    SamplerState& st = Sampler();
    st.memory_total -= m.allocated_bytes;
    m.allocated_bytes = 0;
    // Cache buffers holding this sample are released first, and their reads waited for, so that
    // no read of the sample's file is in flight when the file closes.
    if (StreamCache* cache = st.cache.load()) {
        // Taken once, so the 120 ticks limit the wait for all buffers together, not for each.
        const uint32_t start = app::TickCount();
        for (StreamBuffer* b = cache->fixed; b; b = b->fixed_next) {
            SamplerSample* bound = s;
            // Only a buffer still bound to this sample is released (an audio thread may rebind).
            if (!b->sample.compare_exchange_strong(bound, nullptr)) continue;
            while (b->state.load(std::memory_order_acquire) == kStreamQueued &&
                   app::TickCount() - start < 120) {
                audio::WaitCursorPoll();
                std::this_thread::yield();
            }
        }
    }
    SamplerCloseSampleFiles(s);
    // Preload reads are synchronous, so none is in flight here.
    while (StreamBuffer* b = m.preload) {
        m.preload = b->recency_next;
        std::free(b->memory);
        delete b;
    }
    std::free(m.float_memory);
    std::free(m.raw_memory);
    m.float_memory = nullptr;
    m.raw_memory = nullptr;
}

int32_t SamplerReadSampleData(SamplerSample* s, SamplerInstrument* in) {
    const bool embedded = s->memory.embedded_offset > 0;
    app::FileSpec spec;
    if (embedded)
        spec = in->spec;
    else if (!SamplerSampleGetFileSpec(s, spec))
        return kErrNotFound;
    uint8_t* dest =
        s->memory.float_memory ? reinterpret_cast<uint8_t*>(s->memory.float_memory) : s->memory.raw_memory;
    if (!dest) return kErrMemory;
    int fd = audio::kNoFile;
    if (int32_t err = audio::EngineFileOpen(spec, &fd, false, nullptr); err != 0) return engine_error(err);
    const int64_t size = file_size_of(fd);
    if (!embedded && size != int64_t(s->u32(sample::kFileSize))) {
        audio::EngineFileClose(fd, nullptr, spec);
        return kErrFileChanged;
    }
    const int32_t used = int32_t(s->channels_used());
    const int64_t wanted = int64_t(bytes_per_sample(s)) * used * s->frames();
    // Limited to the allocation, so stored info that asks for more cannot write past the block.
    const int32_t count = int32_t(std::min<int64_t>(wanted, s->memory.allocated_bytes));
    const int64_t position =
        int64_t(s->u32(sample::kDataOffset)) + (embedded ? s->memory.embedded_offset : 0);
    // The size of an instrument file says nothing about one sample in it, so for embedded audio
    // the range is checked instead.
    if (embedded && position + count > size) {
        audio::EngineFileClose(fd, nullptr, spec);
        return kErrFileChanged;
    }
    int32_t err = count > 0 ? read_sync(fd, dest, position, count) : 0;
    audio::EngineFileClose(fd, nullptr, spec);
    if (err != 0) return err;
    // The raw bytes lie at the front of the block the floats go to, so the converter has to work
    // in place, with source and destination at the same address.
    if (s->memory.float_memory && s->memory.converter)
        s->memory.converter(s->memory.float_memory, dest,
                            int32_t(std::min<int64_t>(int64_t(used) * s->frames(), 0x7fffffff)), nullptr);
    // Only the used channels are in memory now, so the channel count follows.
    s->set_u32(sample::kChannels, uint32_t(used));
    return 0;
}

// A file whose size differs from the stored one is no failure here: its info is read again and the
// sample marked as changed.
int32_t SamplerOpenSampleFile(SamplerSample* s) {
    SamplerCloseSampleFiles(s);
    app::FileSpec spec;
    if (!SamplerSampleGetFileSpec(s, spec)) return kErrNotFound;
    int fd = audio::kNoFile;
    if (int32_t err = audio::EngineFileOpen(spec, &fd, false, nullptr); err != 0) return engine_error(err);
    s->memory.stream_files[0] = fd;
    if (file_size_of(fd) != int64_t(s->u32(sample::kFileSize))) {
        SamplerSampleReadInfo(s);
        s->add_flags(SamplerFlagModified | SamplerFlagSampleChanged);
    }
    s->set_u32(sample::kChannels, s->channels_used());
    return 0;
}

int32_t SamplerCloseSampleFiles(SamplerSample* s) {
    int32_t result = 0;
    app::FileSpec spec;
    SamplerSampleGetFileSpec(s, spec);
    for (int& fd : s->memory.stream_files) {
        if (fd < 0) continue;
        // The codes are merged, so a result other than 0 says only that some close failed.
        result |= audio::EngineFileClose(fd, nullptr, spec);
        fd = -1;
    }
    return result;
}

// ---- Streaming ----

StreamCache* StreamCacheConstruct(int32_t count, int32_t block_size) {
    auto* cache = new (std::nothrow) StreamCache();
    if (!cache) return nullptr;
    cache->block_size = block_size;
    cache->publish_task.routine = publish_task;
    cache->publish_task.argument = reinterpret_cast<intptr_t>(cache);
    // The same buffers hang in two lists. The recency list is reordered by lookups, while the
    // fixed list keeps its order, so other threads can walk it meanwhile.
    StreamBuffer** recency_tail = &cache->recency;
    StreamBuffer** fixed_tail = &cache->fixed;
    // The records first, so that they lie together for the lookups' list walks.
    std::vector<StreamBuffer*> records;
    for (int32_t i = 0; i < count; ++i) {
        auto* b = new (std::nothrow) StreamBuffer();
        if (!b) break;
        records.push_back(b);
    }
    for (size_t r = 0; r < records.size(); ++r) {
        StreamBuffer* b = records[r];
        const int32_t i = int32_t(r);
        uint8_t* memory = static_cast<uint8_t*>(std::malloc(size_t(block_size)));
        if (!memory) {
            // When memory runs short, the records without a block are dropped and the cache works
            // with fewer buffers; buffer_count holds the real number.
            for (size_t k = r; k < records.size(); ++k)
                delete records[k];
            break;
        }
        b->memory = memory;
        b->number = i;
        b->request.completion = buffer_completion;
        b->request.user = reinterpret_cast<intptr_t>(b);
        *recency_tail = b;
        recency_tail = &b->recency_next;
        *fixed_tail = b;
        fixed_tail = &b->fixed_next;
        ++cache->buffer_count;
    }
    return cache;
}

void StreamCacheDestroy(StreamCache* cache) {
    if (!cache) return;
    // The cache is no longer published: wait for the callers that took it before, and for a
    // queued publish.
    while (Sampler().cache_users.load() != 0 || cache->publish_queued.load())
        std::this_thread::yield();
    for (StreamBuffer* b = cache->fixed; b;) {
        // Read before the handoff, because afterwards a completing read may free b at any moment.
        StreamBuffer* next = b->fixed_next;
        // A buffer whose read is under way still has 0 here, so it is left for buffer_completion
        // to free; one whose read has completed has 1 and goes now.
        if (b->handoff.exchange(1) == 1) {
            std::free(b->memory);
            delete b;
        }
        b = next;
    }
    delete cache;
}

// Finds a buffer that holds the position; with request set it may start a read into the least
// recently used one. The buffer returned may still be waiting for its data, so callers check for
// kStreamIdle before they use the bytes.
StreamBuffer* StreamCacheLookup(StreamCache* cache, SamplerSample* s, int64_t position, int32_t length,
                                int32_t slot, bool request) {
    if (!cache || !s) return nullptr;
    // The part before the file is cut off: position -100 with length 300 becomes position 0 with
    // length 200.
    if (position < 0) {
        length += int32_t(std::max<int64_t>(position, -0x7fffffff));
        position = 0;
        if (length < 0) return nullptr;
    }
    if (position >= int64_t(s->u32(sample::kFileSize))) return nullptr;
    for (StreamBuffer* b = s->memory.preload; b; b = b->recency_next)
        if (b->Holds(s, position)) return b;
    // Only a thread that is alone in the cache may reorder the list. The caller has to have added
    // its mask to busy; one that joins meanwhile sees both masks and takes the fixed list below.
    if (cache->busy.load(std::memory_order_acquire) == StreamSlotMask(slot)) {
        StreamBuffer** link = &cache->recency;
        StreamBuffer** last_link = nullptr;
        for (; *link; link = &(*link)->recency_next) {
            StreamBuffer* b = *link;
            if (b->Holds(s, position)) {
                *link = b->recency_next;
                // A hit moves to the front, so the last buffer is the one unused for longest.
                b->recency_next = cache->recency;
                cache->recency = b;
                return b;
            }
            last_link = link;
        }
        if (!request || !last_link) return nullptr;
        StreamBuffer* b = *last_link;
        // A buffer with a read pending cannot be taken over, as the disk would still write into
        // its memory.
        if (b->state.load(std::memory_order_acquire) != kStreamIdle || s->memory.stream_files[0] < 0)
            return nullptr;
        const uint8_t prepared = cache->prepared_count.load(std::memory_order_relaxed);
        // The counters are single bytes that wrap, so 255 open requests count as full: prepared 3
        // and published 4 give 255. With one more, the two would be equal and look empty.
        if (uint8_t(prepared - cache->published_count.load(std::memory_order_acquire)) == 255) {
            cache->refused.fetch_add(1);
            return nullptr;
        }
        // Unbound while position and length change, so that a thread on the fixed list does not
        // match it half set; it is bound again once everything is in place.
        b->sample.store(nullptr, std::memory_order_release);
        b->position.store(position);
        b->length.store(std::min(length, cache->block_size));
        b->request.buffer = b->memory;
        b->request.length = std::min(length, cache->block_size);
        b->request.file = s->memory.stream_files[0];
        b->request.position = position;
        b->prepared = true;
        b->state.store(kStreamPrepared, std::memory_order_release);
        b->sample.store(s, std::memory_order_release);
        cache->request_slots[prepared] = b;
        // Raised after the slot is filled, so that StreamCachePublish, which reads the count with
        // acquire, finds a complete request.
        cache->prepared_count.store(uint8_t(prepared + 1), std::memory_order_release);
        cache->requests.fetch_add(1);
        *last_link = b->recency_next;
        b->recency_next = cache->recency;
        cache->recency = b;
        return b;
    }
    // While other threads are in the cache no request is made; the voice has to ask again on a
    // later block.
    if (request) return nullptr;
    for (StreamBuffer* b = cache->fixed; b; b = b->fixed_next)
        if (b->Holds(s, position)) return b;
    return nullptr;
}

void StreamCachePublish(StreamCache* cache) {
    uint8_t published = cache->published_count.load(std::memory_order_relaxed);
    const uint8_t prepared = cache->prepared_count.load(std::memory_order_acquire);
    bool any = false;
    // Compared for inequality, not order, because the counters wrap from 255 to 0.
    while (published != prepared) {
        StreamBuffer* b = cache->request_slots[published];
        b->state.store(kStreamQueued, std::memory_order_release);
        b->prepared = false;
        // Set before the read is queued, since the completion may run at once and its exchange
        // relies on the 0.
        b->handoff.store(0, std::memory_order_release);
        audio::DiskRequestQueueRead(&b->request);
        any = true;
        ++published;
        // Moves on only after the request is queued, since this gives the slot back for reuse.
        cache->published_count.store(published, std::memory_order_release);
    }
    if (any) audio::DiskRequestsPublish();
}

// Mode 1 hands the prepared requests to the disk on the calling thread; other modes leave that to
// a deferred task.
void SamplerStreamStep(int32_t mode) {
    CacheUse use;
    StreamCache* cache = use.cache;
    if (!cache) return;
    if (cache->prepared_count.load(std::memory_order_acquire) ==
        cache->published_count.load(std::memory_order_acquire))
        return;
    if (mode == 1) {
        StreamCachePublish(cache);
        return;
    }
    bool expected = false;
    // One task at a time is enough, as it takes all requests prepared by the time it runs. The
    // CacheUse above keeps the cache alive until the flag is set, and from then on the flag does.
    if (!cache->publish_queued.compare_exchange_strong(expected, true)) return;
    audio::DeferredTaskQueue(&cache->publish_task);
    audio::DeferredTasksPublish();
}

void SamplerStreamBlock() noexcept {
    SamplerStreamStep(3);
}

namespace {

// Backward playing needs the bytes just before `end`: requests [end - block, end), or the part of
// it that no buffer holds yet (a buffer may hold its start but end short of `end`).
void request_before(StreamCache* cache, SamplerSample* s, int64_t end, int64_t data_offset, int32_t slot) {
    // If the last byte before end is held, there is nothing to ask for yet.
    if (end <= data_offset || StreamCacheLookup(cache, s, end - 1, cache->block_size, slot, false)) return;
    int64_t start = std::max(data_offset, end - cache->block_size);
    // With end 200000 and blocks of 73728, start is 126272; if a buffer holds that byte and ends
    // at 150000, only 150000 to 200000 is requested.
    if (StreamBuffer* x = StreamCacheLookup(cache, s, start, cache->block_size, slot, false))
        start = x->position.load() + x->length.load();
    if (start < end) StreamCacheLookup(cache, s, start, int32_t(end - start), slot, true);
}

// The frames [first, first + count) of one channel; `backward` says which neighbouring block
// playing needs next.
const float* frames_from(SamplerSample* s, int32_t channel, int32_t first, int32_t count,
                         SamplerVoiceCache* vc, int32_t loop_start, int32_t loop_end, int32_t slot,
                         bool backward) {
    const int32_t used = int32_t(s->channels_used());
    const int32_t ch = s->memory.channel_offsets[channel & 1];
    if (!vc || !vc->data || count > vc->capacity) return nullptr;
    const int32_t bps = bytes_per_sample(s);
    const int64_t frames = s->frames();
    if (s->memory.raw_memory) {
        // The frames converted last time are used again if the wanted range lies within them.
        if (vc->sample == s && first >= vc->first_frame && first + count <= vc->first_frame + vc->frame_count)
            return vc->data + int64_t(first - vc->first_frame) * used + ch;
        // Counts the two zero frames as available: with 1000 frames, first 990 and count 64, 12
        // frames are converted and the other 52 cleared.
        const int64_t available = std::clamp<int64_t>(frames + 2 - first, 0, count);
        if (s->memory.converter && available > 0)
            s->memory.converter(vc->data, s->memory.raw_memory + int64_t(bps) * used * first,
                                int32_t(available * used), nullptr);
        std::fill(vc->data + available * used, vc->data + int64_t(count) * used, 0.f);
        vc->sample = s;
        vc->first_frame = first;
        vc->frame_count = count;
        return vc->data + ch;
    }
    CacheUse use;
    StreamCache* cache = use.cache;
    if (!cache || !s->memory.converter || bps == 0) return nullptr;
    vc->sample = s;
    vc->first_frame = first;
    const int64_t in_sample = std::clamp<int64_t>(frames - first, 0, count);
    std::fill(vc->data + in_sample * used, vc->data + int64_t(count) * used, 0.f);
    const int64_t want = in_sample * used;
    const int64_t data_offset = s->u32(sample::kDataOffset);
    int64_t position = data_offset + int64_t(bps) * used * first;
    int64_t converted = 0;
    bool missing = false;
    const uint32_t mask = StreamSlotMask(slot);
    // Stays set over all lookups below. The loop leaves by break, never by return, so that the
    // matching fetch_sub is reached.
    cache->busy.fetch_add(mask);
    while (converted < want) {
        StreamBuffer* b = StreamCacheLookup(cache, s, position, cache->block_size, slot, false);
        if (!b) {
            // Asked for, so that the voice finds it on a later block (nothing else would read it).
            cache->misses.fetch_add(1);
            if (backward)
                request_before(cache, s, position + (want - converted) * bps, data_offset, slot);
            else
                StreamCacheLookup(cache, s, position, cache->block_size, slot, true);
            missing = true;
            break;
        }
        // The block has been asked for but its bytes are not there yet.
        if (b->state.load(std::memory_order_acquire) != kStreamIdle) {
            cache->pending_hits.fetch_add(1);
            missing = true;
            break;
        }
        const int64_t bpos = b->position.load(), blen = b->length.load();
        // Asks for the neighbouring block while this one is in use, so that it can arrive before
        // playing gets there.
        if (!backward)
            StreamCacheLookup(cache, s, bpos + blen, cache->block_size, slot, true);
        else
            request_before(cache, s, bpos, data_offset, slot);
        // Counts single values over all channels, and only whole ones: 10 bytes left of 3-byte
        // values give 3. The test for 0 keeps the loop from turning without progress.
        const int64_t n = std::min<int64_t>((bpos + blen - position) / bps, want - converted);
        if (n <= 0) {
            missing = true;
            break;
        }
        s->memory.converter(vc->data + converted, b->memory + (position - bpos), int32_t(n), nullptr);
        converted += n;
        position += n * bps;
    }
    vc->frame_count = int32_t(converted / std::max(used, 1));
    // Keeps the block at the loop start in the cache ahead of the jump back.
    if (first > loop_start && loop_start >= 0) {
        const int64_t loop_pos = data_offset + int64_t(bps) * used * loop_start;
        if (StreamBuffer* b = StreamCacheLookup(cache, s, loop_pos, cache->block_size, slot, true)) {
            const int64_t end = b->position.load() + b->length.load();
            const int64_t loop_end_pos = data_offset + int64_t(bps) * used * loop_end;
            // If that block ends soon after the loop start, the next one is fetched too: with
            // blocks of 73728, a loop start at 100000 and a block end at 120000, 20000 is below
            // 36864.
            if (end < loop_end_pos && end - loop_pos < cache->block_size / 2)
                StreamCacheLookup(cache, s, end, cache->block_size, slot, true);
        }
    }
    cache->busy.fetch_sub(mask);
    return missing ? nullptr : vc->data + ch;
}

} // namespace

// Returns a pointer to one channel; neighbouring frames lie channels_used() floats apart. Null
// means that the arguments are out of range or the frames are not available now, and for a
// streamed sample a later call may succeed.
const float* SamplerSampleFrames(SamplerSample* s, int32_t channel, int32_t first, int32_t count,
                                 SamplerVoiceCache* vc, int32_t loop_start, int32_t loop_end, int32_t slot,
                                 int32_t direction) {
    if (channel < 0 || uint32_t(channel) >= s->channels() || first < 0 || count < 0) return nullptr;
    const int32_t used = int32_t(s->channels_used());
    if (s->memory.float_memory) {
        if (int64_t(first) > int64_t(s->frames()) + 1) return nullptr;
        return s->memory.float_memory + s->memory.channel_offsets[channel & 1] + int64_t(used) * first;
    }
    if (direction == 1) {
        // Backward, the count frames before first are fetched and the pointer is set on the last
        // of them, for the caller to step down: first 100 and count 64 load frames 36 to 99 and
        // return frame 99.
        if (first < count) return nullptr;
        const float* p = frames_from(s, channel, first - count, count, vc, loop_start, loop_end, slot, true);
        return p ? p + int64_t(used) * (count - 1) : nullptr;
    }
    return frames_from(s, channel, first, count, vc, loop_start, loop_end, slot, false);
}

} // namespace mizar::sampler
