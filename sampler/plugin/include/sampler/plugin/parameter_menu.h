#pragma once
// The popup menus of the sampler's list parameters: the instrument menu for parameter 1 (with
// the instrument find), a list of every value for the others, and how a chosen item becomes the
// parameter's value. GUI thread.
#include <cstdint>
#include <memory>
#include <string>

#include "app/platform/file_list.h"

namespace mizar::sampler {

class SamplerPlugin;

// The menu's title for parameter 1: its value text, "No Instrument" for an empty text or one
// that begins with "-".
std::string SamplerMenuTitle(SamplerPlugin* sampler);
// The list of parameter `index` (not 1): one item per value 0..range titled with its value
// text ("---" shown as " ---"), carrying the value, the current one checked. For the Options
// the commands that cannot run are disabled: 3 and 5 without an instrument with settings; 4,
// 7, 8 and 10 without an instrument; 14 without an instrument made from a loop.
std::unique_ptr<app::FileListNode> SamplerParameterMenu(SamplerPlugin* sampler, int16_t index);
// Applies the chosen node of parameter `index`'s menu. Parameter 1: an instrument file is
// loaded and chosen (one that cannot be loaded changes nothing), the find item switches the
// find, "Find ..." asks for a text and switches the find on, "Refresh menu" rebuilds the menu,
// next and previous step the instrument, anything else chooses no instrument. Others: the
// item's value.
void SamplerMenuCommand(SamplerPlugin* sampler, int16_t index, app::FileListNode* chosen);

} // namespace mizar::sampler
