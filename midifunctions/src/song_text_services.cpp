// General MIDI program names and the marker services of the MIDI file import and export.
#include "midifunctions/song_text_services.h"

#include "midifunctions/smf_export.h"
#include "midifunctions/smf_import.h"
#include "song/event_texts.h"
#include "song/markers.h"

namespace mizar::midifunctions {

namespace {

// Thirteen characters at most, so that every name keeps its leading blank in 14.
constexpr const char* kGmPrograms[128] = {
    "Grand Piano",   "Bright Piano",  "ElectricGrand", "HonkyTonkPno.", "E-Piano 1",     "E-Piano 2",
    "Harpsichord",   "Clavinet",      "Celesta",       "Glockenspiel",  "Music Box",     "Vibraphone",
    "Marimba",       "Xylophone",     "Tubular Bells", "Dulcimer",      "Drawbar Organ", "Perc. Organ",
    "Rock Organ",    "Church Organ",  "Reed Organ",    "Accordion",     "Harmonica",     "Tango Accord.",
    "Nylon Guitar",  "Steel Guitar",  "Jazz Guitar",   "Clean Guitar",  "Muted Guitar",  "Overdrive Gt.",
    "Distort. Gt.",  "Gt.Harmonics",  "Acoustic Bass", "Finger Bass",   "Picked Bass",   "Fretless Bass",
    "Slap Bass 1",   "Slap Bass 2",   "Synth Bass 1",  "Synth Bass 2",  "Violin",        "Viola",
    "Cello",         "Contrabass",    "Tremolo Str.",  "Pizzicato Str", "Harp",          "Timpani",
    "Strings",       "Slow Strings",  "Syn.Strings 1", "Syn.Strings 2", "Choir Aahs",    "Voice Oohs",
    "Synth Voice",   "Orchestra Hit", "Trumpet",       "Trombone",      "Tuba",          "Muted Trumpet",
    "French Horn",   "Brass Section", "Synth Brass 1", "Synth Brass 2", "Soprano Sax",   "Alto Sax",
    "Tenor Sax",     "Baritone Sax",  "Oboe",          "English Horn",  "Bassoon",       "Clarinet",
    "Piccolo",       "Flute",         "Recorder",      "Pan Flute",     "Blown Bottle",  "Shakuhachi",
    "Whistle",       "Ocarina",       "Square Lead",   "Saw Lead",      "Calliope Lead", "Chiff Lead",
    "Charang Lead",  "Voice Lead",    "Fifths Lead",   "Bass + Lead",   "New Age Pad",   "Warm Pad",
    "Polysynth Pad", "Choir Pad",     "Bowed Pad",     "Metallic Pad",  "Halo Pad",      "Sweep Pad",
    "Rain",          "Soundtrack",    "Crystal",       "Atmosphere",    "Brightness",    "Goblins",
    "Echoes",        "Sci-Fi",        "Sitar",         "Banjo",         "Shamisen",      "Koto",
    "Kalimba",       "Bagpipe",       "Fiddle",        "Shanai",        "Tinkle Bell",   "Agogo",
    "Steel Drums",   "Woodblock",     "Taiko Drum",    "Melodic Tom",   "Synth Drum",    "Reverse Cymb.",
    "Gt.FretNoise",  "Breath Noise",  "Seashore",      "Bird Tweet",    "Telephone",     "Helicopter",
    "Applause",      "Gun Shot",
};

void create_marker(int32_t position, const std::string& text) {
    song::CreateMarker(position, -1, text.c_str(), false, 0);
}

std::string marker_text(song::Addr marker) {
    return song::MarkerText(marker);
}

} // namespace

std::string GmProgramName(int program) {
    std::string s = std::string(" ") + kGmPrograms[program & 127];
    s.resize(14, ' ');
    return s;
}

void InstallSongTextServices() {
    song::EventTexts().program_name = GmProgramName;
    SmfImportServices().create_marker = create_marker;
    SmfExportServices().marker_text = marker_text;
}

} // namespace mizar::midifunctions
