// The interchange library link: the host service table it binds through RE_MizarFun, its loader
// (the program folder's copy only, tried once per run, each entry point kept at its stub when the
// library lacks it), the OMF export options and the interchange commands.
#include "app/interchange.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "app/platform/main_loop_state.h"
#include "app/platform/preferences_block.h"
#include "app/shell_globals.h"
#include "app/window_management.h"
#include "audio/engine/audio_prefs.h"
#include "audio/files/pool_entry.h"
#include "editors/window_utils.h"
#include "midifunctions/smf_export.h"
#include "platform/core/paths.h"
#include "platform/gui/file_dialog.h"
#include "platform/modules/modules.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::app {

namespace {

using VersionFn = int32_t (*)();
using OmfExportFn = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
using OmfImportFn = int32_t (*)(const char* file, const char* folder);
using TlImportFn = int32_t (*)(const char* file);
using TlExportFn = int32_t (*)();
using InitFn = int32_t (*)(const char* program);

void not_bound() {
    std::fputs("OMFImports: Function pointer not initialized!\n", stderr);
}
int32_t stub_version() {
    not_bound();
    return 0;
}
int32_t stub_export(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    not_bound();
    return 0;
}
int32_t stub_import(const char*, const char*) {
    not_bound();
    return 0;
}
int32_t stub_tl_import(const char*) {
    not_bound();
    return 0;
}
int32_t stub_tl_export() {
    not_bound();
    return 0;
}
int32_t stub_init(const char*) {
    not_bound();
    return 0;
}

struct Library {
    platform::ModuleHandle module = nullptr;
    bool loaded = false, failed = false;
    VersionFn version = stub_version;
    OmfExportFn omf_export = stub_export;
    OmfImportFn omf_import = stub_import;
    TlImportFn tl_import = stub_tl_import;
    TlExportFn tl_export = stub_tl_export;
    InitFn init = stub_init;
};
Library& library() {
    static Library l;
    return l;
}

template <typename F> void bind(F* slot, const char* name) {
    // A missing entry point keeps its stub, so a later call only says so.
    if (F f = platform::FindFunction<F>(library().module, name)) *slot = f;
}

// Host routines in the calling form the library uses.
int32_t host_alert(int32_t icon, const char* text) {
    return ShowAlert(icon, text ? text : "");
}
int32_t g_song_changed = 0;
DocumentRecord* g_current_document = nullptr;

// The song pointer ring the library saves the current song in around its own work.
song::SongArena* g_song_ring[4] = {};
int g_song_ring_top = 0;
void song_pointer_push() {
    g_song_ring[g_song_ring_top] = song::CurrentSong();
    g_song_ring_top = (g_song_ring_top + 1) & 3;
}
void song_pointer_pop() {
    g_song_ring_top = (g_song_ring_top + 3) & 3;
    song::SetCurrentSong(g_song_ring[g_song_ring_top]);
}
int32_t begin_song_change() {
    return song::BeginSongChange() ? 1 : 0;
}

// The slot order is fixed; a slot is bound where the program has the routine in the form the
// library calls it. The library calls these slots as routines other than the ones their place
// in the order names, and its use decides: 16 the next environment object of a type, 25 and 26
// a track's name text read and set, 87 a region launch placed at a sample position, 95 the
// region of an audio launch event, 106 the split halves of a stereo file, 163 a file id by its
// spec, 164 a pool entry added, 165 a pool entry made from a spec, 224 deleted pool entries
// purged, 230 the walk over the audio the engine would stream, 237 to 240 the sample-rate
// converter (new, output length, process, free), 244 and 245 the song pointer pushed and
// popped, 253 the sample conversion with dither.
void* const* build_table() {
    static void* table[kHostSlots];
    for (void*& slot : table)
        slot = reinterpret_cast<void*>(&HostTableStub);
    table[31] = &Shell().frameWindow;
    table[43] = &song::SongModel().current;
    table[44] = reinterpret_cast<void*>(&SetCurrentSongPointer);
    table[47] = &g_song_changed;
    table[53] = &g_current_document;
    table[57] = Preferences().bytes;
    table[58] = &MainLoop().quitFlag;
    table[59] = &audio::AudioShared().driver_state;
    table[70] = reinterpret_cast<void*>(&host_alert);
    table[109] = reinterpret_cast<void*>(&song::UpdateLaunchLengths);
    table[119] = reinterpret_cast<void*>(&song::MakeSequenceAlias);
    table[206] = reinterpret_cast<void*>(&editors::CloseActiveWindow);
    table[62] = reinterpret_cast<void*>(&begin_song_change);
    table[63] = reinterpret_cast<void*>(static_cast<void (*)()>(&song::EndSongChange));
    table[95] = reinterpret_cast<void*>(&audio::files::AudioRegionOfEvent);
    table[244] = reinterpret_cast<void*>(&song_pointer_push);
    table[245] = reinterpret_cast<void*>(&song_pointer_pop);
    return table;
}

// Before each call into the library: the data slots it reads are current.
void refresh_slots() {
    g_current_document = CurrentDocument();
    g_song_changed = 0;
}
void after_call() {
    if (g_song_changed) MarkCurrentSongChanged();
}

int g_export_nesting = 0;

bool song_open() {
    return song::CurrentSong() != nullptr;
}

int16_t handle(int16_t code, bool enabled, void (*run)()) {
    if ((code & 0x300) == 0x100) return enabled;
    if ((code & 0x300) == 0x200) return 0;
    if (enabled) run();
    return 0;
}

} // namespace

void HostTableStub() {
    std::fputs("ZuzozoImports: Function pointer not initialized!\n", stderr);
}

void* const* HostServiceTable() {
    static void* const* table = build_table();
    return table;
}

extern "C" __attribute__((visibility("default"))) void* const* RE_MizarFun() {
    return HostServiceTable();
}

std::string HostExecutableName() {
    std::error_code ec;
    const std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    const size_t slash = path.find_last_of('/');
    return (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, 259);
}

void* SetCurrentSongPointer(void* song) {
    song::SetCurrentSong(static_cast<song::SongArena*>(song));
    return song;
}

int LoadInterchangeLibrary() {
    Library& l = library();
    if (l.failed) return 0;
    if (l.loaded) return 1;
    // The program folder's copy by its full path: never one from the current folder or a search path.
    const std::string path = platform::ProgramDirectory() + platform::MapModuleName("Xchange.dll");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || !(l.module = platform::LoadModule(path))) {
        l.failed = true;
        return 0;
    }
    VersionFn version = platform::FindFunction<VersionFn>(l.module, "OI_GetOMFDLLVersion");
    if (!version) {
        ShowAlert(1, "[1][OMF DLL seems to be corrupted. Please install the correct version of the OMF "
                     "DLL.][Cancel]");
        l.failed = true;
        return 0;
    }
    l.version = version;
    if (const int32_t v = version(); v != kInterchangeVersion) {
        char text[160];
        std::snprintf(
            text, sizeof text,
            "[1][OMF DLL has wrong version (%d). Please install the correct version of the OMF DLL.][Cancel]",
            int(v));
        ShowAlert(1, text);
        l.failed = true;
        return 0;
    }
    bind(&l.omf_export, "OI_DOOMFExport");
    bind(&l.omf_import, "OI_DOOMFImport");
    bind(&l.tl_import, "OI_DOOpenTLImport");
    bind(&l.tl_export, "OI_DOOpenTLExport");
    InitFn init = platform::FindFunction<InitFn>(l.module, "OI_OMFInit");
    refresh_slots();
    if (init && init(HostExecutableName().c_str()) != 0) {
        l.init = init;
        l.loaded = true;
        return 1;
    }
    l.failed = true;
    return 0;
}

int UnloadInterchangeLibrary() {
    Library& l = library();
    if (!l.module) return 1;
    const bool ok = platform::FreeModule(l.module);
    const bool failed = l.failed;
    l = Library{};
    l.failed = failed;
    return ok;
}

OmfExportOptions& OmfOptions() {
    static OmfExportOptions o;
    return o;
}

void OmfSetIncludeAudio(bool on) {
    OmfOptions().include_audio = on;
    if (!on) OmfOptions().split_stereo = 0;
}

void OmfSetSplitStereo(bool on) {
    if (on && !OmfOptions().include_audio) {
        ShowAlert(1, "[1][Only if 'include audio' option is switched on][OK]");
        OmfOptions().split_stereo = 0;
        return;
    }
    OmfOptions().split_stereo = on;
}

void OmfExportOk() {
    // A second press while the export runs does nothing.
    if (g_export_nesting > 0 || !LoadInterchangeLibrary()) return;
    ++g_export_nesting;
    const OmfExportOptions o = OmfOptions();
    refresh_slots();
    library().omf_export(o.version, o.include_audio, o.split_stereo, o.pan_tracks, o.dither, o.to_16_bit);
    after_call();
    --g_export_nesting;
}

int32_t InterchangeFileKind(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return -1;
    std::string ext = name.substr(dot);
    for (char& c : ext)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (ext == ".OMF") return int32_t('O') << 24 | int32_t('M') << 16 | int32_t('F') << 8 | 'I';
    if (ext == ".TL") return int32_t('O') << 24 | int32_t('P') << 16 | int32_t('T') << 8 | 'L';
    return -1;
}

int32_t InterchangeImport() {
    if (!LoadInterchangeLibrary()) return 0;
    gui::FileDialogSpec spec;
    spec.title = "Import OMF/OpenTL File to Song";
    spec.filter =
        "All suitable Files (*.OMF *.omf *.TL *.tl);;OMF Files (*.OMF *.omf);;OpenTL Files (*.TL *.tl)";
    const std::string file = gui::ShowFileDialog(spec);
    if (file.empty()) return 0;
    const int32_t kind = InterchangeFileKind(file);
    int32_t result = 0;
    refresh_slots();
    if (kind == InterchangeFileKind(".OMF")) {
        gui::FileDialogSpec folder;
        folder.title = "Choose folder for imported audio data...";
        folder.save = true;
        folder.suggested = "Audio Files";
        const std::string chosen = gui::ShowFileDialog(folder);
        if (chosen.empty()) return 0;
        const std::string dir = std::filesystem::path(chosen).parent_path().string() + "/";
        result = library().omf_import(file.c_str(), dir.c_str());
    } else if (kind == InterchangeFileKind(".TL")) {
        result = library().tl_import(file.c_str());
    }
    after_call();
    return result;
}

int16_t OmfExportCommand(int16_t code) {
    return handle(code, song_open() && LoadInterchangeLibrary(), [] {
        // Without the option window the export runs with the options kept so far.
        if (OmfWindowOpener())
            OmfWindowOpener()();
        else
            OmfExportOk();
    });
}

int16_t OpenTlExportCommand(int16_t code) {
    return handle(code, song_open() && LoadInterchangeLibrary(), [] {
        refresh_slots();
        library().tl_export();
        after_call();
    });
}

int16_t InterchangeImportCommand(int16_t code) {
    return handle(code, song_open() && LoadInterchangeLibrary(), [] { InterchangeImport(); });
}

int16_t ImportMidiFileCommand(int16_t code) {
    return handle(code, true, [] {
        gui::FileDialogSpec spec;
        spec.title = "Import MIDI File";
        spec.filter = "MIDI Files (*.MID *.mid);;All files (*)";
        const std::string path = gui::ShowFileDialog(spec);
        if (!path.empty()) OpenDocumentPath(path);
    });
}

int16_t ExportMidiFileCommand(int16_t code) {
    return handle(code, song_open(), [] {
        gui::FileDialogSpec spec;
        spec.save = true;
        spec.title = "Export Selection as MIDI File";
        spec.suggested = "Untitled.mid";
        spec.filter = "MIDI Files (*.MID *.mid)";
        const std::string path = gui::ShowFileDialog(spec);
        if (path.empty()) return;
        ReportFileError(midifunctions::ExportMidiFileTo(path));
    });
}

OmfWindowOpenerFn& OmfWindowOpener() {
    static OmfWindowOpenerFn f = nullptr;
    return f;
}

void InterchangeTestReset() {
    UnloadInterchangeLibrary();
    library() = Library{};
    g_export_nesting = 0;
    OmfOptions() = OmfExportOptions{};
}

} // namespace mizar::app
