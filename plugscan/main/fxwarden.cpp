// The plug-in scanner. Started with "--test {clsid}" or "--retest {clsid}" it tests that one
// plug-in, writes its record and ends; the scanner starts itself so for every test, and a
// plug-in that crashes takes only that child down.
#include "plugscan/scanner_dialogs.h"

#include "platform/gui/application.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace mizar;
using namespace mizar::plugscan;

namespace {

std::string SelfPath(const char* argv0) {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return argv0;
    return std::string(buffer, size_t(n));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::strcmp(argv[1], kTestSwitch) == 0 || std::strcmp(argv[1], kRetestSwitch) == 0)) {
        ds::CLSID clsid;
        if (!ds::GuidFromText(std::string(argv[2]), &clsid)) {
            std::fprintf(stderr, "fxwarden: not a CLSID: %s\n", argv[2]);
            return 2;
        }
        return RunScannerTestChild(clsid, std::strcmp(argv[1], kRetestSwitch) == 0);
    }
    if (!gui::GuiStartup(argc, argv)) {
        std::fprintf(stderr, "fxwarden: no display\n");
        return 1;
    }
    {
        MainDialog dialog(SelfPath(argv[0]));
        dialog.Run();
    }
    gui::GuiShutdown();
    return 0;
}
