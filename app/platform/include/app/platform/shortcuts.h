#pragma once
// Shortcuts are symbolic links whose names end in ".lnk": the file selector and the folder lists
// follow them to their targets.
#include <cstdint>
#include <string>

#include "app/platform/file_layer.h"

namespace mizar::app {

struct ShortcutTarget {
    std::string path;
    bool is_folder = false;
    uint64_t size = 0;
};

// For a ".lnk" name (any case): resolves it and replaces the spec by the target. False for other
// names, for a shortcut that cannot be resolved, and with folders_only for a target that is not
// a folder (the spec is then unchanged).
bool ResolveShortcutSpec(FileSpec& spec, ShortcutTarget* target, bool folders_only);
// Replaces the path by the full path of the link's target; 0 or the error code. A failure shows
// "[1][Error % when trying to resolve shortcut @][OK]".
int32_t ResolveShortcut(std::string& path, ShortcutTarget* target);

} // namespace mizar::app
