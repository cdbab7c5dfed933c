// The OpenTL import's parser over damaged timelines: the input up to its first NUL is the main
// file, the rest the track file every TRAK resolves to; both passes run as an import runs them.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "interchange/opentl_import.h"

namespace {

void write(const std::string& path, const uint8_t* data, size_t size) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mizar::interchange;
    static const std::string folder = [] {
        const std::string tmp = std::filesystem::temp_directory_path().string();
        std::string templ = tmp + "/opentl_fuzz.XXXXXX";
        const char* made = mkdtemp(templ.data());
        return (made ? std::string(made) : tmp) + "/";
    }();
    size_t split = 0;
    while (split < size && data[split] != 0)
        ++split;
    write(folder + "main.tl", data, split);
    write(folder + "track", data + std::min(size, split + 1), size - std::min(size, split + 1));
    OpenTlImportContext c;
    c.main_folder = folder;
    c.song_rate = 44100;
    c.alert = [](int32_t, const std::string&) { return 2; };
    c.resolve = [&](const OpenTlLocator&, bool) { return folder + "track"; };
    c.add_track = [](int32_t place, const std::string&) { return place; };
    c.add_event = [](int32_t, const OpenTlEvent&, const std::string&, const OpenTlRegion&) { return true; };
    OpenTlParser parser(folder + "main.tl", c);
    if (parser.Parse(1)) {
        parser.start_offset = parser.earliest() == 0xFFFFFFFFu ? 0 : parser.earliest();
        parser.Parse(2);
    }
    return 0;
}
