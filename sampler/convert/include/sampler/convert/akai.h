#pragma once
// AKAI S1000/S3000 CD-ROMs read over SCSI: the SCSI layer (the ASPI road and the pass-through
// road with their adapter, device and drive lists), the disk as partitions, volumes, files,
// programs and samples, and the conversion of programs into sampler instruments with their
// samples as WAVE files. Every block number, start, length and count read from a disk is
// checked against its partition, its file and the disk's last block. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/file_layer.h"

namespace mizar::sampler {

class SamplerInstrument;

// ---- SCSI ----

class ScsiAdapter {
public:
    explicit ScsiAdapter(uint8_t number);
    virtual ~ScsiAdapter() = default;
    uint8_t number = 0, host_id = 0, max_targets = 0;
    char identifier[16] = {};
    uint32_t max_transfer = 0;
};

class ScsiDevice {
public:
    ScsiDevice(uint8_t adapter, uint8_t target);
    virtual ~ScsiDevice() = default;
    uint8_t adapter = 0, target = 0, type = 31;
    char vendor[9] = {}, product[17] = {};
    uint32_t last_block = 0, block_length = 0;
};

class ScsiDrive {
public:
    ScsiDrive(std::string root, uint32_t type, int image);
    virtual ~ScsiDrive(); // drops every holder, which closes the handle
    uint32_t type = 0;
    std::string root;
    int32_t handle = -1;
    int32_t open_count = 0;
    int image = -1;
};

struct ScsiState {
    bool aspi_bound = false;
    std::unique_ptr<std::vector<std::unique_ptr<ScsiAdapter>>> adapters;
    std::unique_ptr<std::vector<std::unique_ptr<ScsiDevice>>> devices;
    std::unique_ptr<std::vector<std::unique_ptr<ScsiDrive>>> drives;
    int32_t aspi_wait_ms = 10000; // the longest wait for one ASPI request; past it, it failed
    int32_t requests_sent = 0;    // execute requests sent (retries included)
};
ScsiState& Scsi();
void ScsiStateReset();

bool AspiVersionCheck(uint16_t major, uint16_t minor, uint16_t build, uint16_t found[4]);
bool AspiCheck(bool show_alerts);
bool AspiLoad();
void AspiUnload();
bool AspiSupportInfo(uint8_t* adapters);
bool AspiAdapterInquiry(uint8_t adapter, uint8_t& host_id, char identifier[16], uint8_t specific[16]);
bool AspiGetDeviceType(uint8_t adapter, uint8_t target, uint8_t& type);
bool AspiExecute(uint8_t adapter, uint8_t target, uint8_t flags, uint32_t length, void* buffer,
                 uint8_t cdb_length, const uint8_t* cdb);
bool AspiSetTimeout(uint8_t adapter, uint8_t target, uint32_t timeout);
bool ScsiAdapterScan();
void ScsiAdapterListFree();
uint8_t ScsiAdapterMaxTargets(int32_t index);
bool ScsiDeviceScan();
void ScsiDeviceListFree();
bool ScsiDeviceFind(uint8_t n, uint8_t type, ScsiDevice** out);
bool ScsiDeviceProbe(ScsiDevice* device);
bool ScsiDriveScan();
void ScsiDriveListFree();
bool ScsiDriveFind(uint8_t n, uint32_t type, ScsiDrive** out);
bool ScsiDriveOpen(ScsiDrive* drive, int32_t& handle);
void ScsiDriveRelease(ScsiDrive* drive);
bool ScsiDriveProbe(ScsiDrive* drive);
bool ScsiPassThrough(int32_t handle, uint8_t direction, uint32_t length, void* buffer, uint8_t cdb_length,
                     const uint8_t* cdb);

// The command blocks, as sent.
void ScsiInquiryBlock(uint8_t cdb[6]);
void ScsiReadCapacityBlock(uint8_t cdb[10]);
void ScsiTestUnitReadyBlock(uint8_t cdb[6]);
void ScsiRead10Block(uint8_t cdb[10], uint32_t first_sector, uint16_t count);

bool ScsiInquiry(uint8_t adapter, uint8_t target, char vendor[9], char product[17]);
bool ScsiReadCapacity(uint8_t adapter, uint8_t target, uint32_t& last_block, uint32_t& block_length);
bool ScsiTestUnitReady(uint8_t adapter, uint8_t target);
bool ScsiTestUnitReadyHandle(int32_t handle);
bool ScsiReadCapacityHandle(int32_t handle, uint32_t& last_block, uint32_t& block_length);

// ---- The disk ----

constexpr int32_t kAkaiBlock = 8192;
constexpr uint8_t kAkaiS1000Program = 0x70, kAkaiS3000Program = 0xF0, kAkaiS1000Sample = 0x73,
                  kAkaiS3000Sample = 0xF3;

std::string AkaiNameToText(const uint8_t* name);
uint16_t AkaiRead16(const uint8_t* p);
uint32_t AkaiRead32(const uint8_t* p);

class AkaiDisk;
class AkaiPartition;
class AkaiVolume;
class AkaiFile;

// The most recently used 2048-byte sectors of an ASPI disk.
class AkaiSectorCache {
public:
    explicit AkaiSectorCache(int32_t wanted = 1000);
    int32_t entries() const { return int32_t(entries_.size()); }
    // Sectors from `first` into `out`; the number read validly (failed ones are zeroed).
    int32_t Read(AkaiDisk& disk, uint32_t first, int32_t count, uint8_t* out);

private:
    struct Entry {
        int64_t sector = -1;
        int32_t valid = 0;
        std::unique_ptr<uint8_t[]> data;
    };
    std::vector<Entry> entries_; // most recently used first
};
// Bytes the cache may take (tests make memory short with it; 0: no limit).
void AkaiSetCacheMemoryLimit(int64_t bytes);

struct AkaiSampleInfo {
    uint32_t play_start = 0, play_end = 0, loop1_point = 0, loop1_length = 0, loop2_point = 0,
             loop2_length = 0;
    uint32_t rate = 44100;
    int16_t tune = 0;
    int32_t loops = 0;
    int8_t loop_tune = 0;
    uint8_t playback = 0, root_key = 60, rate_flag = 0;
    std::string name;
};

struct AkaiZoneInfo {
    int16_t keygroup_tune = 0, zone_tune = 0;
    int8_t pan = 0, loudness = 0;
    uint8_t low_key = 0, high_key = 127, low_velocity = 0, high_velocity = 127;
    uint8_t attack = 0, decay = 0, release = 0, sustain = 0, constant_pitch = 0, playback = 0;
    std::string sample_name;
};

class AkaiSample {
public:
    explicit AkaiSample(AkaiFile* file) : file_(file) {}
    bool ReadHeader(uint8_t* buffer, int32_t size);
    std::string Name();
    uint32_t Length();
    bool GetInfo(AkaiSampleInfo& info);
    // Words from `first`: the number read (cut at the sample's end; 0 past it or on an error).
    int32_t ReadWords(int16_t* out, uint32_t first, int32_t count);

private:
    AkaiFile* file_;
    int64_t data_position_ = 0;
    uint32_t length_ = 0;
    bool read_ = false;
    std::string name_;
};

class AkaiProgram {
public:
    explicit AkaiProgram(AkaiFile* file);
    bool ReadHeader(uint8_t* buffer, int32_t size);
    int32_t KeygroupCount();
    bool ReadKeygroup(int32_t n, uint8_t* buffer, int32_t size);
    std::string Name() const { return name_; }
    int32_t SlotSize() const;
    // Zones in use of keygroup k (their numbers 0..3 into `zones` when given): their count.
    int32_t ZoneList(int32_t keygroup, int32_t* zones);
    int32_t ZoneCount();
    bool ZoneSampleName(int32_t keygroup, int32_t zone, std::string& out);
    bool ZoneByNumber(int32_t number, std::string& out);
    bool GetZone(int32_t keygroup, int32_t zone, AkaiZoneInfo& info);
    AkaiFile* file() const { return file_; }

private:
    AkaiFile* file_;
    std::string name_;
};

class AkaiFile {
public:
    AkaiFile(AkaiVolume* volume, const uint8_t* entry);
    AkaiVolume* volume() const { return volume_; }
    uint8_t entry[24] = {};
    uint8_t type() const { return entry[16]; }
    std::string Name() const { return AkaiNameToText(entry); }
    uint32_t StartBlock() const;
    uint32_t Length() const; // bytes, limited to the partition
    // Bytes of the file from `offset`, checked against its length.
    bool ReadBytes(uint8_t* out, int64_t offset, int64_t count);
    std::unique_ptr<AkaiProgram> program;
    std::unique_ptr<AkaiSample> sample;

private:
    AkaiVolume* volume_;
};

class AkaiVolume {
public:
    AkaiVolume(AkaiPartition* partition, const uint8_t* entry);
    bool in_use() const { return (entry[12] & 1) != 0; }
    std::string Name() const { return AkaiNameToText(entry); }
    AkaiPartition* partition() const { return partition_; }
    bool FileAt(int32_t index, AkaiFile** out) const;
    int32_t ProgramCount() const;
    bool ProgramAt(int32_t index, AkaiProgram** out) const;
    bool FindSample(const std::string& name, AkaiSample** out) const;
    uint8_t entry[16] = {};
    std::vector<std::unique_ptr<AkaiFile>> files;

private:
    AkaiPartition* partition_;
};

class AkaiPartition {
public:
    AkaiPartition(AkaiDisk* disk, uint32_t first_block, int32_t letter);
    AkaiDisk* disk() const { return disk_; }
    bool valid = false;
    uint32_t first_block = 0, size = 0;
    int32_t letter = 0;
    std::string Name() const { return std::string("Partition ") + char('A' + letter); }
    bool VolumeAt(int32_t index, AkaiVolume** out) const;
    std::vector<std::unique_ptr<AkaiVolume>> volumes;

private:
    AkaiDisk* disk_;
};

class AkaiDisk {
public:
    ~AkaiDisk();
    // Blocks of 8192 bytes from `block`; true when all were read.
    bool ReadSectors(uint8_t* buffer, uint32_t block, uint32_t count);
    // Any byte range of the disk.
    bool ReadBytes(uint8_t* buffer, int64_t length, int64_t position);
    bool PartitionAt(int32_t index, AkaiPartition** out) const;
    // Device sectors through the transport.
    bool ReadDevice(uint32_t first_sector, uint32_t count, uint8_t* out);

    uint8_t adapter = 0, target = 0;
    int32_t handle = -1;
    uint32_t sector_size = 2048;
    int64_t blocks = -1;         // AKAI blocks on the disk, from READ CAPACITY; -1 unknown
    int32_t errors = 0;          // failed READ(10)s
    uint8_t* transfer = nullptr; // one block, page-aligned
    std::unique_ptr<AkaiSectorCache> cache;
    std::vector<std::unique_ptr<AkaiPartition>> partitions;

    void ScanPartitions();
};

AkaiDisk* AkaiDiskOpenAspi(uint8_t adapter, uint8_t target, uint32_t sector_size);
AkaiDisk* AkaiDiskOpenHandle(uint32_t sector_size, int32_t handle);
void AkaiDiskClose(AkaiDisk* disk);

// ---- The conversion ----

int32_t AkaiTimeToMs(int32_t v);
int32_t AkaiLoudnessToDb(int32_t loudness);
void AkaiTuneSplit(int32_t t, int32_t& semitones, int32_t& cents);
// Frames to take off the end of a stereo file whose last frames are zero.
int32_t AkaiStereoTailTrim(const app::FileSpec& file, uint32_t start, uint32_t end);

// The settings kept in the preferences block.
constexpr size_t kAkaiSubFolder = 13116, kAkaiSubFolderLength = 32, kAkaiHeadRoom = 13150,
                 kAkaiOptions = 13151;
constexpr uint8_t kAkaiMerge = 0x1, kAkaiNoStereo = 0x2;

struct AkaiConversion {
    std::vector<SamplerInstrument*> table = std::vector<SamplerInstrument*>(128 * 17, nullptr);
    int32_t read_errors = 0, write_errors = 0, first_write_error = 0;
    void* plugin = nullptr; // the sampler plug-in that gets the first instrument
    SamplerInstrument* first = nullptr;
    std::vector<app::FileSpec> saved;
    ~AkaiConversion();
    void Clear();
};

int32_t AkaiStereoPairTest(AkaiVolume* volume, AkaiProgram* program, int32_t keygroup, int32_t zone);
int32_t AkaiSampleWrite(AkaiConversion& c, AkaiVolume* volume, AkaiSample* sample, AkaiSample* right,
                        app::FileSpec& target);
int32_t AkaiProgramConvert(AkaiConversion& c, AkaiVolume* volume, AkaiProgram* program, bool alert);
void AkaiInstrumentsFinish(AkaiConversion& c, const std::string& sub1, const std::string& sub2);
// The error alerts; true when the user chose to abort.
bool AkaiConvertErrors(const AkaiConversion& c, bool with_abort);
void AkaiConversionDone();

} // namespace mizar::sampler
