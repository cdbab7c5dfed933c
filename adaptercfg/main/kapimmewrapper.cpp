// The adapter configuration tool. It scans the wave devices before anything else, so the
// registry holds what the adapter needs even when the user only looks.
// "--list" prints each device with the formats it opens with instead of showing the dialog.
#include "adaptercfg/adapter_dialogs.h"
#include "platform/gui/application.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace mizar::adaptercfg;

namespace {

void List(const AdapterScanner& scanner) {
    for (const AdapterDevice& d : scanner.devices) {
        std::printf("%s %u \"%s\" MID %u PID %u, %d channels%s\n",
                    d.direction == kOutput ? "Output" : "Input", d.device_id, d.name.c_str(), d.mid, d.pid,
                    d.channels, d.extensible ? ", extensible" : "");
        for (int r = 1; r <= kRows; ++r) {
            std::string bits;
            for (int c = 1; c <= kColumns; ++c)
                if (d.matrix.Cell(r, c)) bits += " " + std::to_string(BitsOfColumn(c));
            if (!bits.empty()) std::printf("  %-9s%s bits\n", RateLabel(r), bits.c_str());
        }
    }
    for (const AdapterConfiguration& c : scanner.configurations)
        std::printf("Configuration \"%s\": %zu outputs (%d channels), %zu inputs (%d channels), %d bits\n",
                    c.name.c_str(), c.outputs.size(), c.output_channels, c.inputs.size(), c.input_channels,
                    BitsOfColumn(c.resolution));
}

} // namespace

int main(int argc, char** argv) {
    AdapterScanner scanner;
    scanner.ScanMmeDevices();
    if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
        List(scanner);
        return 0;
    }
    if (!mizar::gui::GuiStartup(argc, argv)) {
        std::fprintf(stderr, "kapimmewrapper: no display; use --list to see the devices\n");
        return 1;
    }
    RunAdapterTool(scanner);
    mizar::gui::GuiShutdown();
    return 0;
}
