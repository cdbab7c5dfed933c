#pragma once
// A depth-first walk of the files below a folder, finding files by exact name (mode 1), by
// extension (mode 4) or folders by name (mode 2); any other mode takes every file. At most 100
// folders are open at once: deeper ones are skipped, so a runaway chain cannot exhaust the
// descriptors. Links to folders are not followed. GUI thread only.
#include <cstdint>
#include <memory>
#include <string>

namespace mizar::app {

constexpr int kFolderScanMaxDepth = 100;
constexpr int kFolderScanExactName = 1, kFolderScanFolderName = 2, kFolderScanExtension = 4;
// Added to a mode: the walk stays on the file system of its root (a drive search).
constexpr int kFolderScanOneFileSystem = 0x100;

struct FolderScanEntry {
    std::string folder; // ends in '/'
    std::string name;
    bool is_folder = false;
    uint32_t size = 0;
};

struct FolderScan;
FolderScan* FolderScanNew();
void FolderScanDelete(FolderScan* scan);
// Starts the walk; the first match or null.
const FolderScanEntry* FolderScanFirst(FolderScan* scan, const std::string& folder, int mode,
                                       const std::string& pattern);
const FolderScanEntry* FolderScanNext(FolderScan* scan);
uint32_t FolderScanFileSize(FolderScan* scan); // of the last match; 0 for folders
// 'WAVE' for ".wav", ".wal", ".war", 'AIFF' for ".aif", ".ail", ".air", else 0.
uint32_t FolderScanHasKnownExtension(FolderScan* scan);
void FolderScanReset(FolderScan* scan);

} // namespace mizar::app
