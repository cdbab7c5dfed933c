#pragma once
// The instrument find: a text that filters the instrument menu to the instruments whose names
// hold it, and the menu's find item that shows, switches and clears it. GUI thread.
#include <string>

#include "app/platform/file_list.h"

namespace mizar::sampler {

constexpr size_t kFindTextLength = 31;
constexpr uint32_t kTagNextInstrument = 0x4E58494E;     // 'NXIN'
constexpr uint32_t kTagPreviousInstrument = 0x5056494E; // 'PVIN'

// Keeps every node that is not an instrument file; an instrument file when `text` occurs in its
// title without regard to case (an empty title is not kept).
bool SamplerFindMatch(const app::FileListNode* node, const std::string& text);
// The find text, cut to its 31 characters.
void SamplerFindSetText(const std::string& text);
// Retitles the menu's find item ("Enable Find:" while off with a text, else "Clear Find:", then
// the quoted text cut so that the title keeps 31 characters; the cut stays), enabled only with a
// text and checked while the find is on. Answers the text the menu filters by, empty for none.
std::string SamplerMenuPrepareFind(app::FileListNode* root);

} // namespace mizar::sampler
