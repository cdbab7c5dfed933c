#pragma once
// Backups of audio files beside them (the name's first extension letter becomes 'D'/'d'), and
// same-format copies: the sample editor's Create Backup and Revert to Backup, and the backup
// question before processing. GUI thread only.
#include <cstdint>
#include <string>

#include "app/platform/file_layer.h"

namespace mizar::audio::files {

constexpr const char* kAlertCreateBackup = "[2][Create Backup|for \"@\"?| ][Abort|Create]";
constexpr const char* kAlertBackupsExist = "[2][Backup file& exist&!][Abort|Replace]";
constexpr const char* kAlertRevertBackup =
    "[2][Paste audio data from|Backup file ?|Can't UNDO this operation!][Cancel|Paste]";
constexpr const char* kAlertBackupBeforeProcessing =
    "[2][Create complete Backup file|for \"&\"|before processing?][Yes|No|Preferences]";
constexpr const char* kAlertNoOwnBackup =
    "[1][\"@\"|has no name extension:|its backup would be the file itself.][Ok]";

// The backup's name: the first character after the last '.' becomes 'D', or 'd' when it was
// lower case. A name without an extension is its own backup name: callers refuse it.
std::string BackupFileName(const std::string& name);
// The backups of the entry and of its split partner (empty when there is none).
void BackupFileNames(const uint8_t* entry, const uint8_t* partner, std::string* first, std::string* second);
// Mode 0 counts the backups that exist; a positive mode asks before replacing them, -1 replaces
// without asking. The count that existed (0..2), -1 when refused or a deletion failed.
int32_t ConfirmBackupOverwrite(uint8_t* entry, int mode);
// A whole copy of the entry's file with its overview file beside it. In the file's own type and
// depth (0 for either) the header, samples and trailing chunks are copied byte for byte; a WAVE
// or AIFF copy of another format gets a new header and converted samples (an AIFF copy the AIFF
// extension, written back into `destination`). 1, or an error (the copy is then deleted).
int32_t SaveCopyOfFile(uint8_t* entry, app::FileSpec& destination, uint32_t type, int32_t bits);
// 1 when the entry's backup was written; 0 when it has no backup name of its own (alert).
int32_t CreateBackupOfEntry(uint8_t* entry);
// True when the entry (and its split partner) have their backups.
bool HasCompleteBackup(uint8_t* entry);
// The sample editor's commands on its file: 1 done, 0 stopped, below 0 an error.
int32_t CreateBackup(bool skip_question);
int32_t RevertToBackup();

} // namespace mizar::audio::files
