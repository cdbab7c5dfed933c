// The instrument file (".kvq"): chunks of a header and a data block, no file header, in either
// byte order. Reading never fails on damaged content: it keeps what it read and stops.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/buffered_file.h"
#include "audio/mixer/config/config_block.h"
#include "platform/core/byteorder.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/keymap.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

using platform::le32;
using platform::put_le32;

namespace {

// The byte-order tables are used in both directions, by SamplerInstrumentLoad on files in the
// other order and by swap_image on saving, so a field added to a chunk must be entered here once
// and then works for both. The tables are passed without an element count, and each ends in a 0
// entry that must stay last.
constexpr int8_t kHeaderLayout[] = {-4, 4, 4, 4, 4, 0};
constexpr int8_t kInstrumentLayout[] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0};
constexpr int8_t kZoneLayout[] = {-4, -4, -4, 4, 4,  4,  4,  4, -4, 4, 4, 4,  -4, 4,
                                  4,  4,  4,  4, -4, -4, -4, 4, 4,  4, 4, -4, 0};
constexpr int8_t kGroupLayout[] = {-4, -4, -4, 4, 4, 4,  4, 4, -4, -4, -4, 4, 4,
                                   4,  4,  4,  4, 4, -4, 4, 4, -4, -4, -4, 0};
constexpr int8_t kSampleLayout[] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 36, 4, 4, 0};

// Built by a constexpr constructor because the table is one repeated entry after a short lead-in.
// The entries start at index 2, so 100 of them fill 2 to 101 and the 0 follows at 102; a kEntries
// above 100 would run into that 0.
struct ParamsLayout {
    int8_t bytes[104] = {};
    constexpr ParamsLayout() {
        bytes[0] = 4;
        bytes[1] = -100;
        for (int i = 0; i < params::kEntries; ++i)
            bytes[2 + i] = 2;
        bytes[102] = 0;
    }
};
constexpr ParamsLayout kParamsLayout{};

constexpr const char* kNewerVersionAlert =
    "[1][Can't load KVQ36 Instrument|\"@\".|It was created with a newer KVQ36 version.][Continue|No Message]";
constexpr int32_t kReadBuffer = 2048;

// Makes an empty object for a chunk that is about to be read. Samples and params get their index
// after construction, since their constructors take none. Null means an unknown kind or a failed
// construction, and the loader then steps over the chunk. The instrument is not made here because
// the caller supplies it.
SamplerObject* construct_kind(int kind, int32_t index) {
    switch (kind) {
    case kKindZone:
        return SamplerZoneConstruct(index, nullptr);
    case kKindGroup:
        return SamplerGroupConstruct(index, nullptr);
    case kKindSample: {
        SamplerSample* s = SamplerSampleConstruct(nullptr, nullptr);
        if (s) s->set_index(uint32_t(index));
        return s;
    }
    case kKindParams: {
        SamplerParams* p = SamplerParamsConstruct();
        if (p) p->set_index(uint32_t(index));
        return p;
    }
    default:
        return nullptr;
    }
}

// The objects of a list by position, as SamplerInstrumentObjectAt counts them.
std::vector<SamplerObject*> by_position(const SamplerInstrument* in, int kind) {
    std::vector<SamplerObject*> v;
    for (SamplerObject* o = in->heads[kind]; o; o = o->next)
        v.push_back(o);
    return v;
}

// File data supplies the position, so every value must be acceptable: with three objects, 0 to 2
// give an object, while -1, 3 and larger give null, which stands for no link.
SamplerObject* at(const std::vector<SamplerObject*>& v, int32_t position) {
    return position >= 0 && size_t(position) < v.size() ? v[size_t(position)] : nullptr;
}

// Turns the positions stored in zones and groups into pointers and forces damaged values into
// range. It must run after all chunks are read, because a zone can name a sample that comes later
// in the file, and before deleted objects are purged, because the stored positions count those
// too.
void link_and_clamp(SamplerInstrument* in, uint8_t platform) {
    const auto samples = by_position(in, kKindSample), groups = by_position(in, kKindGroup);
    for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next) {
        auto* z = static_cast<SamplerZone*>(o);
        z->sample = static_cast<SamplerSample*>(at(samples, z->s32(zone::kSampleIndex)));
        z->group = static_cast<SamplerGroup*>(at(groups, z->s32(zone::kGroupIndex)));
        // A reversed key range collapses onto its upper key: low 72 with high 60 becomes 60 to 60.
        if (z->u8(zone::kKeyLow) > z->u8(zone::kKeyHigh)) z->set_u8(zone::kKeyLow, z->u8(zone::kKeyHigh));
        // The end is raised to the start, never the start lowered, so start 500 with end 200
        // becomes 500 to 500 and a later end minus start cannot wrap around.
        if (z->u32(zone::kSampleEnd) < z->u32(zone::kSampleStart))
            z->set_u32(zone::kSampleEnd, z->u32(zone::kSampleStart));
        // Pan is a signed byte: 0x7F (127) becomes 100 and 0x80 (-128) becomes -100.
        z->set_u8(zone::kPan, uint8_t(int8_t(std::clamp<int>(z->s8(zone::kPan), -100, 100))));
        // Bytes 0x80 to 0xFF read as negative and become 0; 0 to 127 stay as they are.
        if (z->s8(zone::kKeyNote) < 0) z->set_u8(zone::kKeyNote, 0);
        if (z->u8(zone::kOutput) > 16) z->set_u8(zone::kOutput, 0);
    }
    for (SamplerObject* o = in->heads[kKindGroup]; o; o = o->next) {
        auto* g = static_cast<SamplerGroup*>(o);
        // Groups refer to other groups through the same position list, so a group may point to one
        // that stands later in the list, or to itself.
        g->select_group = static_cast<SamplerGroup*>(at(groups, g->s32(group::kSelectGroupIndex)));
        // Polyphony is 0 ("Max") to 16; any larger byte, whatever its sign, is taken as 0.
        if (g->u8(group::kVoices) > 16) g->set_u8(group::kVoices, 0);
        g->set_u8(group::kPan, uint8_t(int8_t(std::clamp<int>(g->s8(group::kPan), -100, 100))));
        if (g->u8(group::kOutput) > 16) g->set_u8(group::kOutput, 0);
    }
    for (SamplerObject* o = in->heads[kKindSample]; o; o = o->next)
        SamplerSampleFixPath(static_cast<SamplerSample*>(o), platform);
}

} // namespace

const int8_t* SamplerHeaderSwapLayout() {
    return kHeaderLayout;
}

const int8_t* SamplerSwapLayout(int kind) {
    switch (kind) {
    case kKindInstrument:
        return kInstrumentLayout;
    case kKindZone:
        return kZoneLayout;
    case kKindGroup:
        return kGroupLayout;
    case kKindSample:
        return kSampleLayout;
    case kKindParams:
        return kParamsLayout.bytes;
    default:
        return nullptr;
    }
}

// Reads the chunks into the given instrument, appending to its lists, then links, clamps and
// purges the result and builds the key map. The spec is stored before the file is opened, so it is
// changed even when opening fails. A file that was read cleanly but is not yet marked sorted may
// be sorted and written back at the end.
int32_t SamplerInstrumentLoad(SamplerInstrument* in, const app::FileSpec* spec) {
    if (!spec) return kErrParam;
    in->spec = *spec;
    in->spec.volume = 0;
    app::BufferedFile file;
    app::BufferedFileInit(file);
    if (int32_t err = app::BufferedFileOpen(file, in->spec); err != 0) return err;
    app::BufferedFileAllocBuffer(file, kReadBuffer);

    const int64_t file_size = app::BufferedFileGetSize(file);
    int64_t offset = 0;
    int32_t read_error = 0;
    bool found_instrument = false;
    bool clean_end = false; // every byte of the file belonged to a chunk that was read whole
    bool skipped = false;   // a chunk of an unknown kind, or longer than its kind's data, was read
    uint8_t platform = 1;
    SamplerState& st = Sampler();
    // Each entry points to the link where the next object of that kind goes: the list head when
    // the list is empty, otherwise the next field of its last object. Appending then needs no walk
    // through the list, and objects already present stay in front.
    SamplerObject** tails[kKindCount] = {};
    for (int k = kKindZone; k <= kKindParams; ++k) {
        tails[k] = &in->heads[k];
        while (*tails[k])
            tails[k] = &(*tails[k])->next;
    }
    // Fewer bytes left than a header end the loop without setting clean_end, so a file with a
    // stray tail is kept as it is and not rewritten.
    while (offset + hdr::kSize <= file_size) {
        uint8_t h[hdr::kSize];
        if (int32_t err = app::BufferedFileRead(file, h, offset, hdr::kSize); err != 0) {
            read_error = err;
            break;
        }
        // The tag itself tells the byte order: the same four letters appear forwards or backwards.
        // Anything else cannot be a chunk, and as its length is unknown there is no way to find
        // the next one.
        bool swapped;
        if (std::memcmp(h + hdr::kTag, "TBOS", 4) == 0)
            swapped = false;
        else if (std::memcmp(h + hdr::kTag, "SOBT", 4) == 0)
            swapped = true;
        else
            break;
        // The version is a single byte, so it can be tested before the header is swapped. It is
        // compared as signed: 2 to 127 count as newer and bring up the alert, while 0 and 0x80 to
        // 0xFF end the reading silently. The second button, result 2, silences the alert through
        // the shared sampler state.
        if (h[hdr::kVersion] != 1) {
            if (int8_t(h[hdr::kVersion]) > 1 && !st.newer_version_silenced) {
                std::string n = in->spec.name;
                if (app::ShowAlertFormatted(1, kNewerVersionAlert, {n.c_str()}) == 2)
                    st.newer_version_silenced = true;
            }
            break;
        }
        if (swapped) audio::config::CopyWithByteSwapLayout(h, h, kHeaderLayout, hdr::kSize);
        // Widened to 64 bits so that the sum with the offset cannot overflow. A stored size with
        // its top bit set turns negative and is refused along with 0, which also guarantees that
        // the loop moves forward.
        const int64_t size = int32_t(le32(h + hdr::kDataSize));
        if (size <= 0 || offset + hdr::kSize + size > file_size) break;
        platform = h[hdr::kPlatform];
        const int kind = h[hdr::kKind];
        SamplerObject* object = nullptr;
        if (kind == kKindInstrument) {
            // The instrument chunk counts only as the very first one. A second one further on
            // would overwrite the data already read, so reading stops there.
            if (offset != 0) break;
            object = in;
            found_instrument = true;
        } else if (kind <= kKindParams) {
            object = construct_kind(kind, int32_t(le32(h + hdr::kIndex)));
            if (object) {
                // Appended in file order; counted once after the loop (as adding one by one would).
                *tails[kind] = object;
                tails[kind] = &object->next;
            }
        }
        if (!object) skipped = true;
        if (object) {
            // Chunk and object may differ in length. A shorter chunk fills only the front and
            // leaves the rest as constructed; of a longer one only the part that fits is read,
            // while the offset still advances by the full size.
            const int32_t n = int32_t(std::min<int64_t>(object->data_size(), size));
            // Audio behind the sample data is accepted only if both the sample and the instrument
            // carry the embedded flag, so the instrument chunk must have been read before. The
            // 0x7fffffff limit is there because the audio's offset is kept in 32 signed bits.
            const bool embedded_tail = kind == kKindSample && (le32(h + hdr::kFlags) & SamplerFlagEmbedded) &&
                                       size > sample::kDataSize && (in->flags() & SamplerFlagEmbedded) &&
                                       offset + hdr::kSize + size <= 0x7fffffff;
            // Surplus bytes that are not recognized audio exist nowhere but in the file. Marking
            // them as skipped prevents the automatic rewrite that would drop them.
            if (size > object->data_size() && !embedded_tail) skipped = true;
            if (int32_t err = app::BufferedFileRead(file, object->Data(), offset + hdr::kSize, n); err != 0) {
                read_error = err;
                break;
            }
            if (swapped)
                audio::config::CopyWithByteSwapLayout(object->Data(), object->Data(), SamplerSwapLayout(kind),
                                                      n);
            object->add_flags(le32(h + hdr::kFlags));
            char name[hdr::kNameBytes] = {};
            std::memcpy(name, h + hdr::kName, hdr::kNameMax);
            object->SetName(name);
            if (embedded_tail) {
                auto* s = static_cast<SamplerSample*>(object);
                // The audio stays in the file and only its place is remembered, counted from the
                // start of the file past the chunk header and the sample data. Saving later reads
                // it from there.
                s->memory.embedded_offset = int32_t(offset + hdr::kSize + sample::kDataSize);
                s->embedded_length = int32_t(size - sample::kDataSize);
            }
        }
        offset += hdr::kSize + size;
        if (offset == file_size) clean_end = true;
    }

    SamplerInstrumentRecount(in, -1);
    in->add_flags(SamplerFlagModified);
    link_and_clamp(in, platform);
    SamplerInstrumentPurgeDeleted(in);
    SamplerBuildKeyMap(in);
    in->clear_flags(SamplerFlagModified);
    // Closed before the possible rewrite below, which replaces this same file.
    app::BufferedFileClose(file);

    // Rewriting sorted is only safe after a clean read of the whole file: a file that was cut or
    // damaged would otherwise be replaced by the part that could be read, and chunks of a newer
    // writer that were skipped would be lost.
    if (found_instrument && read_error == 0 && clean_end && !skipped && !(in->flags() & SamplerFlagSorted)) {
        if (SamplerInstrumentSort(in, kKindSample, 9) > 0) {
            in->add_flags(SamplerFlagSorted);
            SamplerInstrumentSave(in, nullptr, nullptr);
        }
    }
    // A read error takes precedence over a missing instrument chunk. Stopping at a bad tag,
    // version or size is not an error by itself: the result is still 0 if the instrument chunk was
    // found.
    if (read_error) return read_error;
    return found_instrument ? 0 : kErrNoInstrumentChunk;
}

namespace {

// Collects the whole file in memory; the audio of embedded samples is copied from the file it
// was read from.
struct ImageWriter {
    std::vector<uint8_t> image;
    int32_t error = 0;

    void put(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        image.insert(image.end(), p, p + n);
    }
};

// Writes a patched copy of the object's header, so the object in memory keeps its own flags and
// size. The embedded flag is dropped for objects written without audio, as the loader would
// otherwise look for audio behind their data.
void write_header(ImageWriter& w, SamplerObject* o, uint32_t size, bool keep_embedded) {
    uint8_t h[hdr::kSize];
    std::memcpy(h, o->header, hdr::kSize);
    uint32_t f = o->flags();
    if (!keep_embedded) f &= ~SamplerFlagEmbedded;
    put_le32(h + hdr::kFlags, f);
    put_le32(h + hdr::kDataSize, size);
    put_le32(h + hdr::kTag, kTagSobt);
    w.put(h, hdr::kSize);
}

// SamplerInstrumentIndexOf for a whole list at once: the position, -1 for none or a deleted one.
struct Positions {
    std::unordered_map<const SamplerObject*, int32_t> map;
    // The counter also advances over deleted objects, because the save loop writes them too and
    // the loader counts them before purging. With the middle one of three samples deleted, the
    // others keep 0 and 2 and the deleted one is left out.
    Positions(const SamplerInstrument* in, int kind) {
        int32_t i = 0;
        for (SamplerObject* o = in->heads[kind]; o; o = o->next, ++i)
            if (!o->deleted()) map.emplace(o, i);
    }
    int32_t of(const SamplerObject* o) const {
        auto it = o ? map.find(o) : map.end();
        return it == map.end() ? -1 : it->second;
    }
};

// The temporary file lies in the target's folder, so the rename stays within one file system. The
// folder is joined without a separator and must bring its own: "/a/" and "Kit" in process 123 give
// "/a/.Kit.123.tmp".
std::string temp_path_for(const app::FileSpec& spec) {
    return spec.folder + "." + spec.name + "." + std::to_string(getpid()) + ".tmp";
}

} // namespace

int32_t SamplerInstrumentSave(SamplerInstrument* in, const app::FileSpec* spec,
                              const app::FileSpec* sample_folder) {
    return SamplerInstrumentSaveInOrder(in, spec, sample_folder, false);
}

namespace {

// Turns a written image into the other byte order chunk by chunk; embedded audio keeps its own.
void swap_image(std::vector<uint8_t>& image) {
    for (size_t at = 0; at + hdr::kSize <= image.size();) {
        uint8_t* h = image.data() + at;
        const uint32_t size = le32(h + hdr::kDataSize);
        const int kind = h[hdr::kKind];
        audio::config::CopyWithByteSwapLayout(h, h, kHeaderLayout, hdr::kSize);
        // A sample chunk can carry audio behind its fixed data, so only the fixed part is swapped;
        // for the other kinds the whole chunk is.
        const size_t known = kind == kKindSample ? sample::kDataSize : size;
        if (const int8_t* layout = SamplerSwapLayout(kind))
            audio::config::CopyWithByteSwapLayout(h + hdr::kSize, h + hdr::kSize, layout,
                                                  int32_t(std::min<size_t>(known, size)));
        at += hdr::kSize + size;
    }
}

} // namespace

// Builds the whole file in memory, then writes it to a temporary file and renames that over the
// target. A null spec saves to the instrument's present file, which must have a name. With a
// sample folder given, samples without embedded audio are written as lying in that folder.
int32_t SamplerInstrumentSaveInOrder(SamplerInstrument* in, const app::FileSpec* spec,
                                     const app::FileSpec* sample_folder, bool big_endian) {
    // Embedded audio is read from the file the instrument was read from, before the spec changes.
    const app::FileSpec source_spec = in->spec;
    if (spec) {
        in->spec = *spec;
        SamplerMenuRequestRebuild();
        in->saved_under_new_spec = true;
    } else if (in->spec.name.empty()) {
        return kErrParam;
    }
    SamplerInstrumentRecount(in, -1);
    in->clear_flags(SamplerFlagModified);
    in->add_flags(SamplerFlagSorted);
    // Sorting changes positions, so it must come before the position maps are built and the
    // indices stored.
    SamplerInstrumentSort(in, kKindSample, 9);

    app::FileRef source = 0;
    bool any_embedded = false;
    for (SamplerObject* o = in->heads[kKindSample]; o; o = o->next) {
        auto* s = static_cast<SamplerSample*>(o);
        // Offset 0 can stand for no embedded audio, because a chunk header always precedes real
        // audio.
        if (s->memory.embedded_offset > 0 && s->embedded_length > 0) any_embedded = true;
    }
    // Without the file that holds the embedded audio nothing is written: the audio would be lost.
    if (any_embedded)
        if (int32_t err = app::FileOpenRead(source_spec, source); err != 0) return err;

    ImageWriter w;
    try {
        w.image.reserve(size_t(hdr::kSize + inst::kDataSize));
        // The loader accepts embedded audio only when the instrument's own flag is set, so the
        // flag must be right before the first header goes out.
        if (any_embedded)
            in->add_flags(SamplerFlagEmbedded);
        else
            in->clear_flags(SamplerFlagEmbedded);
        write_header(w, in, inst::kDataSize, any_embedded);
        w.put(in->data, inst::kDataSize);
        std::vector<std::pair<SamplerSample*, int32_t>> new_offsets;
        const Positions sample_positions(in, kKindSample), group_positions(in, kKindGroup);
        for (int k = kKindZone; k <= kKindParams; ++k) {
            for (SamplerObject* o = in->heads[k]; o; o = o->next) {
                o->clear_flags(SamplerFlagModified | SamplerFlagSampleChanged);
                if (k == kKindZone) {
                    auto* z = static_cast<SamplerZone*>(o);
                    // Pointers become positions again, the reverse of link_and_clamp. A missing or
                    // deleted target gives -1, stored as 0xFFFFFFFF, which the loader reads back
                    // as no link.
                    z->set_u32(zone::kSampleIndex, uint32_t(sample_positions.of(z->sample)));
                    z->set_u32(zone::kGroupIndex, uint32_t(group_positions.of(z->group)));
                } else if (k == kKindGroup) {
                    auto* g = static_cast<SamplerGroup*>(o);
                    g->set_u32(group::kSelectGroupIndex, uint32_t(group_positions.of(g->select_group)));
                }
                if (k == kKindSample) {
                    auto* s = static_cast<SamplerSample*>(o);
                    const bool embedded =
                        any_embedded && s->memory.embedded_offset > 0 && s->embedded_length > 0;
                    // Pointing the sample at the folder alters its data and name, so both are kept
                    // here and put back once the chunk is in the image.
                    uint8_t saved[sample::kDataSize];
                    std::string saved_name = s->name();
                    std::memcpy(saved, s->data, sizeof saved);
                    if (sample_folder && !embedded) {
                        app::FileSpec moved = *sample_folder;
                        moved.name = saved_name;
                        SamplerSampleSetFile(s, moved);
                    }
                    const uint32_t size = sample::kDataSize + (embedded ? uint32_t(s->embedded_length) : 0);
                    write_header(w, s, size, embedded);
                    s->clear_flags(SamplerFlagModified | SamplerFlagSampleChanged);
                    w.put(s->data, sample::kDataSize);
                    if (embedded) {
                        // The image is written from file offset 0, so the present image size is
                        // also the offset the audio will have in the new file.
                        const int32_t at = int32_t(w.image.size());
                        std::vector<uint8_t> audio(size_t(s->embedded_length));
                        if (int32_t err = app::FileReadAt(source, audio.data(), s->memory.embedded_offset,
                                                          uint32_t(audio.size()));
                            err != 0) {
                            w.error = err;
                            // Leaves only the loop over this list; the check of w.error after it
                            // ends the loop over the kinds. No temporary file exists yet, so the
                            // target is untouched.
                            break;
                        }
                        w.put(audio.data(), audio.size());
                        new_offsets.push_back({s, at});
                    }
                    if (sample_folder && !embedded) {
                        // The sample keeps its own file in memory; only the file names the folder.
                        std::memcpy(s->data, saved, sizeof saved);
                        s->SetName(saved_name);
                        s->add_flags(SamplerFlagModified | SamplerFlagSampleChanged);
                    }
                    continue;
                }
                write_header(w, o, uint32_t(o->data_size()), false);
                w.put(o->Data(), size_t(o->data_size()));
            }
            if (w.error) break;
        }
        if (source) app::FileClose(source);
        // Reset so that the handler for bad_alloc below does not close the file a second time.
        source = 0;
        if (w.error) return w.error;
        // The write call takes its length as 32 bits, so a larger image would be cut short.
        if (w.image.size() > 0xFFFFFFFFull) return app::kFileTooLargeErr;
        if (big_endian) swap_image(w.image);

        // Written beside the target and renamed over it, so a failed save leaves the old file.
        const std::string temp = temp_path_for(in->spec);
        app::FileDeletePath(temp);
        app::FileSpec temp_spec;
        app::PathToFileSpec(temp, temp_spec);
        if (int32_t err = app::FileCreate(temp_spec); err != 0) return err;
        app::FileRef out = 0;
        int32_t err = app::FileOpenReadWrite(temp_spec, out);
        if (err == 0) err = app::FileWriteAt(out, w.image.data(), 0, uint32_t(w.image.size()));
        if (err == 0) err = app::FileSetEnd(out, int64_t(w.image.size()));
        if (out) {
            // The data is forced to disk before the rename, so the target's name is not given to
            // contents still waiting to be written. The first error is the one kept, and the file
            // is closed in either case.
            if (fsync(out) != 0 && err == 0) err = app::kIoErr;
            int32_t c = app::FileClose(out);
            if (err == 0) err = c;
        }
        // Replaces the old file in one step.
        if (err == 0 && std::rename(temp.c_str(), in->spec.path().c_str()) != 0)
            err = app::FileErrorFromErrno(errno);
        if (err != 0) {
            app::FileDeletePath(temp);
            return err;
        }
        // The offsets are switched only after the rename has succeeded. Until then the samples
        // must keep pointing into the old file, which a failed save leaves in place.
        for (auto& [s, at] : new_offsets)
            s->memory.embedded_offset = at;
        return 0;
    } catch (const std::bad_alloc&) {
        if (source) app::FileClose(source);
        return kErrMemory;
    }
}

} // namespace mizar::sampler
