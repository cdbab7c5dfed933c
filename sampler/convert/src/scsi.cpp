#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/platform/alert.h"
#include "platform/vendor/aspi/aspi.h"
#include "sampler/convert/akai.h"

namespace mizar::sampler {

namespace aspi = platform::aspi;

namespace {

constexpr uint8_t kTypeNone = 31, kTypeCdrom = 5;
constexpr uint8_t kStatusComplete = 1, kStatusNoAdapters = 0xE8;
constexpr uint8_t kCheckCondition = 2, kUnitAttention = 6;
constexpr uint32_t kPassThroughTimeoutMs = 10000;
constexpr const char* kAlertVersion = "[3|Error][Aspi Version Error][OK]";
constexpr const char* kAlertInit = "[3|Error][Aspi Init Error][OK]";

// Copies `n` bytes of text, trailing blanks and zeros removed, and terminates it.
void Trimmed(char* out, const uint8_t* in, size_t n) {
    while (n > 0 && (in[n - 1] == ' ' || in[n - 1] == 0))
        --n;
    std::memcpy(out, in, n);
    out[n] = 0;
}

} // namespace

ScsiState& Scsi() {
    static ScsiState s;
    return s;
}

void ScsiStateReset() {
    AspiUnload();
    ScsiAdapterListFree();
    ScsiDeviceListFree();
    ScsiDriveListFree();
    Scsi().aspi_wait_ms = 10000;
    Scsi().requests_sent = 0;
}

ScsiAdapter::ScsiAdapter(uint8_t n) : number(n) {
    uint8_t specific[16] = {};
    if (!AspiAdapterInquiry(n, host_id, identifier, specific)) {
        host_id = 0;
        return;
    }
    max_targets = specific[3] == 16 ? 16 : 8;
    max_transfer = uint32_t(specific[4]) | uint32_t(specific[5]) << 8 | uint32_t(specific[6]) << 16 |
                   uint32_t(specific[7]) << 24;
}

ScsiDevice::ScsiDevice(uint8_t a, uint8_t t) : adapter(a), target(t) {
    uint8_t found = kTypeNone;
    if (AspiGetDeviceType(a, t, found)) {
        type = found;
        ScsiDeviceProbe(this);
    }
}

ScsiDrive::ScsiDrive(std::string r, uint32_t t, int i) : type(t), root(std::move(r)), image(i) {}

ScsiDrive::~ScsiDrive() {
    if (handle >= 0) aspi::DriveClose(handle);
}

// ---- ASPI road ----

bool AspiVersionCheck(uint16_t major, uint16_t minor, uint16_t build, uint16_t found[4]) {
    if (aspi::IsWindowsNT()) return false;
    aspi::FileVersion first;
    if (!aspi::AspiFileVersion("winaspi.dll", first)) return false;
    const uint16_t* v = first.v;
    if (v[0] < major || (v[0] == major && v[1] < minor) || (v[0] == major && v[1] == minor && v[2] < build))
        return false;
    for (const char* name : {"wnaspi32.dll", "iosubsys\\apix.vxd", "aspienum.vxd"}) {
        aspi::FileVersion other;
        if (!aspi::AspiFileVersion(name, other) || !std::equal(v, v + 4, other.v)) return false;
    }
    if (found) std::copy(v, v + 4, found);
    return true;
}

bool AspiCheck(bool show_alerts) {
    bool ok = false;
    if (!AspiVersionCheck(4, 5, 7, nullptr)) {
        if (show_alerts) app::ShowAlert(1, kAlertVersion);
    } else if (!AspiLoad()) {
        if (show_alerts) app::ShowAlert(1, kAlertInit);
    } else {
        ScsiAdapterScan();
        ScsiDeviceScan();
        ScsiDeviceListFree();
        ScsiAdapterListFree();
        ok = true;
    }
    AspiUnload();
    return ok;
}

bool AspiLoad() {
    ScsiState& s = Scsi();
    if (s.aspi_bound) return true;
    if (!aspi::AspiLibraryLoad()) return false;
    s.aspi_bound = true;
    if (!AspiSupportInfo(nullptr)) {
        AspiUnload();
        return false;
    }
    return true;
}

void AspiUnload() {
    aspi::AspiLibraryFree();
    Scsi().aspi_bound = false;
}

bool AspiSupportInfo(uint8_t* adapters) {
    if (!Scsi().aspi_bound) return false;
    const uint32_t info = aspi::GetASPI32SupportInfo();
    const uint8_t status = uint8_t(info >> 8);
    if (adapters) *adapters = uint8_t(info);
    return status == kStatusComplete || status == kStatusNoAdapters;
}

bool AspiAdapterInquiry(uint8_t adapter, uint8_t& host_id, char identifier[16], uint8_t specific[16]) {
    if (!Scsi().aspi_bound) return false;
    aspi::AspiRequest r;
    r.command = aspi::kScHaInquiry;
    r.adapter = adapter;
    if (aspi::SendASPI32Command(&r) != kStatusComplete) return false;
    host_id = r.host_id;
    std::memcpy(identifier, r.identifier, 16);
    std::memcpy(specific, r.specific, 16);
    return true;
}

bool AspiGetDeviceType(uint8_t adapter, uint8_t target, uint8_t& type) {
    if (!Scsi().aspi_bound) return false;
    aspi::AspiRequest r;
    r.command = aspi::kScGetDevType;
    r.adapter = adapter;
    r.target = target;
    if (aspi::SendASPI32Command(&r) != kStatusComplete) return false;
    type = r.device_type;
    return true;
}

bool AspiExecute(uint8_t adapter, uint8_t target, uint8_t flags, uint32_t length, void* buffer,
                 uint8_t cdb_length, const uint8_t* cdb) {
    ScsiState& s = Scsi();
    if (!s.aspi_bound || cdb_length > 16) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        aspi::AspiRequest r;
        r.command = aspi::kScExecScsiCmd;
        r.adapter = adapter;
        r.target = target;
        r.flags = uint8_t(flags | aspi::kSrbEventNotify);
        r.buffer_length = length;
        r.buffer = buffer;
        r.sense_length = 14;
        r.cdb_length = cdb_length;
        std::memcpy(r.cdb, cdb, cdb_length);
        ++s.requests_sent;
        aspi::SendASPI32Command(&r);
        // The wait is bounded: a request still pending past it counts as failed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.aspi_wait_ms);
        while (r.status == aspi::kSsPending && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (r.status == kStatusComplete) return true;
        if (r.target_status == kCheckCondition && (r.sense[2] & 0xF) == kUnitAttention) return false;
    }
    return false;
}

bool AspiSetTimeout(uint8_t adapter, uint8_t target, uint32_t timeout) {
    if (!Scsi().aspi_bound) return false;
    aspi::AspiRequest r;
    r.command = aspi::kScGetSetTimeouts;
    r.adapter = adapter;
    r.target = target;
    r.lun = 0xFF;
    r.flags = 0x10;
    r.timeout = timeout;
    return aspi::SendASPI32Command(&r) == kStatusComplete;
}

bool ScsiAdapterScan() {
    ScsiState& s = Scsi();
    if (!s.adapters) s.adapters = std::make_unique<std::vector<std::unique_ptr<ScsiAdapter>>>();
    uint8_t count = 0;
    if (!AspiSupportInfo(&count) || count == 0) return true;
    for (uint8_t n = 0; n < count; ++n)
        s.adapters->push_back(std::make_unique<ScsiAdapter>(n));
    return true;
}

void ScsiAdapterListFree() {
    Scsi().adapters.reset();
}

uint8_t ScsiAdapterMaxTargets(int32_t index) {
    const auto& list = Scsi().adapters;
    if (!list || index < 0 || size_t(index) >= list->size()) return 0;
    return (*list)[size_t(index)]->max_targets;
}

bool ScsiDeviceScan() {
    ScsiState& s = Scsi();
    if (!s.devices) s.devices = std::make_unique<std::vector<std::unique_ptr<ScsiDevice>>>();
    const int32_t adapters = s.adapters ? int32_t(s.adapters->size()) : 0;
    for (int32_t a = 0; a < adapters; ++a)
        for (uint8_t t = 0; t < ScsiAdapterMaxTargets(a); ++t)
            s.devices->push_back(std::make_unique<ScsiDevice>((*s.adapters)[size_t(a)]->number, t));
    return true;
}

void ScsiDeviceListFree() {
    Scsi().devices.reset();
}

bool ScsiDeviceFind(uint8_t n, uint8_t type, ScsiDevice** out) {
    const auto& list = Scsi().devices;
    if (!list) return false;
    for (const auto& d : *list)
        if (d->type == type && n-- == 0) {
            *out = d.get();
            return true;
        }
    return false;
}

bool ScsiDeviceProbe(ScsiDevice* d) {
    if (!ScsiTestUnitReady(d->adapter, d->target)) return false;
    if (ScsiReadCapacity(d->adapter, d->target, d->last_block, d->block_length) && d->type == kTypeCdrom)
        d->block_length = 2048;
    ScsiInquiry(d->adapter, d->target, d->vendor, d->product);
    return true;
}

// ---- Pass-through road ----

bool ScsiDriveScan() {
    ScsiState& s = Scsi();
    if (!s.drives) s.drives = std::make_unique<std::vector<std::unique_ptr<ScsiDrive>>>();
    for (const aspi::DriveEntry& e : aspi::DriveList())
        s.drives->push_back(std::make_unique<ScsiDrive>(e.root, e.type, e.image));
    return true;
}

void ScsiDriveListFree() {
    Scsi().drives.reset();
}

bool ScsiDriveFind(uint8_t n, uint32_t type, ScsiDrive** out) {
    const auto& list = Scsi().drives;
    if (!list) return false;
    for (const auto& d : *list)
        if (d->type == type && n-- == 0) {
            *out = d.get();
            return true;
        }
    return false;
}

bool ScsiDriveOpen(ScsiDrive* drive, int32_t& handle) {
    if (drive->handle < 0) {
        drive->handle = aspi::DriveOpen({drive->root, drive->type, drive->image});
        if (drive->handle < 0) return false;
    }
    handle = drive->handle;
    ++drive->open_count;
    return true;
}

void ScsiDriveRelease(ScsiDrive* drive) {
    if (drive->open_count > 0 && --drive->open_count == 0 && drive->handle >= 0) {
        aspi::DriveClose(drive->handle);
        drive->handle = -1;
    }
}

bool ScsiDriveProbe(ScsiDrive* drive) {
    int32_t h = -1;
    if (!ScsiDriveOpen(drive, h)) return false;
    const bool ready = ScsiTestUnitReadyHandle(h);
    ScsiDriveRelease(drive);
    return ready;
}

bool ScsiPassThrough(int32_t handle, uint8_t direction, uint32_t length, void* buffer, uint8_t cdb_length,
                     const uint8_t* cdb) {
    if (cdb_length > 16) return false;
    return aspi::DriveCommand(handle, direction, length, buffer, cdb_length, cdb, kPassThroughTimeoutMs).ok;
}

// ---- Command blocks ----

void ScsiInquiryBlock(uint8_t cdb[6]) {
    const uint8_t b[6] = {0x12, 0, 0, 0, 36, 0};
    std::memcpy(cdb, b, 6);
}
void ScsiReadCapacityBlock(uint8_t cdb[10]) {
    std::memset(cdb, 0, 10);
    cdb[0] = 0x25;
}
void ScsiTestUnitReadyBlock(uint8_t cdb[6]) {
    std::memset(cdb, 0, 6);
}
void ScsiRead10Block(uint8_t cdb[10], uint32_t first, uint16_t count) {
    const uint8_t b[10] = {0x28,           0, uint8_t(first >> 24), uint8_t(first >> 16), uint8_t(first >> 8),
                           uint8_t(first), 0, uint8_t(count >> 8),  uint8_t(count),       0};
    std::memcpy(cdb, b, 10);
}

bool ScsiInquiry(uint8_t adapter, uint8_t target, char vendor[9], char product[17]) {
    uint8_t cdb[6], data[36] = {};
    ScsiInquiryBlock(cdb);
    if (!AspiExecute(adapter, target, aspi::kSrbDirIn, 36, data, 6, cdb)) return false;
    Trimmed(vendor, data + 8, 8);
    Trimmed(product, data + 16, 16);
    return true;
}

namespace {
void Capacity(const uint8_t* d, uint32_t& last, uint32_t& length) {
    last = uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
    length = uint32_t(d[4]) << 24 | uint32_t(d[5]) << 16 | uint32_t(d[6]) << 8 | d[7];
}
} // namespace

bool ScsiReadCapacity(uint8_t adapter, uint8_t target, uint32_t& last_block, uint32_t& block_length) {
    uint8_t cdb[10], data[8] = {};
    ScsiReadCapacityBlock(cdb);
    if (!AspiExecute(adapter, target, aspi::kSrbDirIn, 8, data, 10, cdb)) return false;
    Capacity(data, last_block, block_length);
    return true;
}

bool ScsiReadCapacityHandle(int32_t handle, uint32_t& last_block, uint32_t& block_length) {
    uint8_t cdb[10], data[8] = {};
    ScsiReadCapacityBlock(cdb);
    if (!ScsiPassThrough(handle, 1, 8, data, 10, cdb)) return false;
    Capacity(data, last_block, block_length);
    return true;
}

bool ScsiTestUnitReady(uint8_t adapter, uint8_t target) {
    uint8_t cdb[6];
    ScsiTestUnitReadyBlock(cdb);
    return AspiExecute(adapter, target, aspi::kSrbDirIn, 0, nullptr, 6, cdb);
}

bool ScsiTestUnitReadyHandle(int32_t handle) {
    uint8_t cdb[6];
    ScsiTestUnitReadyBlock(cdb);
    return ScsiPassThrough(handle, 1, 0, nullptr, 6, cdb);
}

} // namespace mizar::sampler
