#pragma once
// Folder and file lists, of which hierarchical popup menus of files are built: a tree of nodes,
// folders holding their children in name order. GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/file_layer.h"

namespace mizar::app {

constexpr uint16_t kFileListChecked = 0x2, kFileListDisabled = 0x4, kFileListHighlighted = 0x8,
                   kFileListSeparator = 0x400, kFileListFolder = 0x800;

struct FileListNode {
    std::string title;
    uint32_t tag = 0;
    FileSpec spec; // the file's (or the scanned folder's) spec; empty name for a folder
    uint16_t flags = 0;
    uint16_t user_flags = 0; // the caller's own bits
    int32_t value = 0;
    bool added_outside_scan = false;
    FileListNode* parent = nullptr;
    std::vector<std::unique_ptr<FileListNode>> children; // folders only

    bool is_folder() const { return (flags & kFileListFolder) != 0; }
    bool is_separator() const { return (flags & kFileListSeparator) != 0; }
};

std::unique_ptr<FileListNode> FileListFolderInit(const std::string& name);
std::unique_ptr<FileListNode> FileListNodeInit(const std::string& name);
void ListNodeSetName(FileListNode* node, const std::string& name);
// Inserts at `index` (past the end, or 0x7fffffff, appends); answers the node.
FileListNode* FileListInsert(FileListNode* folder, std::unique_ptr<FileListNode> node, int32_t index);

// Accepts (a nonzero tag for the node) or refuses (0) a file of the scan.
using FileListFilter = std::function<uint32_t(const FileSpec& file)>;
// Builds the tree of `folder` on disk: files whose extension is one of `extensions` (";"-
// separated, compared without case; empty takes all) and that the filter accepts, sub-folders
// as folder nodes down to `depth` levels, each level in name order without case.
std::unique_ptr<FileListNode> FileListScanFolder(const std::string& folder, const std::string& title,
                                                 const std::string& extensions, const FileListFilter& filter,
                                                 int32_t depth);
// The file node of a spec anywhere below `list`, or null.
FileListNode* FileListFindFile(FileListNode* list, const FileSpec& spec);
// A file node for the spec below its folder's node (or at the end of the root when its folder is
// not in the list); marked as added outside the scan.
FileListNode* FileListAddFile(FileListNode* list, const FileSpec& spec);
// Every node below `list` in menu order (depth first).
void FileListWalk(FileListNode* list, const std::function<void(FileListNode*)>& visit);

// Marks the node and every folder above it checked and highlighted, as the path to the current
// choice shows in a menu.
void FileListMarkPath(FileListNode* node);

// The hierarchical menu of a list: command numbers count from 4500 through every submenu, each
// menu starts a new column every 31 items, folders without shown items are left out.
constexpr uint32_t kFileListFirstCommand = 4500;
constexpr size_t kFileListMenuColumnItems = 31;
struct FileListMenuEntry {
    enum class Kind { Item, Separator, Submenu } kind = Kind::Item;
    std::string text;
    uint32_t command = 0;
    bool checked = false, disabled = false, is_default = false, highlighted = false;
    bool column_break = false; // the entry starts a new column
    FileListNode* node = nullptr;
    std::vector<FileListMenuEntry> children;
};
struct FileListMenu {
    std::vector<FileListMenuEntry> entries;
    std::vector<FileListNode*> nodes; // by command - kFileListFirstCommand
    FileListNode* NodeOfCommand(uint32_t command) const;
};
// `filter` decides which file nodes are shown (all when empty).
FileListMenu FileListBuildMenu(FileListNode* list, const std::function<bool(FileListNode*)>& filter);

} // namespace mizar::app
