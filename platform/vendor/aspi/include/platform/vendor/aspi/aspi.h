#pragma once
// SCSI access for the sampler CD-ROM reader. Two roads, as on the original platform:
// - pass-through (the default here): the system's CD-ROM drives (/dev/srN, opened read-only and
//   non-blocking, commands through SG_IO) and image files named in the stand-in's setting, which
//   answer INQUIRY, READ CAPACITY, TEST UNIT READY and READ(10) in 2048-byte sectors;
// - ASPI: a simulated layer (the installed files' versions, the support information and
//   `SendASPI32Command`) whose host adapters and targets are image files, for tests.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::platform::aspi {

// ---- Image files ----

struct ScsiImage {
    std::string path;
    int64_t fail_read_sector = -1;  // READ(10) covering this sector fails (medium error)
    bool unit_attention = false;    // the next command fails once with UNIT ATTENTION
    uint32_t reported_block = 2048; // the block length READ CAPACITY reports
    bool not_ready = false;         // TEST UNIT READY fails (no disk)
};

// The image files the pass-through road lists as CD-ROM drives after the system's (tests set them).
void ScsiImagesSet(std::vector<ScsiImage> images);
std::vector<ScsiImage>& ScsiImages();

// The outcome of one command block.
struct ScsiResult {
    bool ok = false;
    uint8_t status = 0; // SCSI status: 0 good, 2 CHECK CONDITION
    uint8_t sense[24] = {};
};
// Runs a command block against an image: data in to `buffer` (at most `length` bytes).
ScsiResult ScsiImageCommand(ScsiImage& image, const uint8_t* cdb, uint8_t cdb_length, void* buffer,
                            uint32_t length);

// ---- Pass-through road ----

// Whether the system is of the NT family: here always, unless a test chooses the ASPI road.
bool IsWindowsNT();
void SetWindowsNT(bool nt);

struct DriveEntry {
    std::string root;  // "/dev/sr0", or an image file's path
    uint32_t type = 0; // 5 a CD-ROM drive
    int image = -1;    // index into ScsiImages(), -1 for a device
};
// The CD-ROM drives of /sys/class/block/sr*, then the image files.
std::vector<DriveEntry> DriveList();
// A handle for the drive (>= 0), -1 when it cannot be opened.
int32_t DriveOpen(const DriveEntry& drive);
void DriveClose(int32_t handle);
// One command block; the result's `ok` when the transfer worked and the SCSI status is 0.
// `timeout_ms` bounds a device's command (10 s by the caller).
ScsiResult DriveCommand(int32_t handle, uint8_t direction, uint32_t length, void* buffer, uint8_t cdb_length,
                        const uint8_t* cdb, uint32_t timeout_ms);

// ---- The simulated ASPI layer ----

struct FileVersion {
    uint16_t v[4] = {};
};
struct AspiTarget {
    uint8_t target = 0;
    uint8_t device_type = 5;
    int image = -1;    // index into ScsiImages()
    bool hang = false; // requests stay pending
};
struct AspiAdapter {
    uint8_t host_id = 7;
    std::string identifier = "MIZAR SIM";
    uint8_t max_targets = 8; // as reported
    uint32_t max_transfer = 65536;
    bool inquiry_fails = false;
    std::vector<AspiTarget> targets;
};
struct AspiInstallation {
    bool library = true; // "wnaspi32.dll" loads and binds
    uint8_t status = 1;  // of the support information
    // Versions of "winaspi.dll", "wnaspi32.dll", "iosubsys\apix.vxd", "aspienum.vxd"; a
    // missing file or one without version: `present` false.
    FileVersion files[4];
    bool present[4] = {true, true, true, true};
    std::vector<AspiAdapter> adapters;
};
void AspiSimulationSet(const AspiInstallation& installation);
AspiInstallation& AspiSimulation();
// The version of an installed file by its name; false when it is missing or has none.
bool AspiFileVersion(const std::string& name, FileVersion& out);
// Loading the library: true when it binds its two entry points.
bool AspiLibraryLoad();
void AspiLibraryFree();
bool AspiLibraryLoaded();

// Request codes and the request record of our ASPI layer.
constexpr uint8_t kScHaInquiry = 0, kScGetDevType = 1, kScExecScsiCmd = 2, kScGetSetTimeouts = 8;
constexpr uint8_t kSsPending = 0, kSsComp = 1, kSsErr = 4, kSsNoDevice = 0x82, kSsNoAdapters = 0xE8;
constexpr uint8_t kSrbDirIn = 0x08, kSrbEventNotify = 0x40;
struct AspiRequest {
    uint8_t command = 0, status = 0, adapter = 0, flags = 0;
    uint8_t target = 0, lun = 0;
    // Adapter inquiry.
    uint8_t host_id = 0, adapter_count = 0;
    char identifier[16] = {};
    uint8_t specific[16] = {};
    // Device type.
    uint8_t device_type = 0;
    // Execute.
    uint32_t buffer_length = 0;
    void* buffer = nullptr;
    uint8_t sense_length = 0, cdb_length = 0;
    uint8_t target_status = 0;
    uint8_t cdb[16] = {};
    uint8_t sense[24] = {};
    // Time-outs.
    uint32_t timeout = 0;
};
// The support word: status in the second byte, the adapter count in the low byte.
uint32_t GetASPI32SupportInfo();
// Completes the request (or leaves it pending for a target that hangs); answers its status.
uint32_t SendASPI32Command(AspiRequest* request);
// The time-outs set by code 8, by adapter and target (tests read them).
uint32_t AspiTimeoutOf(uint8_t adapter, uint8_t target);

} // namespace mizar::platform::aspi
