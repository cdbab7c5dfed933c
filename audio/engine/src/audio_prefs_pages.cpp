// The four audio preference pages and the sync-mode form lines as lines over the block.
#include <string>

#include "app/platform/preferences_block.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/audio_prefs.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/kapi_driver.h"
#include "audio/engine/prefs_check.h"

namespace mizar::audio {

using namespace prefs;

namespace {

constexpr int kLineHeight = 20, kIndent = 16;

// Collects lines from top to bottom, moving y on after each. The references its methods return
// point into the vector and may dangle after the next add, so a caller must finish changing a line
// before adding another.
struct Builder {
    std::vector<PrefsLine> lines;
    int x, y;
    PrefsLine& add(PrefsLineKind kind, std::string text, uint32_t offset = 0, uint8_t bit = 0) {
        PrefsLine l;
        l.kind = kind;
        l.text = std::move(text);
        l.offset = offset;
        l.bit = bit;
        l.x = x;
        l.y = y;
        y += kLineHeight;
        lines.push_back(std::move(l));
        return lines.back();
    }
    // With inverted set, the box is ticked while the bit is clear, so a zeroed byte means "on" for
    // that option.
    PrefsLine& sw(std::string text, uint32_t offset, uint8_t bit, bool inverted = false,
                  AudioPrefObject o = AudioPrefObject::Other, int family = -1) {
        PrefsLine& l = add(PrefsLineKind::Switch, std::move(text), offset, bit);
        l.inverted = inverted;
        l.object = o;
        l.family = family;
        return l;
    }
    PrefsLine& popup(std::string text, uint32_t offset, std::vector<std::string> items, int minimum,
                     AudioPrefObject o = AudioPrefObject::Other, int family = -1) {
        PrefsLine& l = add(PrefsLineKind::Popup, std::move(text), offset);
        l.items = std::move(items);
        l.minimum = minimum;
        // The stored value of the first entry is minimum and the rest follow by one: six entries
        // from -4 give a maximum of 1.
        l.maximum = minimum + int(l.items.size()) - 1;
        l.object = o;
        l.family = family;
        return l;
    }
    // A unit's text on the row of the line before it, after that line's field.
    void unit(std::string text) {
        PrefsLine& l = add(PrefsLineKind::Text, std::move(text));
        // Takes back the step add has just made, so the unit text uses up no row and the next line
        // follows the number field directly.
        y -= kLineHeight;
        // The line before is second to last now that the unit itself has been added; the size test
        // covers a unit that is the very first line.
        if (lines.size() > 1) l.y = lines[lines.size() - 2].y;
    }
    PrefsLine& number(std::string text, uint32_t offset, int minimum, int maximum,
                      AudioPrefObject o = AudioPrefObject::Other, int family = -1) {
        PrefsLine& l = add(PrefsLineKind::Number, std::move(text), offset);
        l.minimum = minimum;
        l.maximum = maximum;
        l.object = o;
        l.family = family;
        return l;
    }
};

// Within a family's record, byte 0 holds switch bits and byte 2 the smoothing time. The record
// must exist, since an offset of 0 would make these lines address the start of the block.
void VolumeSmoothingLine(Builder& b, int family, uint32_t record) {
    b.number("Volume Smoothing [ms]", record + 2, 0, 255, AudioPrefObject::Other, family);
    b.sw("64 Busses", record, 0x80, false, AudioPrefObject::Busses64, family);
}

void TrackCountLines(Builder& b, int family, uint32_t record) {
    PrefsLine& n =
        b.number("Max. Number of Audio Tracks", record + 3, 4, 128, AudioPrefObject::Other, family);
    // Set while n is still valid, before the next line is added. On a Number line this bit doesn't
    // alter the value read: a stored 16 is 16 tracks.
    n.bit = 2; // even steps
    b.sw("Universal Trackmode", record, 0x40, false, AudioPrefObject::UniversalTrackmode, family);
    // The two scrub settings lie outside the family record, so each section that shows them edits
    // the same bytes. Scrub Response counts from 1, so Slow is stored as 1 and Faster as 4.
    b.popup("Max. Scrub Speed", kMaxScrubSpeed, {"Normal", "Double"}, 0, AudioPrefObject::Other, family);
    b.popup("Scrub Response", kScrubResponse, {"Slow", "Normal", "Fast", "Faster"}, 1, AudioPrefObject::Other,
            family);
}

// bits24 and monitoring decide whether a family gets those switches at all. The buffer range is
// one shared byte, and its reaction asks about a relaunch for the active families with a native
// engine, not just the one whose section was clicked.
void ProcessBufferLines(Builder& b, int family, uint32_t record, bool bits24, bool monitoring) {
    if (bits24) b.sw("20/24 Bit Recording", record, 0x08, false, AudioPrefObject::Bits24, family);
    if (monitoring)
        b.sw("Software Monitoring", record, 0x10, false, AudioPrefObject::SoftwareMonitoring, family);
    b.popup("Process Buffer Range", kProcessBufferRange, {"Small", "Medium", "Large", "Jumbo"}, 0,
            AudioPrefObject::ProcessBufferRange, family);
    b.sw("Larger Disk Buffer", record, 0x02, false, AudioPrefObject::LargerDiskBuffer, family);
}

// Entry 0 is Max and entry n is 2n streams, up to entry 24 for 48. PrefsLineValue depends on this
// spacing when it halves the stored number.
std::vector<std::string> StreamsItems() {
    std::vector<std::string> items{"Max"};
    for (int n = 2; n <= 48; n += 2)
        items.push_back(std::to_string(n));
    return items;
}

// Adds one family's enable switch and, indented below it, its settings. The indent is taken back
// at the end so that the next family starts at the page margin again.
void FamilySection(Builder& b, int family) {
    const uint32_t bit = 1u << family;
    // The enable switch edits the family's bit in the big-endian mask at 8812.
    const uint32_t mask_byte = kFamiliesEnabled + 3 - uint32_t(family / 8);
    PrefsLine& enable = b.add(PrefsLineKind::Switch, AudioDriverFamilyName(family), mask_byte,
                              uint8_t(bit >> (8 * (family / 8))));
    enable.family = family;
    b.x += kIndent;
    // This is 0 for VS and DS2416, whose cases below must therefore not use r.
    const uint32_t r = AudioDriverPrefsRecordOffset(family);
    switch (family) {
    case kFamilyPcAv: {
        std::vector<std::string> names;
        for (const auto& d : KapiDrivers())
            names.push_back(d.name);
        if (names.empty()) names.push_back("No Driver");
        PrefsLine& l = b.popup("Driver", kPcAvDriverName, names, 0, AudioPrefObject::PcAvDriver, family);
        // A zero offset tells PrefsLineValue that no byte holds the selection, so it returns 0
        // instead of reading a character of the name as an index.
        l.offset = 0; // the choice is stored as the name
        b.add(PrefsLineKind::Button, "Control Panel").family = family;
        VolumeSmoothingLine(b, family, r);
        TrackCountLines(b, family, r);
        ProcessBufferLines(b, family, r, true, true);
        b.sw("Wave Player", kWavePlayerOn, 0x01, false, AudioPrefObject::WavePlayer, family);
        const WavePlayerDevices& w = WavePlayerDeviceList();
        b.popup("", kWavePlayerDevice, w.cells, 0, AudioPrefObject::WavePlayer, family);
        break;
    }
    case kFamilyVs:
        // The stored type counts from 1, so VS-1680 is 3.
        b.popup("VS Type", kVsType, {"VS-880", "VS-880EX", "VS-1680"}, 1, AudioPrefObject::Other, family);
        break;
    case kFamilyKlangdeck:
        b.popup("Input", kKlangdeckInput, {"Analog", "Digital"}, 0, AudioPrefObject::KlangdeckInput, family);
        // The meaning of byte 1 of a record depends on the family: a buffer size here and for
        // Direct I/O, the clock source for ASIO.
        b.popup("I/O Buffer Size", r + 1, {".5", "1", "2", "4", "8"}, 0, AudioPrefObject::KlangdeckBufferSize,
                family);
        VolumeSmoothingLine(b, family, r);
        TrackCountLines(b, family, r);
        ProcessBufferLines(b, family, r, false, true);
        break;
    case kFamilyDs2416:
        break;
    case kFamilyDirectIo:
        VolumeSmoothingLine(b, family, r);
        TrackCountLines(b, family, r);
        // Starts at -1, so .25 is stored as 0 and 2 as 5. The negative minimum also makes
        // PrefsLineValue read the byte as signed, which the entry .125 needs.
        b.popup("I/O Buffer Size", r + 1, {".125", ".25", ".5", ".75", "1", "1.5", "2"}, -1,
                AudioPrefObject::DirectIoBufferSize, family);
        b.add(PrefsLineKind::Button, "Hardware Setup").family = family;
        b.sw("Use 16 (or more) Ins & Outs", r, 0x20, false, AudioPrefObject::DirectIo16, family);
        ProcessBufferLines(b, family, r, true, true);
        break;
    case kFamilyAsio: {
        std::vector<std::string> names;
        for (const auto& d : AsioDrivers())
            names.push_back(d.name.substr(0, 31));
        if (names.empty()) names.push_back("No Driver");
        PrefsLine& l = b.popup("Driver", 0, names, 0, AudioPrefObject::AsioDriver, family);
        l.offset = 0;
        b.add(PrefsLineKind::Button, "Control Panel").family = family;
        b.popup("Clock Source", r + 1, {AsioClockSourcePopupText(0)}, 0, AudioPrefObject::AsioClockSource,
                family);
        VolumeSmoothingLine(b, family, r);
        TrackCountLines(b, family, r);
        b.popup("ASIO Buffer Delay:  In", kAsioDelayIn, {"-4", "-3", "-2", "-1", "0", "+1"}, -4,
                AudioPrefObject::AsioDelayIn, family);
        b.popup("Out", kAsioDelayOut, {"-1", "0", "+1"}, -1, AudioPrefObject::AsioDelayOut, family);
        PrefsLine& in =
            b.popup("Max. I/O Streams:  In", r + 6, StreamsItems(), 0, AudioPrefObject::MaxStreams, family);
        // Marks a popup whose byte holds a number of streams rather than an entry index. It must
        // be set before the Out popup is added, since that may move the lines in memory.
        in.bit = 2;
        PrefsLine& out = b.popup("Out", r + 7, StreamsItems(), 0, AudioPrefObject::MaxStreams, family);
        out.bit = 2;
        ProcessBufferLines(b, family, r, true, true);
        break;
    }
    default:
        break;
    }
    b.x -= kIndent;
}

} // namespace

bool PrefsLineChecked(const PrefsLine& line, const uint8_t* block) {
    // Offset 0 means the line has no byte in the block, so it counts as unticked even when
    // inverted.
    if (line.kind != PrefsLineKind::Switch || line.offset == 0) return false;
    // For an inverted switch with bit 0x10, a byte of 0x00 shows a tick and 0x10 shows none.
    const bool set = (block[line.offset] & line.bit) != 0;
    return line.inverted ? !set : set;
}

int PrefsLineValue(const PrefsLine& line, const uint8_t* block) {
    if (line.offset == 0) return 0;
    // Signed ranges come first: a stored 0xFF on a popup that starts at -1 has to give -1, its
    // first entry, not 255.
    if (line.kind == PrefsLineKind::Popup && line.minimum < 0) return int8_t(block[line.offset]);
    // Turns a stream count into its entry in StreamsItems: 8 gives entry 4, which reads "8", and 0
    // stays Max.
    if (line.kind == PrefsLineKind::Popup && line.bit == 2) return block[line.offset] / 2; // 0 Max, 2..48
    // The sign of the minimum picks the reading here too: 0xCE is -50 for the instrument tune,
    // while a volume smoothing of 200 stays 200.
    return line.minimum < 0 ? int8_t(block[line.offset]) : block[line.offset];
}

// Many switches here are inverted because their bit stores the "off" state. Those with an object
// other than Other have a reaction in AudioPrefsChanged; the rest only change the block.
std::vector<PrefsLine> AudioPrefsPage(int x, int y) {
    Builder b{{}, x, y};
    b.add(PrefsLineKind::Group, " Sample Edit ");
    b.sw("Warning before closing Sample Edit", kAudioFlags384, 0x01, true);
    b.sw("Warning before process Function in Sample Edit (Key)", kAudioFlags384, 0x02, true);
    b.sw("Warning before process Function in Sample Edit (Menu)", kAudioFlags384, 0x04, true);
    b.sw("Ask for complete Backup before process in Sample Edit", kAudioFlags384, 0x08, true);
    b.sw("Create Undo file for \"Normalize\"", kAudioFlags384, 0x10, true);
    b.add(PrefsLineKind::Group, " Display ");
    b.sw("Display Color in Audio Window", kAudioFlags385, 0x20, true);
    b.sw("New Style Audio Objects", kAudio8821, 0x08, true, AudioPrefObject::NewStyleObjects);
    b.sw("Colored Audio Objects (Old Style)", kAudio8821, 0x04, false, AudioPrefObject::ColoredObjects);
    b.sw("Open plug-in window on insertion", kPluginOptions, 0x02, true);
    b.add(PrefsLineKind::Group, " Global ");
    b.sw("Release Audio in Background if Stopped (not possible with ASIO)", kAudioFlags384, 0x20);
    b.sw("Prepare Audio Playback when Stopped", kAudio8821, 0x80);
    b.sw("Create Overview after Recording", kAudioFlags385, 0x10, true);
    b.sw("Force record & convert interleaved into split stereo file(s)", kAudio8820, 0x10, false,
         AudioPrefObject::ForceSplitStereo);
    b.popup("Sample accurate automation:", kSampleAccurate,
            {" Off", " Volume, Pan, Sends", " Volume, Pan, Sends, Plug In Parameters"}, -1);
    b.number("Global Instrument Tune:", kInstrumentTune, -50, 50);
    b.unit("cent");
    b.sw("Plug-In delay compensation (Audio tracks + instruments)", kPluginOptions, 0x04, false,
         AudioPrefObject::DelayCompensation);
    b.sw("Audio engine overload message", kPluginOptions, 0x08, true);
    b.add(PrefsLineKind::Popup, "Processor Type", kProcessorType).items = {"Standard", "SSE2"};
    return b.lines;
}

std::vector<PrefsLine> AudioDriverPrefsPage(int x, int y, int which) {
    Builder b{{}, x, y};
    static constexpr int kFamilies[2][3] = {{kFamilyPcAv, kFamilyVs, kFamilyKlangdeck},
                                            {kFamilyDs2416, kFamilyDirectIo, kFamilyAsio}};
    // A which of 0 picks the first row and any other value the second. One builder serves all
    // three sections, so each starts below the end of the one before.
    for (int family : kFamilies[which == 0 ? 0 : 1])
        FamilySection(b, family);
    return b.lines;
}

std::vector<PrefsLine> SurroundPrefsPage(int x, int y, uint32_t speaker_mask) {
    // An empty mask would leave a page of frames only, so it is taken as all nine speakers, bits 0
    // to 8.
    if (speaker_mask == 0) speaker_mask = 0x1FF;
    Builder b{{}, x, y};
    // Rows top to bottom: L C R, ML LFE MR, RL RM RR.
    static constexpr int kGrid[3][3] = {{0, 7, 1}, {2, 8, 3}, {4, 6, 5}};
    static constexpr const char* kRowLabels[3] = {"Left  Center  Right", "LFE", "Mid Rear"};
    std::vector<std::string> outputs{" ----"};
    for (int i = 1; i <= 32; ++i)
        outputs.push_back(" Out " + std::to_string(i));
    // The three speakers of a row stand side by side on one line below the row's label.
    auto grid = [&](bool extensions) {
        for (int row = 0; row < 3; ++row) {
            b.add(PrefsLineKind::Label, kRowLabels[row]);
            const int row_y = b.y;
            for (int col = 0; col < 3; ++col) {
                // Adding a line moves y down, so each column goes back to the row's own height;
                // otherwise the three speakers would form a staircase.
                b.y = row_y;
                const int speaker = kGrid[row][col];
                // A speaker outside the mask keeps its place as a plain frame with no byte behind
                // it. With a mask of 0x3 just L and R can be edited.
                if (!(speaker_mask >> speaker & 1u)) {
                    PrefsLine& f = b.add(PrefsLineKind::Frame, kSpeakerShortNames[speaker]);
                    f.x = x + 80 * col;
                    continue;
                }
                // The same grid serves two tables: an output popup edits one byte per speaker,
                // where -1 is " ----" and 31 is Out 32, while an extension has 8 bytes per
                // speaker, so C, speaker 7, starts at 56.
                PrefsLine& l = extensions ? b.add(PrefsLineKind::Text, kSpeakerShortNames[speaker],
                                                  kBounceExtensions + 8 * uint32_t(speaker))
                                          : b.popup(kSpeakerShortNames[speaker],
                                                    kSurroundOutputTable + uint32_t(speaker), outputs, -1);
                l.x = x + 80 * col;
                // On this page family carries the speaker number, not a driver family.
                l.family = speaker;
            }
            b.y = row_y + kLineHeight;
        }
    };
    grid(false);
    // The three presets side by side under the grid.
    const int buttons_y = b.y;
    static constexpr const char* kPresets[3] = {"Default", "ITU", "WG-4"};
    for (int i = 0; i < 3; ++i) {
        // Put back for every button, as in the grid, so that they share a row; after the last one
        // y is already on the row below.
        b.y = buttons_y;
        b.add(PrefsLineKind::Button, kPresets[i]).x = x + 80 * i;
    }
    b.add(PrefsLineKind::Group, "Bounce Extensions");
    grid(true);
    return b.lines;
}

std::vector<PrefsLine> AudioSyncModeFormLines() {
    std::vector<PrefsLine> lines;
    // With no active driver the form stays empty, without even its title.
    if (AudioDrivers().chain == nullptr) return lines;
    PrefsLine title;
    title.kind = PrefsLineKind::Text;
    title.text = "Audio Sync Mode";
    lines.push_back(title);
    for (AudioDriverSlot* s = AudioDrivers().chain; s != nullptr; s = s->next) {
        PrefsLine l;
        l.kind = PrefsLineKind::Popup;
        l.text = AudioDriverFamilyName(s->family);
        l.offset = kSyncModes + uint32_t(s->family);
        l.family = s->family;
        // The range comes from the slot itself, so the popup leaves out modes below or above what
        // the driver accepts.
        const SyncModeRange r = AudioSyncModeClick(s->family);
        l.minimum = r.minimum;
        l.maximum = r.maximum;
        // Entries must follow the modes without gaps, since entry i stands for mode minimum + i. A
        // range of 3 to 5 gives MTC Trigger, External or Free, and Digital.
        for (int v = r.minimum; v <= r.maximum; ++v)
            l.items.push_back(AudioSyncModeName(v, s->family, true));
        lines.push_back(l);
    }
    return lines;
}

} // namespace mizar::audio
