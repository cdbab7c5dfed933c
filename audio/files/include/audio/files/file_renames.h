#pragma once
// Renaming a pool file on disk after its name was edited: the file, its split partner, the
// overview and backup beside them and the regions named after the file follow; a name that is
// taken is refused and nothing moves. GUI thread only.
#include <cstdint>
#include <string>

#include "app/platform/file_layer.h"

namespace mizar::audio::files {

// The name edit's buffers: the file's id and its new and old names (without extension).
struct AudioRenameState {
    int32_t id = -1;
    std::string new_name, old_name;
};
AudioRenameState& AudioRename();

// The text after the name's last '.', with the '.'; empty when there is none.
std::string NameExtension(const std::string& name);
// The region name without a trailing ".<digits>" number.
std::string RegionNameStripNumber(const std::string& name);
// Renames `old_name` in the folder to new name + extension, never over an existing file. 0, -1
// for an empty new name, -48 when the new name is taken, or the file layer's error.
int32_t FileRenameWithExtension(const std::string& old_name, const std::string& new_name,
                                const std::string& extension, const std::string& folder,
                                app::FileSpec* old_spec, app::FileSpec* new_spec, uint8_t* entry);
// Regions named after the old name (before their number) take the new name.
void RegionsRename(uint8_t* entry, const std::string& old_name, const std::string& new_name);
// Completes the rename the buffers describe: 1 renamed (the buffers swapped so that it can be
// undone the same way), 0 nothing to do, or the error after its report.
int32_t AudioFileRenameFinish();
// Fills the buffers from the entry's display name and finishes the rename.
int32_t AudioFileRename(int32_t id, const std::string& new_name);

} // namespace mizar::audio::files
