#pragma once
// The instruments in memory, the instrument menu built from the "Sampler Instruments" folders
// beside the program and beside the song, saving, renaming and deleting instruments, finding
// audio files that moved, moving and copying an instrument's audio files, and the sampler's
// part of program start and quit. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "app/platform/file_layer.h"
#include "app/platform/file_list.h"

namespace mizar::sampler {

class SamplerInstrument;
class SamplerSample;

constexpr uint32_t kTagInstrument = 0x534F4254; // 'SOBT'
constexpr uint32_t kTagSongFolder = 0x534F4E47; // 'SONG'
constexpr uint32_t kTagClearFind = 0x46495357;  // 'FISW'
constexpr uint32_t kTagFind = 0x46494C54;       // 'FILT'
constexpr uint32_t kTagRefresh = 0x52464D4E;    // 'RFMN'
constexpr const char* kSamplerFolderName = "Sampler Instruments";
constexpr const char* kMenuExtensions = ".kvq;.ins;.bnk;.sf2;.dls;.gig;.rex;.rx2;.rcy";
constexpr uint16_t kNodeUnsaved = 0x1; // user flag: an unsaved instrument's entry
constexpr uint16_t kNodeFailed = 0x4;  // user flag: the entry converted to nothing

using FileListNode = app::FileListNode;

// The program-wide list of instruments in memory.
int32_t SamplerInstrumentListAdd(SamplerInstrument* in);
void SamplerInstrumentListRemove(SamplerInstrument* in);
SamplerInstrument* SamplerInstrumentListFirst();
SamplerInstrument* SamplerFindInstrumentBySpec(const app::FileSpec& spec);

// The instrument menu.
FileListNode* SamplerMenu();
int32_t SamplerMenuBuild(bool check_contents);
uint32_t SamplerMenuFilter(const app::FileSpec& file, bool check_contents);
void SamplerMenuAddSongFolder(const app::FileSpec* song);
void SamplerMenuRequestRebuild();
void SamplerMenuRequestSongFolder();
void SamplerMenuRelease();
void SamplerMenuResetIndexes();
int32_t SamplerMenuCountInstruments();
FileListNode* SamplerMenuInstrumentNode(int32_t position);
FileListNode* SamplerMenuFindByName(const std::string& name, FileListNode* after);
int32_t SamplerMenuNodeIndex(const FileListNode* node);
int32_t SamplerInstrumentMenuIndex(SamplerInstrument* in, bool add_missing);
SamplerInstrument* SamplerInstrumentFromMenuNode(FileListNode** node, bool convert);
SamplerInstrument* SamplerMenuNextInstrument(SamplerInstrument* previous);
// Set on the menu root's user flags while a walk or a popup uses the menu: it is not rebuilt then.
constexpr uint16_t kSamplerMenuInUse = 0x80;
// Ends a walk of SamplerMenuNextInstrument before its end (the menu may be rebuilt again).
void SamplerMenuEndWalk();
// The "Sampler Instruments" folder in use (beside the program, or the per-user data folder when
// the program's folder cannot be written).
std::string SamplerFolder();
// A folder of that name beside the program, or in the per-user data folder when the program's
// folder cannot be written (as the "Sampler Instruments" folder); made when missing.
std::string SamplerDataFolder(const std::string& name);

// The standard Save dialog (the installed one of the sampler state, else the system's chooser):
// true when the user chose a file, which `spec` then names.
bool SamplerAskSaveFileName(app::FileSpec& spec, const std::string& type_name, const std::string& folder,
                            const std::string& prompt);

// Saving, renaming, deleting.
bool SamplerInstrumentSaveAs(SamplerInstrument* in, int mode);
bool SamplerSaveUnique(SamplerInstrument* in);
bool SamplerSaveNewInstrument(SamplerInstrument* in, const std::string& sub1, const std::string& sub2);
SamplerInstrument* SamplerInstrumentDelete(SamplerInstrument* in, bool offer_next, bool close_editor);
bool SamplerAskSaveChanges(SamplerInstrument* in);
std::string SamplerInstrumentBaseName(const SamplerInstrument* in);

// Moved audio files.
bool SamplerFindAudioFile(SamplerSample* s);
// The folders a search of the drives walks: mode 0 the local file systems, 1 the network ones,
// 2 all (the sampler state's search_roots when set, as tests set it).
std::vector<std::string> SamplerSearchRoots(int32_t mode);
uint32_t SamplerSampleCompare(SamplerSample* s, const SamplerSample* other, bool copy);
int32_t PathTailMatch(const std::string& a, const std::string& b, int32_t* levels);

// Moving and copying audio files. `alert_state` keeps "No Message" for one operation.
bool SamplerSampleMoveFile(SamplerSample* s, const app::FileSpec& target_folder, bool copy,
                           int32_t* alert_state);
void SamplerInstrumentMoveAudio(SamplerInstrument* in, const app::FileSpec& target, bool copy,
                                bool as_folder);
void SamplerCmdMoveAsFolder(SamplerInstrument* in, bool copy);
void SamplerCmdMoveUsedOrAll(int32_t flags);

// Program start and end, and an audio file changed elsewhere (the preferences' start-up repair
// is in sampler_prefs.h).
void SamplerStartup();
// `ask` false (a termination request) lets changed instruments go without the question.
void SamplerCloseAll(bool ask = true);
void SamplerReloadAudioFile(const app::FileSpec& file);

// Window titles: "KVQ36 Instrument Editor:" and the instrument's name.
std::string SamplerEditorTitle(const SamplerInstrument* in);

// The link between a sampler plug-in and its instrument, as the plug-in's settings keep it: the
// display name's length and its first 28 characters in three pieces (20, 4 and 4), the
// instrument and its position in the list of instruments in memory.
struct SamplerPluginLink {
    uint8_t name_length = 0;
    char name_a[20] = {}, name_b[4] = {}, name_c[4] = {};
    SamplerInstrument* instrument = nullptr;
    int32_t position = -1;
    bool global_defaults = false; // the global default settings keep no instrument
    void* plugin = nullptr;       // the sampler plug-in these settings belong to, or null
};
void SamplerPluginStoreName(SamplerPluginLink& link, const SamplerInstrument* in);
std::string SamplerPluginStoredName(const SamplerPluginLink& link);
void SamplerPluginLinkInstrument(SamplerPluginLink& link, SamplerInstrument* in);
// Links by name only, so that the instrument is found again by name (the editor's own settings
// keep pointer and position). When the link belongs to a plug-in, that plug-in plays `in` from
// then on (through the sampler state's plugin_take_instrument hook).
void SamplerPluginSetInstrument(SamplerPluginLink& link, SamplerInstrument* in, bool editor_settings);
SamplerInstrument* SamplerFindInstrumentForPlugin(const SamplerPluginLink& link);

// Names and files.
void FileSpecWithExtension(app::FileSpec& target, const app::FileSpec& source, const std::string& extension);
void FileSpecSetName31(app::FileSpec& spec, const std::string& name);
int32_t RemoveFolderOfSpec(const app::FileSpec& folder);
bool FileClearReadOnly(const app::FileSpec& spec);
void FileSetReadOnly(const app::FileSpec& spec);
bool SamplerFloatStorage();

} // namespace mizar::sampler
