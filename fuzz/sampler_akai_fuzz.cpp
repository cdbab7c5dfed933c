// AKAI CD-ROM images come from anywhere: the partition scan, the volume directories, the program
// and keygroup reads and the sample headers check every block number, start, length and count
// against the partition, the file and the disk, and a damaged disk reads as read errors.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/vendor/aspi/aspi.h"
#include "sampler/convert/akai.h"

using namespace mizar::sampler;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = std::filesystem::temp_directory_path().string() + "/mizar-fuzz-akai-" +
                                    std::to_string(getpid()) + ".img";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    mizar::platform::aspi::ScsiImagesSet({{path}});
    const int32_t handle = mizar::platform::aspi::DriveOpen({path, 5, 0});
    AkaiDisk* disk = AkaiDiskOpenHandle(2048, handle);
    if (disk)
        for (auto& p : disk->partitions)
            for (auto& v : p->volumes)
                for (auto& f : v->files) {
                    if (f->program) {
                        AkaiProgram* prog = f->program.get();
                        uint8_t header[192];
                        prog->ReadHeader(header, sizeof header);
                        for (int32_t k = 0, n = prog->KeygroupCount(); k < n && k < 64; ++k)
                            for (int32_t z = 0; z < 4; ++z) {
                                AkaiZoneInfo zi;
                                prog->GetZone(k, z, zi);
                            }
                        std::string name;
                        prog->ZoneByNumber(3, name);
                    }
                    if (f->sample) {
                        AkaiSampleInfo info;
                        f->sample->GetInfo(info);
                        std::vector<int16_t> words(4096);
                        f->sample->ReadWords(words.data(), info.play_start, 4096);
                    }
                }
    AkaiDiskClose(disk);
    mizar::platform::aspi::DriveClose(handle);
    return 0;
}
