/*
 * Reads AKAI sampler disks through SCSI and presents them as a tree of disk, partitions, volumes
 * and files, with programs and samples on top. Opening a disk scans its partitions, and each
 * constructor reads its own directory level, so the tree stands once the open call returns; audio
 * is read later, on demand. Reads go down from a file offset to a disk position, then to blocks,
 * and end at the sector cache or the device. Each object points back to its parent, so everything
 * handed out here is valid only until AkaiDiskClose. Lengths and counts taken from the disk are
 * cut to what the enclosing file, partition or disk can hold.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/vendor/aspi/aspi.h"
#include "sampler/convert/akai.h"

namespace mizar::sampler {

namespace {

constexpr uint32_t kSector = 2048, kSectorsPerBlock = kAkaiBlock / kSector;
// The directory is walked in 24-byte entries, so 1024 files need 24576 bytes, which the three
// directory blocks have to cover.
constexpr int32_t kVolumeEntries = 100, kDirectoryBlocks = 3, kMaxFiles = 1024, kMaxPartitions = 26;
constexpr int32_t kCacheReserve = 1048576, kCacheLeast = 100;
// Reaches to byte 140, the last one GetInfo uses; reading a later field means raising this.
constexpr int32_t kSampleHeaderRead = 141;

// A limit of 0 means none. It is looked at only while a cache is being built, so a change affects
// disks opened afterwards.
int64_t& CacheLimit() {
    static int64_t limit = 0;
    return limit;
}

bool IsProgram(uint8_t t) {
    return t == kAkaiS1000Program || t == kAkaiS3000Program;
}
bool IsSample(uint8_t t) {
    return t == kAkaiS1000Sample || t == kAkaiS3000Sample;
}

} // namespace

uint16_t AkaiRead16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t AkaiRead32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Decodes the 12-byte AKAI character set: 0..9 are digits, 11..36 are A..Z, 37..40 are signs, and
// all else becomes a space. The bytes 26 19 11 24 25 followed by tens give "PIANO". Trailing
// spaces go, so a blank name comes out empty, which ZoneList takes as an unused zone.
std::string AkaiNameToText(const uint8_t* name) {
    std::string s(12, ' ');
    for (int i = 0; i < 12; ++i) {
        const uint8_t c = name[i];
        if (c <= 9)
            s[size_t(i)] = char('0' + c);
        else if (c >= 11 && c <= 36)
            s[size_t(i)] = char('A' + c - 11);
        else if (c == 37)
            s[size_t(i)] = '#';
        else if (c == 38)
            s[size_t(i)] = '+';
        else if (c == 39)
            s[size_t(i)] = '-';
        else if (c == 40)
            s[size_t(i)] = '.';
    }
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// ---- Sector cache ----

void AkaiSetCacheMemoryLimit(int64_t bytes) {
    CacheLimit() = bytes;
}

// A wish for 1000 entries tries 1000, 500, 250 and 125. If none of them fits, the cache stays
// empty, and ReadSectors goes to the device instead.
AkaiSectorCache::AkaiSectorCache(int32_t wanted) {
    // A reserve is held while the entries are made, so the cache never takes the last memory;
    // when memory is short the entries are halved, down to 100.
    for (int32_t n = wanted; n >= kCacheLeast; n /= 2) {
        const int64_t need = kCacheReserve + int64_t(n) * kSector;
        if (CacheLimit() > 0 && need > CacheLimit()) continue;
        std::unique_ptr<uint8_t[]> reserve(new (std::nothrow) uint8_t[kCacheReserve]);
        if (!reserve) continue;
        std::vector<Entry> made;
        made.reserve(size_t(n));
        bool ok = true;
        for (int32_t i = 0; i < n && ok; ++i) {
            Entry e;
            e.data.reset(new (std::nothrow) uint8_t[kSector]);
            ok = bool(e.data);
            if (ok) made.push_back(std::move(e));
        }
        if (!ok) continue;
        entries_ = std::move(made);
        return;
    }
}

// Copies the sectors one by one and returns how many of them are good, so the caller must compare
// the result with count. The entries are kept in order of use, the latest in front.
int32_t AkaiSectorCache::Read(AkaiDisk& disk, uint32_t first, int32_t count, uint8_t* out) {
    if (entries_.empty()) return 0;
    int32_t valid = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int64_t sector = int64_t(first) + k;
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.sector == sector; });
        if (it == entries_.end()) {
            it = entries_.end() - 1; // the least recently used
            it->sector = sector;
            if (disk.ReadDevice(uint32_t(sector), 1, it->data.get())) {
                it->valid = kSector;
            } else {
                // A sector that failed is kept as zeros and marked bad, so while it stays in the
                // cache it isn't asked from the device again here.
                std::memset(it->data.get(), 0, kSector);
                it->valid = 0;
            }
        }
        std::memcpy(out + size_t(k) * kSector, it->data.get(), kSector);
        if (it->valid > 0) ++valid;
        // Moves the entry just used to the front and shifts those before it down by one, which
        // leaves the least recently used at the back for the next miss.
        std::rotate(entries_.begin(), it, it + 1);
    }
    return valid;
}

// ---- Disk ----

AkaiDisk::~AkaiDisk() {
    partitions.clear();
    std::free(transfer);
}

// The one place that talks to the device, so errors counts each failed request. A handle of 0 or
// more selects the pass-through, otherwise adapter and target address the drive by ASPI. The
// command holds its count in 16 bits, which limits a request to 65535 sectors.
bool AkaiDisk::ReadDevice(uint32_t first_sector, uint32_t count, uint8_t* out) {
    uint8_t cdb[10];
    ScsiRead10Block(cdb, first_sector, uint16_t(count));
    const uint32_t bytes = count * sector_size;
    const bool ok = handle >= 0
                        ? ScsiPassThrough(handle, 1, bytes, out, 10, cdb)
                        : AspiExecute(adapter, target, platform::aspi::kSrbDirIn, bytes, out, 10, cdb);
    if (!ok) ++errors;
    return ok;
}

// Reads whole blocks, counted from the start of the disk. When the size is unknown, blocks is
// negative and only the device itself can refuse a position.
bool AkaiDisk::ReadSectors(uint8_t* buffer, uint32_t block, uint32_t count) {
    if (count == 0) return true;
    if (blocks >= 0 && int64_t(block) + count > blocks) return false;
    const uint32_t sector = block * kSectorsPerBlock, sectors = count * kSectorsPerBlock;
    if (cache) {
        const int32_t n = cache->Read(*this, sector, int32_t(sectors), buffer);
        if (n == int32_t(sectors)) return true;
        // Some good sectors among bad ones count as a failure. With none at all, because the cache
        // is empty or every sector failed, the request goes to the device once more in one piece.
        if (n > 0) return false;
    }
    return ReadDevice(sector, sectors, buffer);
}

// Reads any byte range by way of the transfer buffer, one block at a time. That buffer is shared
// by the whole disk, so two reads on one disk must not overlap in time. On failure the output may
// already be partly filled.
bool AkaiDisk::ReadBytes(uint8_t* buffer, int64_t length, int64_t position) {
    if (length < 0 || position < 0) return false;
    if (length == 0) return true;
    if (blocks >= 0 && position + length > blocks * kAkaiBlock) return false;
    while (length > 0) {
        const uint32_t block = uint32_t(position / kAkaiBlock);
        const int64_t within = position % kAkaiBlock;
        if (!ReadSectors(transfer, block, 1)) return false;
        // The first round copies from within a block to its end, and later rounds start at 0; the
        // last is cut to what is left.
        const int64_t n = std::min<int64_t>(length, kAkaiBlock - within);
        std::memcpy(buffer, transfer + within, size_t(n));
        buffer += n;
        position += n;
        length -= n;
    }
    return true;
}

bool AkaiDisk::PartitionAt(int32_t index, AkaiPartition** out) const {
    if (index < 0 || size_t(index) >= partitions.size()) return false;
    *out = partitions[size_t(index)].get();
    return true;
}

// Partitions lie end to end, so each one's size gives the start of the next. The scan ends at the
// first block that isn't a partition header, at the disk's end or after 26 partitions.
void AkaiDisk::ScanPartitions() {
    uint32_t first = 0;
    for (int32_t letter = 0; letter < kMaxPartitions && (blocks < 0 || first < blocks); ++letter) {
        auto p = std::make_unique<AkaiPartition>(this, first, letter);
        // A partition of no blocks would make the scan go round forever.
        if (!p->valid || p->size == 0) break;
        first += p->size;
        partitions.push_back(std::move(p));
    }
}

namespace {

AkaiDisk* NewDisk() {
    auto* d = new (std::nothrow) AkaiDisk();
    if (!d) return nullptr;
    void* p = nullptr;
    // Aligned because ReadSectors can pass this buffer straight to the device. If the allocation
    // fails, the disk is still returned, with a null buffer.
    if (posix_memalign(&p, 4096, kAkaiBlock) != 0) p = nullptr;
    d->transfer = static_cast<uint8_t*>(p);
    return d;
}

// The disk's size from READ CAPACITY (its last block and block length); unknown when it fails.
void SetCapacity(AkaiDisk* d, bool ok, uint32_t last, uint32_t length) {
    // The device reports its last sector, not the count; the sum is made in 64 bits so that the
    // highest number can't wrap to 0. A part of a block at the end is dropped.
    if (ok && length != 0) d->blocks = int64_t((uint64_t(last) + 1) * length / kAkaiBlock);
}

} // namespace

AkaiDisk* AkaiDiskOpenAspi(uint8_t adapter, uint8_t target, uint32_t) {
    AkaiDisk* d = NewDisk();
    if (!d) return nullptr;
    d->adapter = adapter;
    d->target = target;
    d->sector_size = kSector;
    // Without a buffer no partition is scanned, so the caller gets a disk with no partitions, and
    // no file exists that could try to read through it.
    if (!d->transfer) return d;
    // Only disks opened by adapter and target get a cache; those opened by handle read from the
    // device each time.
    d->cache = std::make_unique<AkaiSectorCache>();
    uint32_t last = 0, length = 0;
    SetCapacity(d, ScsiReadCapacity(adapter, target, last, length), last, length);
    d->ScanPartitions();
    return d;
}

AkaiDisk* AkaiDiskOpenHandle(uint32_t, int32_t handle) {
    AkaiDisk* d = NewDisk();
    if (!d) return nullptr;
    d->handle = handle;
    d->sector_size = kSector;
    if (!d->transfer) return d;
    uint32_t last = 0, length = 0;
    SetCapacity(d, ScsiReadCapacityHandle(handle, last, length), last, length);
    d->ScanPartitions();
    return d;
}

void AkaiDiskClose(AkaiDisk* disk) {
    delete disk;
}

// ---- Partitions, volumes, files ----

AkaiPartition::AkaiPartition(AkaiDisk* disk, uint32_t first, int32_t l)
    : first_block(first), letter(l), disk_(disk) {
    if (!disk->transfer) return;
    std::vector<uint8_t> block(kAkaiBlock);
    if (!disk->ReadSectors(block.data(), first, 1)) return;
    // A partition header carries 50 check words, the multiples of 3333 cut to 16 bits: word 1 is
    // 3333 and word 20 is 66660 - 65536 = 1124. One mismatch leaves valid unset, which ends the
    // scan.
    for (uint32_t i = 0; i < 50; ++i)
        if (AkaiRead16(block.data() + 2 + 2 * i) != uint16_t(i * 3333)) return;
    size = AkaiRead16(block.data());
    // A partition ends at the disk's end whatever its header says.
    if (disk->blocks >= 0 && int64_t(first) + size > disk->blocks) size = uint32_t(disk->blocks - first);
    valid = true;
    // Size has to be final before this loop, as each volume checks its directory against it.
    // Unused entries are dropped, so an index into volumes counts the used ones and isn't the
    // entry's place on the disk.
    for (int32_t v = 0; v < kVolumeEntries; ++v) {
        auto volume = std::make_unique<AkaiVolume>(this, block.data() + 202 + 16 * v);
        if (volume->in_use()) volumes.push_back(std::move(volume));
    }
}

bool AkaiPartition::VolumeAt(int32_t index, AkaiVolume** out) const {
    if (index < 0 || size_t(index) >= volumes.size()) return false;
    *out = volumes[size_t(index)].get();
    return true;
}

AkaiVolume::AkaiVolume(AkaiPartition* partition, const uint8_t* e) : partition_(partition) {
    std::memcpy(entry, e, 16);
    if (!in_use()) return;
    const uint32_t start = AkaiRead16(entry + 14);
    // The start is relative to the partition. A directory that would reach past the partition, or
    // can't be read, leaves the volume in the list without files.
    if (uint64_t(start) + kDirectoryBlocks > partition->size) return;
    std::vector<uint8_t> dir(size_t(kDirectoryBlocks) * kAkaiBlock);
    if (!partition->disk()->ReadSectors(dir.data(), partition->first_block + start, kDirectoryBlocks)) return;
    for (int32_t i = 0; i < kMaxFiles; ++i) {
        const uint8_t* f = dir.data() + 24 * i;
        // The first entry with a zero here ends the directory.
        if (f[16] == 0) break;
        files.push_back(std::make_unique<AkaiFile>(this, f));
    }
}

bool AkaiVolume::FileAt(int32_t index, AkaiFile** out) const {
    if (index < 0 || size_t(index) >= files.size()) return false;
    *out = files[size_t(index)].get();
    return true;
}

int32_t AkaiVolume::ProgramCount() const {
    return int32_t(std::count_if(files.begin(), files.end(), [](const auto& f) { return bool(f->program); }));
}

// Counts programs only: the index goes down just for files that hold one, so 0 is the first
// program wherever it stands. An index out of range gives false.
bool AkaiVolume::ProgramAt(int32_t index, AkaiProgram** out) const {
    for (const auto& f : files)
        if (f->program && index-- == 0) {
            *out = f->program.get();
            return true;
        }
    return false;
}

// Names must match exactly, and when two samples share one, the first in the directory is found.
bool AkaiVolume::FindSample(const std::string& name, AkaiSample** out) const {
    for (const auto& f : files)
        if (f->sample && f->Name() == name) {
            *out = f->sample.get();
            return true;
        }
    return false;
}

AkaiFile::AkaiFile(AkaiVolume* volume, const uint8_t* e) : volume_(volume) {
    // The entry must be copied before the program is made, because that constructor already reads
    // from the file and needs its start and length. Files of other types keep both pointers null.
    std::memcpy(entry, e, 24);
    if (IsProgram(type())) program = std::make_unique<AkaiProgram>(this);
    if (IsSample(type())) sample = std::make_unique<AkaiSample>(this);
}

uint32_t AkaiFile::StartBlock() const {
    return volume_->partition()->first_block + AkaiRead16(entry + 20);
}

uint32_t AkaiFile::Length() const {
    const uint32_t length = uint32_t(entry[17]) | uint32_t(entry[18]) << 8 | uint32_t(entry[19]) << 16;
    const uint32_t start = AkaiRead16(entry + 20), size = volume_->partition()->size;
    // A start outside the partition means an empty file, and the test keeps the subtraction below
    // from wrapping. The 24-bit length is then cut to the space left in the partition.
    if (start >= size) return 0;
    return uint32_t(std::min<uint64_t>(length, uint64_t(size - start) * kAkaiBlock));
}

// Gives the whole range or nothing: a request that passes the file's end fails instead of being
// shortened.
bool AkaiFile::ReadBytes(uint8_t* out, int64_t offset, int64_t count) {
    if (offset < 0 || count < 0 || offset + count > int64_t(Length())) return false;
    return volume_->partition()->disk()->ReadBytes(out, count, int64_t(StartBlock()) * kAkaiBlock + offset);
}

// ---- Programs ----

AkaiProgram::AkaiProgram(AkaiFile* file) : file_(file) {
    uint8_t h[15];
    if (file_->ReadBytes(h, 0, 15)) name_ = AkaiNameToText(h + 3);
}

// The program header and each keygroup take a slot of this size, so keygroup n starts at (n + 1)
// slots.
int32_t AkaiProgram::SlotSize() const {
    return file_->type() == kAkaiS3000Program ? 192 : 150;
}

// Reads 72 bytes for an S1000 program and leaves the rest of the buffer as it was, so a caller can
// preset defaults for the bytes that only the S3000 has.
bool AkaiProgram::ReadHeader(uint8_t* buffer, int32_t size) {
    const int32_t n = file_->type() == kAkaiS3000Program ? 192 : 72;
    if (size < n) return false;
    return file_->ReadBytes(buffer, 0, n);
}

int32_t AkaiProgram::KeygroupCount() {
    uint8_t h[43];
    if (!file_->ReadBytes(h, 0, 43)) return 0;
    // Only the keygroups the file holds.
    const int32_t fit = int32_t(file_->Length() / uint32_t(SlotSize())) - 1;
    return std::max(0, std::min<int32_t>(h[42], fit));
}

bool AkaiProgram::ReadKeygroup(int32_t n, uint8_t* buffer, int32_t size) {
    // Cleared first, so the bytes past a 150-byte S1000 slot read as zero in the 192-byte buffers
    // of the callers.
    if (size > 0) std::memset(buffer, 0, size_t(size));
    if (n < 0 || n + 1 > KeygroupCount() || size < SlotSize()) return false;
    return file_->ReadBytes(buffer, int64_t(n + 1) * SlotSize(), SlotSize());
}

// Returns the number of used zones and, if zones isn't null, writes their places into it, which
// needs room for four. With names in places 0 and 2 it returns 2 and writes 0 and 2.
int32_t AkaiProgram::ZoneList(int32_t keygroup, int32_t* zones) {
    uint8_t k[192];
    // The early return matters: a cleared buffer would decode to names of twelve "0" characters,
    // and all four zones would look used.
    if (!ReadKeygroup(keygroup, k, sizeof k)) return 0;
    int32_t used = 0;
    for (int32_t z = 0; z < 4; ++z) {
        const std::string name = AkaiNameToText(k + 34 + 24 * z);
        if (name.empty()) continue;
        if (zones) zones[used] = z;
        ++used;
    }
    return used;
}

int32_t AkaiProgram::ZoneCount() {
    int32_t n = 0;
    for (int32_t k = 0, count = KeygroupCount(); k < count; ++k)
        n += ZoneList(k, nullptr);
    return n;
}

bool AkaiProgram::ZoneSampleName(int32_t keygroup, int32_t zone, std::string& out) {
    uint8_t k[192];
    if (zone < 0 || zone > 3 || !ReadKeygroup(keygroup, k, sizeof k)) return false;
    out = AkaiNameToText(k + 34 + 24 * zone);
    return true;
}

// Numbers the used zones through all keygroups. With 2 and 3 used zones in the first two, number 3
// skips the first keygroup, becomes 1 and finds the second used zone of the next.
bool AkaiProgram::ZoneByNumber(int32_t number, std::string& out) {
    for (int32_t k = 0, count = KeygroupCount(); k < count; ++k) {
        int32_t zones[4];
        const int32_t n = ZoneList(k, zones);
        if (number < n) return ZoneSampleName(k, zones[number], out);
        number -= n;
    }
    return false;
}

bool AkaiProgram::GetZone(int32_t keygroup, int32_t z, AkaiZoneInfo& info) {
    uint8_t k[192];
    if (z < 0 || z > 3 || !ReadKeygroup(keygroup, k, sizeof k)) return false;
    // Tuning, keys and envelope belong to the keygroup and are the same for its four zones. The
    // rest comes from 24-byte steps, apart from the constant pitch bytes, which stand side by
    // side. An unused zone also gives true, with an empty sample name.
    const uint8_t* p = k + 24 * z;
    info.keygroup_tune = int16_t(AkaiRead16(k + 5));
    info.low_key = k[3];
    info.high_key = k[4];
    info.attack = k[12];
    info.decay = k[13];
    info.sustain = k[14];
    info.release = k[15];
    info.sample_name = AkaiNameToText(p + 34);
    info.low_velocity = p[46];
    info.high_velocity = p[47];
    info.zone_tune = int16_t(AkaiRead16(p + 48));
    info.loudness = int8_t(p[50]);
    info.pan = int8_t(p[52]);
    info.playback = p[53];
    info.constant_pitch = k[132 + z];
    return true;
}

// ---- Samples ----

bool AkaiSample::ReadHeader(uint8_t* buffer, int32_t size) {
    if (size < kSampleHeaderRead || !file_->ReadBytes(buffer, 0, kSampleHeaderRead)) return false;
    const int32_t header = file_->type() == kAkaiS3000Sample ? 192 : 150;
    data_position_ = int64_t(file_->StartBlock()) * kAkaiBlock + header;
    // The words the file holds, whatever the header says.
    const uint32_t fit = file_->Length() > uint32_t(header) ? (file_->Length() - uint32_t(header)) / 2 : 0;
    length_ = std::min(AkaiRead32(buffer + 26), fit);
    name_ = AkaiNameToText(buffer + 3);
    read_ = true;
    return true;
}

std::string AkaiSample::Name() {
    if (!read_) {
        uint8_t h[kSampleHeaderRead];
        ReadHeader(h, sizeof h);
    }
    return name_;
}

uint32_t AkaiSample::Length() {
    if (!read_) Name();
    return length_;
}

bool AkaiSample::GetInfo(AkaiSampleInfo& info) {
    uint8_t h[kSampleHeaderRead];
    if (!ReadHeader(h, sizeof h)) return false;
    info = AkaiSampleInfo{};
    info.name = name_;
    // The end is limited first, because the start is then limited by it; this keeps start <= end
    // <= length.
    info.play_end = std::min(AkaiRead32(h + 34), length_);
    info.play_start = std::min(AkaiRead32(h + 30), info.play_end);
    for (int k = 0; k < 8 && info.loops < 2; ++k) {
        const uint8_t* l = h + 38 + 12 * k;
        // Of the eight loop entries, the first two with a nonzero word at offset 10 are kept. If
        // those are entries 0 and 3, they become loop 1 and loop 2.
        if (AkaiRead16(l + 10) == 0) continue;
        uint32_t point = AkaiRead32(l), length = AkaiRead32(l + 6);
        // A loop end past the played part is pulled back, and the length is cut so that the loop
        // can't start before 0: point 6000 with length 5500 and a play end of 5000 gives 5000 and
        // 5000.
        if (point > info.play_end) {
            point = info.play_end;
            length = std::min(length, point);
        }
        if (info.loops == 0) {
            info.loop1_point = point;
            info.loop1_length = length;
        } else {
            info.loop2_point = point;
            info.loop2_length = length;
        }
        ++info.loops;
    }
    if (info.loops > 0 && info.play_end < info.loop1_point) info.play_end = info.loop1_point;
    info.rate = h[15] == 0x80 ? AkaiRead16(h + 138) : 44100;
    // The rate must never be 0, since AkaiProgramConvert divides by it.
    if (info.rate == 0) info.rate = 44100;
    info.tune = int16_t(AkaiRead16(h + 20));
    info.loop_tune = int8_t(h[140]);
    info.playback = h[19];
    info.root_key = h[2];
    info.rate_flag = h[1];
    return true;
}

// Returns the words delivered, fewer than count at the sample's end and 0 past it or when the read
// fails. The rest of out isn't touched, so a caller that needs silence there must clear it
// beforehand.
int32_t AkaiSample::ReadWords(int16_t* out, uint32_t first, int32_t count) {
    if (!read_) Name();
    if (first >= length_ || count <= 0) return 0;
    const int32_t n = int32_t(std::min<uint64_t>(uint64_t(count), length_ - first));
    std::vector<uint8_t> bytes(size_t(n) * 2);
    if (!file_->volume()->partition()->disk()->ReadBytes(bytes.data(), int64_t(n) * 2,
                                                         data_position_ + int64_t(first) * 2))
        return 0;
    for (int32_t i = 0; i < n; ++i)
        out[i] = int16_t(AkaiRead16(bytes.data() + 2 * i));
    return n;
}

} // namespace mizar::sampler
