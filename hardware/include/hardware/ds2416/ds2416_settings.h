#pragma once
// The card's patch settings: which source feeds each of the 24 mixer channels and which bus each
// of the 14 physical outputs plays. They live in the preferences, are saved to and loaded from
// 84-byte ".PST" files, and reach the card when the driver sends them. GUI thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace mizar::audio {
struct AudioChannelState;
}

namespace mizar::hardware::ds2416 {

constexpr size_t kDs2416SettingsSize = 84;
constexpr const char* kDs2416SettingsFolder = "DS2416 Settings";
constexpr const char* kDs2416SettingsExtension = ".PST";

// The input patch sources of a channel (0 to 23): how many exist (2 to 4) and their texts
// ("" past the last one).
int Ds2416PatchSourceCount(int channel);
std::string Ds2416PatchSourceText(int channel, int source);
// Outputs 0 to 13: name, the fixed 12-character source texts and the range of sources.
const char* Ds2416OutputName(int output);
const char* Ds2416OutputSourceText(int source);
int Ds2416OutputFirstSource(int output);

// Writes the defaults into the preferences.
void Ds2416ResetPatches();
// The card's part of the check after the preferences were loaded: settings never given their
// defaults (or cleared) get them.
void Ds2416PrefsCheck();
// The patches changed since the driver last sent them.
bool& Ds2416PatchesChanged();
constexpr int kDs2416SettingsFamily = 7, kDs2416PlaybackChannels = 16; // the card's driver family
// After a patch value changed (`channel` 0 to 23 an input patch, -1 all of them, another value an
// output patch): the playback channels' track records follow their sources, family 7's channel
// names are refreshed and committed, the patches are flagged for sending and the preferences
// marked as changed.
void Ds2416ApplyPatchChange(int channel);
// Family 7's track record (type 64 or 72, index) plays back for source 0, else records: false
// when there is no such record. A changed record moves its channel state's record bus.
bool Ds2416UpdateTrackRecord(int type, int index, int source);
void Ds2416SetRecordBus(audio::AudioChannelState* state, int source);
// The record bus a channel was given (-1: none yet).
int Ds2416RecordBus(int channel);
// Names of every channel record of `type` made anew; changed ones are copied and, when
// committing, committed with the channels using that input or output.
void Ds2416RefreshChannelNames(int family, int type, bool commit);

// The 84-byte record of the settings in the preferences.
void Ds2416BuildSettingsRecord(uint8_t record[kDs2416SettingsSize]);
// Takes a record into the preferences; false (nothing changed) for a short or foreign record.
bool Ds2416TakeSettingsRecord(const uint8_t* data, size_t size);
// Loads a ".PST" file: false, and nothing changed, when it cannot be read or is not one.
bool Ds2416LoadSettingsFile(const std::string& path);
// Saves to a ".PST" file through a temporary file renamed over the old one, so a failed save
// keeps the old file. False with `error` set when it could not be written.
bool Ds2416SaveSettingsFile(const std::string& path, std::string* error);
// The settings folder: "DS2416 Settings" beside the program, or in the per-user folder when the
// program's folder cannot be written; created when missing ("" when it cannot be made).
std::string Ds2416SettingsFolderPath();
// The settings folder below `base`: the folder a link "DS2416 Settings.lnk" there points to, else
// "DS2416 Settings" itself, created when missing ("" when it cannot be made).
std::string Ds2416SettingsFolderIn(const std::string& base);

} // namespace mizar::hardware::ds2416
