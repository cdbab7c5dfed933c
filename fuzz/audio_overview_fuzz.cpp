// Overview bytes from outside: a companion file beside an audio file, or an image a recorder
// supplies, of any size and contents, for an entry claiming any frame count. Loading, an update
// over part of the file and saving must stay inside the image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/handles.h"
#include "audio/files/file_formats.h"
#include "audio/files/file_read_cache.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "environment/env_objects.h"
#include "platform/core/atomic_file.h"
#include "platform/core/byteorder.h"
#include "platform/core/native_file.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar::audio::files;
namespace app = mizar::app;

namespace {

constexpr int32_t kFileFrames = 3000;

struct Setup {
    std::string folder;
    Setup() {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/fuzz_overview_XXXXXX";
        folder = std::string(mkdtemp(tmpl.data())) + "/";
        app::HandleManagerInit();
        app::AlertTestAnswers({});
        mizar::audio::InstallFileLayerNameHook();
        // Passes over a file run as jobs of the current document.
        mizar::song::ResetSongModel();
        mizar::environment::InstallEnvironmentSongServices();
        mizar::song::CreateNewSong(256 * 1024);
        for (int channels : {1, 2}) {
            std::vector<uint8_t> file(64 + size_t(kFileFrames) * 2 * size_t(channels));
            const int32_t header =
                AudioFileWriteHeader(file.data(), kTypeWave, kFileFrames, 44100, channels, 16);
            file.resize(size_t(header) + size_t(kFileFrames) * 2 * size_t(channels));
            for (size_t i = size_t(header); i < file.size(); ++i)
                file[i] = uint8_t(i * 37);
            mizar::platform::WriteFileAtomically(folder + (channels == 1 ? "M.wav" : "S.wav"), file.data(),
                                                 file.size());
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 8) return 0;
    const uint8_t mode = data[0];
    const bool stereo = mode & 1, supplied = mode & 2;
    // Frame counts near the file's own and far beyond it.
    const int32_t frames = int32_t(mizar::platform::le16(data + 1)) * ((mode & 4) ? 1 : 64) % 200000;
    const int32_t start = int32_t(mizar::platform::le16(data + 3)),
                  length = int32_t(mizar::platform::le16(data + 5));
    data += 8;
    size -= 8;

    app::FileSpec spec{0, setup.folder, stereo ? "S.wav" : "M.wav"};
    const std::string companion = setup.folder + (stereo ? "S.ovm" : "M.ovm");
    std::vector<uint8_t> e(afe::kInitSize, 0);
    AudioFileEntryInit(e.data(), spec, 0);
    if (AudioFileOpen(e.data()) != 0) return 0;
    AudioFileDetectType(e.data(), spec, -1);
    mizar::platform::put_le32(e.data() + afe::kFrames, uint32_t(frames));

    app::Handle image = nullptr;
    if (supplied) {
        mizar::platform::NativeFileDelete(companion);
        image = app::HandleAlloc(uint32_t(size));
        if (image && size) std::memcpy(app::HandleData(image), data, size);
    } else {
        mizar::platform::WriteFileAtomically(companion, data, size);
    }
    OverviewLoadData(e.data(), spec, image, mode & 8, 1);
    OverviewUpdateRange(e.data(), start * 8, length * 8);
    if (app::Handle h = OverviewOfEntry(e.data())) OverviewSave(h, spec, e.data());
    OverviewTableClear();
    AudioFileClose(e.data());
    return 0;
}
