// The plug-in scanner. Started with "--test {clsid}" or "--retest {clsid}" it tests that one
// plug-in, writes its record and ends; the scanner starts itself so for every test.
#include "plugscan/scanner_catalog.h"

#include <cstdio>
#include <cstring>

using namespace mizar;
using namespace mizar::plugscan;

int main(int argc, char** argv) {
    if (argc == 3 && (std::strcmp(argv[1], kTestSwitch) == 0 || std::strcmp(argv[1], kRetestSwitch) == 0)) {
        ds::CLSID clsid;
        if (!ds::GuidFromText(std::string(argv[2]), &clsid)) {
            std::fprintf(stderr, "fxwarden: not a CLSID: %s\n", argv[2]);
            return 2;
        }
        return RunScannerTestChild(clsid, std::strcmp(argv[1], kRetestSwitch) == 0);
    }
    std::fprintf(stderr, "fxwarden: no display\n");
    return 1;
}
