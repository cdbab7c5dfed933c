// The OMF import over damaged stand-in files, against a host that builds nothing: the media pass
// (stored media copied into a scratch folder) and the composition pass run as an import runs them;
// the same bytes are read as the header of a referenced WAVE or AIFF file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "interchange/interchange.h"

namespace {

using namespace mizar::interchange;

int32_t g_rate = 44100;
int32_t Alert(int32_t button, const char*) {
    return button;
}
void Nothing() {}
void Update(int32_t, int32_t) {}
int32_t Begin(int32_t, const char*) {
    return 0;
}
int32_t Open(const mizar::app::FileSpec* spec, int16_t* ref) {
    std::FILE* f = std::fopen(spec->path().c_str(), "rb");
    if (!f) return -43;
    std::fclose(f);
    *ref = 1;
    return 0;
}
int32_t Close(int16_t) {
    return 0;
}
int32_t Ask(FileDialogRecord*, const char*, char*, const char*) {
    return 0;
}
int32_t Track(int32_t place, int32_t, const char*) {
    return place;
}
int32_t Region(int32_t, const char*, int64_t, int64_t, int64_t, int32_t, int32_t, const char*, int32_t) {
    return 1;
}

const HostServiceTableView* Table() {
    static HostServiceTableView t = [] {
        HostServiceTableView v{};
        v.sample_rate = &g_rate;
        v.ShowAlert = Alert;
        v.RunUpdateCycle = Nothing;
        v.FileOpenRead = Open;
        v.FileClose = Close;
        v.ImportTrackInsert = Track;
        v.ImportRegionPlace = Region;
        v.RefreshToppedWindowAndMarkers = Nothing;
        v.ProgressBarEnd = Nothing;
        v.ProgressBarUpdate = Update;
        v.ProgressBarBegin = Begin;
        v.AskOpenFileName = Ask;
        return v;
    }();
    return &t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        const std::string tmp = std::filesystem::temp_directory_path().string();
        std::string templ = tmp + "/omf_import_fuzz.XXXXXX";
        const char* made = mkdtemp(templ.data());
        return (made ? std::string(made) : tmp) + "/";
    }();
    LibraryState& l = Library();
    l.hostTable = Table();
    l.bound = true;
    const std::string file = folder + "in.omf", media = folder + "media/";
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::error_code ec;
    std::filesystem::create_directories(media, ec);
    OmfImportRun(file, media);
    // The same bytes as a referenced WAVE or AIFF file whose header the import reads.
    MediaFormat format;
    if (ReadMediaFormat(file, &format) && (format.data_offset > int64_t(size) || format.frames < 0 ||
                                           format.channels < 1 || format.channels > 2))
        __builtin_trap();
    // Every run starts from an empty folder, so names made for stored media never pile up.
    std::filesystem::remove_all(media, ec);
    std::filesystem::remove(folder + OmfErrorLog::kName, ec);
    return 0;
}
