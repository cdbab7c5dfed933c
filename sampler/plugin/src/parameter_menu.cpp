/*
 * Builds the pop-up menu for a parameter's values and carries out the item chosen from it. Each
 * item of an ordinary parameter carries its value, which SamplerMenuCommand writes straight back.
 * The instrument parameter gets no menu here, and its items are told apart by tag instead.
 */
#include "sampler/plugin/parameter_menu.h"

#include "sampler/instrument.h"
#include "sampler/instrument_find.h"
#include "sampler/instrument_folder.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/plugin/sampler_tables.h"
#include "sampler/rex_support.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

namespace {

constexpr int16_t kTitleLength = 64;

// The buffer has one byte more than the length passed on and starts zeroed, leaving room for the
// terminator.
std::string value_text(SamplerPlugin* sampler, int16_t index, int32_t value) {
    char text[kTitleLength + 1] = {};
    sampler->ParameterText(index, value, kTitleLength, text);
    return text;
}

// Whether Options command `command` can run on the loaded instrument.
bool option_runs(const SamplerInstrument* in, int32_t command) {
    switch (command) {
    case 3:
    case 5:
        return in && in->heads[kKindParams];
    case 4:
    case 7:
    case 8:
    case 10:
        return in != nullptr;
    case 14:
        // Command 14 needs an instrument, an installed extraction hook and a nonzero answer from
        // that hook for this instrument.
        return in && RexSupport().extract_sequences &&
               RexSupport().extract_sequences(const_cast<SamplerInstrument*>(in), true);
    default:
        return true;
    }
}

} // namespace

std::string SamplerMenuTitle(SamplerPlugin* sampler) {
    const std::string text = value_text(sampler, kParInstrument, sampler->GetParameter(kParInstrument));
    // The built-in default instrument has no name here: it reads as none too.
    return !text.empty() && text[0] != '-' ? text : std::string("No Instrument");
}

std::unique_ptr<app::FileListNode> SamplerParameterMenu(SamplerPlugin* sampler, int16_t index) {
    if (!sampler || index == kParInstrument) return nullptr;
    auto root = app::FileListFolderInit(value_text(sampler, index, sampler->GetParameter(index)));
    const int32_t range = sampler->ParameterSteps(index);
    const int32_t current = sampler->GetParameter(index);
    // The range is the highest value, not a count, so the loop includes it: a range of 3 gives
    // four items.
    for (int32_t v = 0; v <= range; ++v) {
        std::string title = value_text(sampler, index, v);
        if (title == "---") title = " ---";
        auto node = app::FileListNodeInit(title);
        node->value = v;
        if (v == current) node->flags |= app::kFileListChecked;
        if (index == kParOptions && !option_runs(sampler->instrument(), v))
            node->flags |= app::kFileListDisabled;
        // Value and flags must be set before this, since the node is moved into the list. The huge
        // position asks for the end, keeping items in value order.
        app::FileListInsert(root.get(), std::move(node), 0x7fffffff);
    }
    return root;
}

void SamplerMenuCommand(SamplerPlugin* sampler, int16_t index, app::FileListNode* chosen) {
    if (!sampler || !chosen) return;
    if (index != kParInstrument) {
        sampler->SetParameter(index, chosen->value);
        return;
    }
    SamplerState& st = Sampler();
    switch (chosen->tag) {
    case kTagInstrument: {
        const int32_t at = SamplerMenuNodeIndex(chosen);
        // The lookup gets the address of a local copy, so it cannot redirect the caller's pointer.
        app::FileListNode* node = chosen;
        if (at < 0 || !SamplerInstrumentFromMenuNode(&node, true)) return;
        // Parameter value 0 is kept for the default case below, so the node at index 0 selects
        // value 1. A negative index or a failed lookup has already returned, leaving the current
        // selection alone.
        sampler->SetParameter(kParInstrument, at + 1);
        return;
    }
    case kTagClearFind:
        st.find_active = !st.find_active;
        return;
    case kTagFind:
        // The dialog hook may be unset, in which case the find is still switched on.
        if (st.find_dialog) st.find_dialog();
        st.find_active = true;
        return;
    case kTagRefresh:
        SamplerMenuBuild(false);
        return;
    case kTagNextInstrument:
    case kTagPreviousInstrument:
        sampler->StepInstrumentRequest(chosen->tag == kTagPreviousInstrument);
        return;
    default:
        // Any other tag falls back to value 0, the one no listed instrument uses.
        sampler->SetParameter(kParInstrument, 0);
        return;
    }
}

} // namespace mizar::sampler
