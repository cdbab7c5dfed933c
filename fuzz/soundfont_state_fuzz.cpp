// A saved SoundFont bank list comes back with a song from anywhere: restoring it answers a code
// and never reads outside the block, and a block the checks refuse (4) leaves the device's banks
// as they were. Inputs starting with 'S' patch a block saved from the device (offset and value
// pairs), so the damage lands inside a real header and its records; others are whole blocks.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/soundfont_link.h"
#include "platform/core/byteorder.h"

using namespace mizar::app;

namespace {

constexpr int32_t kBadData = 4;

char g_home[] = "/tmp/mizar-sfstate-XXXXXX";

void remove_home() {
    std::remove((std::string(g_home) + "/sfman32.ini").c_str());
    rmdir(g_home);
}

// One device of the stand-in, read from the ini in a folder of this run (removed at exit).
bool ready() {
    static const bool made = [] {
        if (!mkdtemp(g_home)) return false;
        std::atexit(remove_home);
        setenv("MIZAR_HOME", g_home, 1);
        std::ofstream(std::string(g_home) + "/sfman32.ini") << "A=100000000\n";
        SoundFontLinkReopen();
        return SoundFontLinkStatus() == 0 && SoundFontDeviceCount() >= 1;
    }();
    return made;
}

std::vector<uint8_t> saved_state() {
    std::vector<uint8_t> out(size_t(std::max<int32_t>(SoundFontSaveState(0, nullptr, 0), 0)));
    if (!out.empty())
        out.resize(size_t(std::max<int32_t>(SoundFontSaveState(0, out.data(), int32_t(out.size())), 0)));
    return out;
}

// Records may name files: only names that cannot reach a device file or a system folder are read.
bool names_only_plain_files(const std::vector<uint8_t>& block) {
    static const char* const kRefused[] = {"/dev", "/proc", "/sys", "/run", ".."};
    const std::string text(block.begin(), block.end());
    for (const char* r : kRefused)
        if (text.find(r) != std::string::npos) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16) || !ready()) return 0;
    std::vector<uint8_t> block;
    if (size > 0 && data[0] == 'S') {
        block = saved_state();
        if (block.empty()) return 0;
        // A record behind the header, so the patches can reach one.
        block.resize(block.size() + 272, 0);
        mizar::platform::put_le32(block.data() + 12, 1);
        mizar::platform::put_le32(block.data() + block.size() - 272, 272);
        for (size_t i = 1; i + 3 <= size; i += 3) {
            const size_t off = (size_t(data[i]) | size_t(data[i + 1]) << 8) % block.size();
            block[off] = data[i + 2];
        }
    } else {
        block.assign(data, data + size);
    }
    if (!names_only_plain_files(block)) return 0;
    const std::vector<uint8_t> before = saved_state();
    const int32_t result = SoundFontRestoreState(0, block.data(), int32_t(block.size()));
    if (result == kBadData && saved_state() != before) std::abort();
    if (!SoundFontErrorText(result)) std::abort();
    // The device starts the next input empty.
    for (uint16_t bank = 1; bank < 128; ++bank)
        SoundFontSetBank(0, bank, nullptr);
    return 0;
}
