/*
 * Keeps a tree of files and folders and turns it into a menu description. A scan of the disk or
 * single insertions fill the tree; each folder owns its children, and each child points back to
 * its parent without owning it. Building a menu gives each file entry a command number that is its
 * place in the menu's node table, so a chosen command leads back to its node. Menus hold plain
 * pointers into the tree, so the tree must outlive them.
 */
#include "app/platform/file_list.h"

#include <algorithm>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace mizar::app {

namespace {

bool extension_listed(const std::string& name, const std::string& extensions) {
    // An empty list accepts every name, including one without an extension.
    if (extensions.empty()) return true;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot);
    size_t start = 0;
    // For ".wav;.aif" the first round compares ".wav" and moves to position 5, the second compares
    // ".aif" and moves to 10, past the length of 9, which ends the loop. The search string always
    // holds at least its dot, so an empty item between two semicolons matches nothing.
    while (start <= extensions.size()) {
        size_t end = extensions.find(';', start);
        if (end == std::string::npos) end = extensions.size();
        if (strcasecmp(extensions.substr(start, end - start).c_str(), ext.c_str()) == 0) return true;
        start = end + 1;
    }
    return false;
}

void insert_sorted(FileListNode* folder, std::unique_ptr<FileListNode> node) {
    node->parent = folder;
    auto& c = folder->children;
    // Finds the first title that sorts later, ignoring case, so a node with an equal title goes
    // behind those already there. Separators are passed over and keep their place. Files and
    // folders share one order.
    auto at = std::find_if(c.begin(), c.end(), [&](const std::unique_ptr<FileListNode>& n) {
        return !n->is_separator() && strcasecmp(n->title.c_str(), node->title.c_str()) > 0;
    });
    c.insert(at, std::move(node));
}

} // namespace

std::unique_ptr<FileListNode> FileListFolderInit(const std::string& name) {
    auto n = std::make_unique<FileListNode>();
    ListNodeSetName(n.get(), name);
    n->flags |= kFileListFolder;
    // Must follow ListNodeSetName, which takes an empty name or "-" for a separator. A folder
    // remains a folder under such a title, for example a root without one.
    n->flags &= uint16_t(~kFileListSeparator);
    return n;
}

std::unique_ptr<FileListNode> FileListNodeInit(const std::string& name) {
    auto n = std::make_unique<FileListNode>();
    ListNodeSetName(n.get(), name);
    return n;
}

void ListNodeSetName(FileListNode* node, const std::string& name) {
    node->title = name;
    // The separator flag follows the name on each call, so giving a separator a real name turns it
    // into a normal entry.
    if (name.empty() || name == "-")
        node->flags |= kFileListSeparator;
    else
        node->flags &= uint16_t(~kFileListSeparator);
}

FileListNode* FileListInsert(FileListNode* folder, std::unique_ptr<FileListNode> node, int32_t index) {
    node->parent = folder;
    FileListNode* raw = node.get();
    auto& c = folder->children;
    // An index that is negative or past the end appends. The returned pointer stays good for as
    // long as the folder keeps the node.
    if (index < 0 || size_t(index) >= c.size())
        c.push_back(std::move(node));
    else
        c.insert(c.begin() + index, std::move(node));
    return raw;
}

std::unique_ptr<FileListNode> FileListScanFolder(const std::string& folder, const std::string& title,
                                                 const std::string& extensions, const FileListFilter& filter,
                                                 int32_t depth) {
    auto root = FileListFolderInit(title);
    root->spec.folder = folder;
    if (!root->spec.folder.empty() && root->spec.folder.back() != '/') root->spec.folder += '/';
    DIR* dir = opendir(root->spec.folder.c_str());
    // A folder that can't be read gives an empty node, never null, so the caller can insert the
    // result without a check.
    if (!dir) return root;
    // All names are collected and the handle closed before the recursion below, so a deep tree
    // holds only one directory open at a time.
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    for (const std::string& n : names) {
        const std::string path = root->spec.folder + n;
        struct stat st {};
        // stat follows links, so a link is listed as what it points to. An entry that has vanished
        // or points nowhere is skipped.
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // A depth of 0 lists only the files of this folder, and 1 adds its direct subfolders.
            // The limit also stops links that lead back to a parent folder from recursing without
            // end.
            if (depth <= 0) continue;
            insert_sorted(root.get(), FileListScanFolder(path + "/", n, extensions, filter, depth - 1));
        } else if (S_ISREG(st.st_mode) && extension_listed(n, extensions)) {
            FileSpec spec{0, root->spec.folder, n};
            // The filter's answer is both the verdict and the tag: 0 drops the file, and another
            // value is stored in the node. Without a filter each file gets tag 1.
            uint32_t tag = filter ? filter(spec) : 1;
            if (!tag) continue;
            auto node = FileListNodeInit(n);
            node->tag = tag;
            node->spec = spec;
            insert_sorted(root.get(), std::move(node));
        }
    }
    return root;
}

// Visits a node before its children, and doesn't visit the list itself. The callback must not add
// to or remove from the vector being walked, since that would invalidate the loop's iterators.
void FileListWalk(FileListNode* list, const std::function<void(FileListNode*)>& visit) {
    for (auto& c : list->children) {
        visit(c.get());
        if (c->is_folder()) FileListWalk(c.get(), visit);
    }
}

FileListNode* FileListFindFile(FileListNode* list, const FileSpec& spec) {
    FileListNode* found = nullptr;
    FileListWalk(list, [&](FileListNode* n) {
        // The walk can't be stopped early, so the test for an earlier find keeps the first match.
        // Folder and name must match exactly, including case.
        if (!found && !n->is_folder() && !n->spec.name.empty() && n->spec.folder == spec.folder &&
            n->spec.name == spec.name)
            found = n;
    });
    return found;
}

FileListNode* FileListAddFile(FileListNode* list, const FileSpec& spec) {
    FileListNode* folder = nullptr;
    FileListWalk(list, [&](FileListNode* n) {
        if (!folder && n->is_folder() && n->spec.folder == spec.folder) folder = n;
    });
    // The walk leaves out the list itself, so it is compared separately, and only when no
    // subfolder matched.
    if (!folder && list->spec.folder == spec.folder) folder = list;
    auto node = FileListNodeInit(spec.name);
    node->spec = spec;
    node->added_outside_scan = true;
    FileListNode* raw = node.get();
    // The insertion waits until the walk is over, as it changes the children. A file whose folder
    // isn't in the tree goes to the end of the top level. An entry with the same spec is not
    // looked for.
    if (folder)
        insert_sorted(folder, std::move(node));
    else
        FileListInsert(list, std::move(node), 0x7fffffff);
    return raw;
}

void FileListMarkPath(FileListNode* node) {
    // Marks the node and each parent up to the root, which is how a menu can highlight the way to
    // a file. Marks set earlier are not cleared.
    for (FileListNode* n = node; n; n = n->parent) n->flags |= kFileListChecked | kFileListHighlighted;
}

FileListNode* FileListMenu::NodeOfCommand(uint32_t command) const {
    // The lower bound is tested first; the subtraction is unsigned and would wrap to a huge index
    // for a smaller command.
    if (command < kFileListFirstCommand || command - kFileListFirstCommand >= nodes.size()) return nullptr;
    return nodes[command - kFileListFirstCommand];
}

namespace {

struct MenuBuild {
    FileListMenu& menu;
    const std::function<bool(FileListNode*)>& filter;
    // Shared by the whole recursion, so at most one entry in all the submenus becomes the default:
    // the first highlighted file in menu order.
    bool default_given = false;
};

bool marked(const FileListNode* n) { return (n->flags & kFileListHighlighted) != 0; }

std::vector<FileListMenuEntry> build_entries(MenuBuild& b, FileListNode* folder) {
    std::vector<FileListMenuEntry> out;
    for (auto& child : folder->children) {
        FileListNode* n = child.get();
        FileListMenuEntry e;
        e.node = n;
        if (n->is_separator()) {
            e.kind = FileListMenuEntry::Kind::Separator;
        } else if (n->is_folder()) {
            e.kind = FileListMenuEntry::Kind::Submenu;
            e.text = n->title;
            e.highlighted = marked(n);
            e.children = build_entries(b, n);
            // A folder whose files were all filtered out is left out, and so is a parent that
            // holds nothing but such folders.
            if (e.children.empty()) continue;
        } else {
            if (b.filter && !b.filter(n)) continue;
            e.text = n->title;
            e.checked = (n->flags & kFileListChecked) != 0;
            e.disabled = (n->flags & kFileListDisabled) != 0;
            e.highlighted = marked(n);
            if (e.highlighted && !b.default_given) e.is_default = b.default_given = true;
            // The number is taken from the table's size just before the node is added, so number
            // and index agree. Both steps must stay together, after the filter.
            e.command = kFileListFirstCommand + uint32_t(b.menu.nodes.size());
            b.menu.nodes.push_back(n);
        }
        // Counts the entries already placed, separators included. Entries dropped above never get
        // here, so they don't shift the columns.
        e.column_break = !out.empty() && out.size() % kFileListMenuColumnItems == 0;
        out.push_back(std::move(e));
    }
    // A menu of nothing but separators shows nothing.
    bool any = false;
    // Clearing the result also makes the calling level leave out the submenu, since it tests for
    // an empty list.
    for (const FileListMenuEntry& e : out) any |= e.kind != FileListMenuEntry::Kind::Separator;
    if (!any) out.clear();
    return out;
}

} // namespace

FileListMenu FileListBuildMenu(FileListNode* list, const std::function<bool(FileListNode*)>& filter) {
    FileListMenu menu;
    MenuBuild b{menu, filter};
    if (list) menu.entries = build_entries(b, list);
    return menu;
}

} // namespace mizar::app
