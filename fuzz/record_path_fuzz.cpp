// A record path record from a song: its name and folder are read within their fields, a folder
// of any platform maps below the base folder, and the checks never leave it or make a file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/platform/alert.h"
#include "audio/engine/playback/record_files.h"

using namespace mizar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    audio::RecordPath p;
    if (!audio::RecordPathRead(data, size, &p)) return 0;
    static const std::string base = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/mizar-fuzz-record/";
    }();
    audio::RecordDiskHooksOf().base_folder = [] { return base; };
    const std::string folder = audio::RecordPathFolder(p, base);
    if (!folder.empty() && folder[0] != '/') std::abort();
    // A folder of the original platform never maps above the base.
    if (!p.folder.empty() && p.folder[0] != '/' && folder.compare(0, base.size(), base) != 0) std::abort();
    app::AlertTestReset();
    app::AlertTestAnswers({});
    audio::RecordPathCheck(&p, true);
    app::FileSpec spec;
    audio::RecordPathSpec(p, &spec);
    uint8_t back[audio::kRecordPathBytes];
    audio::RecordPathWrite(p, back);
    return 0;
}
