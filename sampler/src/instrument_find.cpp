/*
 * Holds the search text that narrows the instrument menu, decides which rows match it and keeps
 * the menu's find item in step. Text and active switch live in the shared sampler state: setting
 * the text does not turn the search on, and preparing the menu returns an empty string unless the
 * search is both active and non-empty.
 */
#include "sampler/instrument_find.h"

#include <cctype>

#include "sampler/instrument_folder.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

namespace {

std::string lower(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

app::FileListNode* find_item(app::FileListNode* folder) {
    if (!folder) return nullptr;
    for (auto& c : folder->children) {
        if (c->tag == kTagClearFind) return c.get();
        if (c->is_folder())
            if (app::FileListNode* n = find_item(c.get())) return n;
    }
    return nullptr;
}

} // namespace

// Rows without the instrument tag pass, so folders and commands stay visible during a search. An
// instrument with no title is dropped even when the text is empty.
bool SamplerFindMatch(const app::FileListNode* node, const std::string& text) {
    if (!node || node->tag != kTagInstrument) return true;
    if (node->title.empty()) return false;
    return lower(node->title).find(lower(text)) != std::string::npos;
}

void SamplerFindSetText(const std::string& text) {
    Sampler().find_text = text.substr(0, kFindTextLength);
}

std::string SamplerMenuPrepareFind(app::FileListNode* root) {
    SamplerState& st = Sampler();
    if (st.find_text.size() > kFindTextLength) st.find_text.resize(kFindTextLength);
    const bool has_text = !st.find_text.empty();
    app::FileListNode* item = find_item(root);
    if (item) {
        std::string title = !st.find_active && has_text ? "Enable Find:" : "Clear Find:";
        if (has_text) {
            title += " \"";
            // Leaves one place for the closing quote. The stored text itself is cut, so the search
            // uses exactly what the title shows.
            const size_t room = kFindTextLength - 1 - title.size();
            if (st.find_text.size() > room) st.find_text.resize(room);
            title += st.find_text + "\"";
        }
        app::ListNodeSetName(item, title);
        item->flags = uint16_t(item->flags & ~(app::kFileListDisabled | app::kFileListChecked));
        if (!has_text) item->flags |= app::kFileListDisabled;
        if (has_text && st.find_active) item->flags |= app::kFileListChecked;
    }
    return st.find_active && has_text ? st.find_text : std::string();
}

} // namespace mizar::sampler
