#include "platform/vendor/aspi/aspi.h"

#include <dirent.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace mizar::platform::aspi {

namespace {

constexpr uint32_t kSector = 2048;
constexpr uint8_t kCheckCondition = 2;
constexpr uint8_t kSenseNotReady = 2, kSenseMedium = 3, kSenseIllegal = 5, kSenseUnitAttention = 6;
// Handles of image drives lie above those of devices (file descriptors).
constexpr int32_t kImageHandleBase = 1 << 20;

struct State {
    std::vector<ScsiImage> images;
    bool nt = true;
    AspiInstallation aspi;
    bool loaded = false;
    std::map<std::pair<uint8_t, uint8_t>, uint32_t> timeouts;
    std::map<int32_t, int> image_handles; // handle -> image index
    int32_t next_image_handle = kImageHandleBase;
};
State& St() {
    static State s;
    return s;
}

ScsiResult Check(uint8_t key) {
    ScsiResult r;
    r.status = kCheckCondition;
    r.sense[0] = 0x70;
    r.sense[2] = key;
    r.sense[7] = 10;
    return r;
}

ScsiResult Good() {
    ScsiResult r;
    r.ok = true;
    return r;
}

int64_t ImageSize(const ScsiImage& image) {
    struct stat st {};
    return stat(image.path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

} // namespace

void ScsiImagesSet(std::vector<ScsiImage> images) {
    St().images = std::move(images);
}
std::vector<ScsiImage>& ScsiImages() {
    return St().images;
}

ScsiResult ScsiImageCommand(ScsiImage& image, const uint8_t* cdb, uint8_t cdb_length, void* buffer,
                            uint32_t length) {
    if (cdb_length < 6) return Check(kSenseIllegal);
    if (image.unit_attention) {
        image.unit_attention = false;
        return Check(kSenseUnitAttention);
    }
    const int64_t size = ImageSize(image);
    if (size < 0 || image.not_ready) return Check(kSenseNotReady);
    auto* out = static_cast<uint8_t*>(buffer);
    switch (cdb[0]) {
    case 0x00: // TEST UNIT READY
        return Good();
    case 0x12: { // INQUIRY
        uint8_t d[36] = {};
        d[0] = 5;
        d[4] = 31;
        std::memcpy(d + 8, "MIZAR   ", 8);
        std::memcpy(d + 16, "IMAGE CD-ROM    ", 16);
        std::memcpy(d + 32, "1.0 ", 4);
        if (out) std::memcpy(out, d, std::min<uint32_t>(length, sizeof d));
        return Good();
    }
    case 0x25: { // READ CAPACITY
        if (cdb_length < 10 || length < 8 || !out) return Check(kSenseIllegal);
        const uint32_t sectors = uint32_t(size / kSector);
        const uint32_t last = sectors ? sectors - 1 : 0;
        const uint32_t block = image.reported_block;
        const uint8_t d[8] = {uint8_t(last >> 24), uint8_t(last >> 16),  uint8_t(last >> 8),
                              uint8_t(last),       uint8_t(block >> 24), uint8_t(block >> 16),
                              uint8_t(block >> 8), uint8_t(block)};
        std::memcpy(out, d, 8);
        return Good();
    }
    case 0x28: { // READ(10)
        if (cdb_length < 10 || !out) return Check(kSenseIllegal);
        const uint32_t first =
            uint32_t(cdb[2]) << 24 | uint32_t(cdb[3]) << 16 | uint32_t(cdb[4]) << 8 | cdb[5];
        const uint32_t count = uint32_t(cdb[7]) << 8 | cdb[8];
        if (uint64_t(count) * kSector > length) return Check(kSenseIllegal);
        if (int64_t(first) + count > size / kSector) return Check(kSenseIllegal);
        if (image.fail_read_sector >= first && image.fail_read_sector < int64_t(first) + count)
            return Check(kSenseMedium);
        const int fd = open(image.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Check(kSenseNotReady);
        const ssize_t n = pread(fd, out, size_t(count) * kSector, off_t(first) * kSector);
        close(fd);
        return n == ssize_t(size_t(count) * kSector) ? Good() : Check(kSenseMedium);
    }
    default:
        return Check(kSenseIllegal);
    }
}

// ---- Pass-through road ----

bool IsWindowsNT() {
    return St().nt;
}
void SetWindowsNT(bool nt) {
    St().nt = nt;
}

std::vector<DriveEntry> DriveList() {
    std::vector<DriveEntry> out;
    if (DIR* d = opendir("/sys/class/block")) {
        std::vector<std::string> names;
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "sr", 2) == 0) names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        for (const std::string& n : names)
            out.push_back({"/dev/" + n, 5, -1});
    }
    for (size_t i = 0; i < St().images.size(); ++i)
        out.push_back({St().images[i].path, 5, int(i)});
    return out;
}

int32_t DriveOpen(const DriveEntry& drive) {
    State& st = St();
    if (drive.image >= 0) {
        if (size_t(drive.image) >= st.images.size() || ImageSize(st.images[size_t(drive.image)]) < 0)
            return -1;
        const int32_t h = st.next_image_handle++;
        st.image_handles[h] = drive.image;
        return h;
    }
    // Read-only: nothing here writes to a disk.
    const int fd = open(drive.root.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0 && fd < kImageHandleBase ? fd : -1;
}

void DriveClose(int32_t handle) {
    if (handle < 0) return;
    if (handle >= kImageHandleBase) {
        St().image_handles.erase(handle);
        return;
    }
    close(handle);
}

ScsiResult DriveCommand(int32_t handle, uint8_t direction, uint32_t length, void* buffer, uint8_t cdb_length,
                        const uint8_t* cdb, uint32_t timeout_ms) {
    State& st = St();
    if (handle >= kImageHandleBase) {
        const auto it = st.image_handles.find(handle);
        if (it == st.image_handles.end() || size_t(it->second) >= st.images.size())
            return Check(kSenseNotReady);
        return ScsiImageCommand(st.images[size_t(it->second)], cdb, cdb_length, buffer, length);
    }
    if (handle < 0 || cdb_length > 16) return ScsiResult{};
    ScsiResult r;
    uint8_t command[16] = {};
    std::memcpy(command, cdb, cdb_length);
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = cdb_length;
    io.cmdp = command;
    io.dxfer_direction = length == 0 ? SG_DXFER_NONE : direction == 1 ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
    io.dxfer_len = length;
    io.dxferp = buffer;
    io.mx_sb_len = sizeof r.sense;
    io.sbp = r.sense;
    io.timeout = timeout_ms;
    if (ioctl(handle, SG_IO, &io) != 0) return r;
    r.status = io.status;
    r.ok = io.status == 0 && io.host_status == 0 && io.driver_status == 0;
    return r;
}

// ---- ASPI simulation ----

void AspiSimulationSet(const AspiInstallation& installation) {
    St().aspi = installation;
    St().loaded = false;
    St().timeouts.clear();
}
AspiInstallation& AspiSimulation() {
    return St().aspi;
}

bool AspiFileVersion(const std::string& name, FileVersion& out) {
    static const char* const kFiles[4] = {"winaspi.dll", "wnaspi32.dll", "iosubsys\\apix.vxd",
                                          "aspienum.vxd"};
    for (int i = 0; i < 4; ++i)
        if (name == kFiles[i]) {
            if (!St().aspi.present[i]) return false;
            out = St().aspi.files[i];
            return true;
        }
    return false;
}

bool AspiLibraryLoad() {
    St().loaded = St().aspi.library;
    return St().loaded;
}
void AspiLibraryFree() {
    St().loaded = false;
}
bool AspiLibraryLoaded() {
    return St().loaded;
}

uint32_t GetASPI32SupportInfo() {
    const AspiInstallation& a = St().aspi;
    const uint8_t count = uint8_t(std::min<size_t>(a.adapters.size(), 255));
    return uint32_t(a.status) << 8 | count;
}

uint32_t SendASPI32Command(AspiRequest* r) {
    State& st = St();
    if (!r || !st.loaded) return kSsErr;
    if (r->command == kScGetSetTimeouts) {
        st.timeouts[{r->adapter, r->target}] = r->timeout;
        return r->status = kSsComp;
    }
    if (r->adapter >= st.aspi.adapters.size()) return r->status = 0x81; // invalid adapter
    AspiAdapter& adapter = st.aspi.adapters[r->adapter];
    if (r->command == kScHaInquiry) {
        if (adapter.inquiry_fails) return r->status = kSsErr;
        r->adapter_count = uint8_t(st.aspi.adapters.size());
        r->host_id = adapter.host_id;
        std::memset(r->identifier, ' ', sizeof r->identifier);
        std::memcpy(r->identifier, adapter.identifier.data(),
                    std::min<size_t>(adapter.identifier.size(), 16));
        std::memset(r->specific, 0, sizeof r->specific);
        r->specific[3] = adapter.max_targets;
        std::memcpy(r->specific + 4, &adapter.max_transfer, 4);
        return r->status = kSsComp;
    }
    const auto target = std::find_if(adapter.targets.begin(), adapter.targets.end(),
                                     [&](const AspiTarget& t) { return t.target == r->target; });
    if (target == adapter.targets.end() || r->lun != 0) return r->status = kSsNoDevice;
    if (r->command == kScGetDevType) {
        r->device_type = target->device_type;
        return r->status = kSsComp;
    }
    if (r->command != kScExecScsiCmd) return r->status = 0x80; // invalid request
    if (target->hang) return r->status = kSsPending;
    if (target->image < 0 || size_t(target->image) >= st.images.size()) return r->status = kSsNoDevice;
    const ScsiResult res = ScsiImageCommand(st.images[size_t(target->image)], r->cdb, r->cdb_length,
                                            r->buffer, r->buffer_length);
    r->target_status = res.status;
    std::memcpy(r->sense, res.sense, std::min<size_t>(r->sense_length, sizeof r->sense));
    return r->status = res.ok ? kSsComp : kSsErr;
}

uint32_t AspiTimeoutOf(uint8_t adapter, uint8_t target) {
    const auto it = St().timeouts.find({adapter, target});
    return it == St().timeouts.end() ? 0 : it->second;
}

} // namespace mizar::platform::aspi
