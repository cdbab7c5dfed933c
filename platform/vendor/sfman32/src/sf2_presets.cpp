/*
 * Walks the chunk tree of a SoundFont from the outer RIFF down to the preset headers and turns
 * each record into a name, preset and bank. ReadSf2Presets does the walk through a read callback;
 * the memory and file variants only supply that callback and the total size. The output vector is
 * changed only once the record chunk has been read and its size accepted, so a failed call leaves
 * the caller's list as it was.
 */
#include "platform/vendor/sfman32/sf2_presets.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace mizar::sfman {

namespace {

constexpr size_t kRecord = 38, kNameBytes = 20;
// Caps the buffer allocated for the records at 65536 x 38 = 2490368 bytes, whatever size the chunk
// claims.
constexpr uint64_t kMaxRecords = 65536;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

struct Chunk {
    char id[4];
    uint64_t data, size; // where its data begin, and their byte count
};

// The chunk at `at`, when its head and data lie before `end`.
bool chunk_at(const Sf2ReadAt& read, uint64_t at, uint64_t end, Chunk* c) {
    uint8_t head[8];
    // Testing at > end first keeps the unsigned end - at from wrapping round to a huge value.
    if (at > end || end - at < 8 || !read(at, 8, head)) return false;
    std::memcpy(c->id, head, 4);
    c->data = at + 8;
    c->size = le32(head + 4);
    // Compares with the bytes left instead of adding to the offset: with end 100 and data at 88, a
    // size of 12 passes and 13 fails.
    return c->size <= end - c->data;
}

bool parse_records(const std::vector<uint8_t>& bytes, std::vector<Sf2Preset>* presets) {
    // At least one preset and the terminal record.
    if (bytes.size() % kRecord != 0 || bytes.size() < 2 * kRecord) return false;
    // The last record only marks the end: 114 bytes are three records and give two presets.
    const size_t count = bytes.size() / kRecord - 1;
    presets->clear();
    presets->reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = bytes.data() + i * kRecord;
        Sf2Preset p;
        // A name that fills all 20 bytes has no terminator, so the length is bounded by the field.
        p.name.assign(reinterpret_cast<const char*>(r),
                      strnlen(reinterpret_cast<const char*>(r), kNameBytes));
        p.preset = le16(r + 20);
        p.bank = le16(r + 22);
        presets->push_back(std::move(p));
    }
    return true;
}

} // namespace

bool ReadSf2Presets(uint64_t file_size, const Sf2ReadAt& read, std::vector<Sf2Preset>* presets) {
    Chunk riff;
    uint8_t form[4];
    if (!chunk_at(read, 0, file_size, &riff) || std::memcmp(riff.id, "RIFF", 4) != 0 || riff.size < 4 ||
        !read(riff.data, 4, form) || std::memcmp(form, "sfbk", 4) != 0)
        return false;
    const uint64_t end = riff.data + riff.size;
    for (uint64_t at = riff.data + 4; at < end;) {
        Chunk c;
        if (!chunk_at(read, at, end, &c)) return false;
        // Chunks are padded to an even length and the size leaves the pad byte out: a size of 5
        // moves on by 6.
        at = c.data + c.size + (c.size & 1);
        uint8_t type[4];
        if (std::memcmp(c.id, "LIST", 4) != 0 || c.size < 4 || !read(c.data, 4, type) ||
            std::memcmp(type, "pdta", 4) != 0)
            continue;
        const uint64_t list_end = c.data + c.size;
        for (uint64_t sub = c.data + 4; sub < list_end;) {
            Chunk s;
            if (!chunk_at(read, sub, list_end, &s)) return false;
            sub = s.data + s.size + (s.size & 1);
            if (std::memcmp(s.id, "phdr", 4) != 0) continue;
            if (s.size > kMaxRecords * kRecord) return false;
            std::vector<uint8_t> bytes(size_t(s.size));
            if (!bytes.empty() && !read(s.data, bytes.size(), bytes.data())) return false;
            return parse_records(bytes, presets);
        }
        // The first "pdta" list decides: without a "phdr" chunk in it the file is refused, and no
        // later list is looked at.
        return false;
    }
    return false;
}

bool ReadSf2PresetsFromMemory(const uint8_t* data, size_t size, std::vector<Sf2Preset>* presets) {
    return ReadSf2Presets(
        size,
        [data, size](uint64_t offset, size_t count, uint8_t* out) {
            if (offset > size || count > size - offset) return false;
            std::memcpy(out, data + offset, count);
            return true;
        },
        presets);
}

bool ReadSf2PresetsFromFile(const std::string& path, std::vector<Sf2Preset>* presets, uint64_t* file_size) {
    // Only a regular file: a folder or a FIFO is refused before it is opened.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    if (length < 0) return false;
    // Set before the parse, so the caller gets the length even when the presets turn out to be
    // unreadable.
    if (file_size) *file_size = uint64_t(length);
    return ReadSf2Presets(
        uint64_t(length),
        [&in, length](uint64_t offset, size_t count, uint8_t* out) {
            if (offset > uint64_t(length) || count > uint64_t(length) - offset) return false;
            // An earlier short read leaves the stream's end and fail bits set, and the seek and
            // read below would then fail too.
            in.clear();
            in.seekg(std::streamoff(offset));
            in.read(reinterpret_cast<char*>(out), std::streamsize(count));
            return in.gcount() == std::streamsize(count);
        },
        presets);
}

} // namespace mizar::sfman
