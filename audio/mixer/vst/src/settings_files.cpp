/*
 * Turns a plug-in slot's state into a settings block, stores and reads such blocks as files, and
 * drives the menus and the clipboard that use them. A block is a 24-byte header with parameter
 * values behind it, or a chunk supplied by the plug-in with or without that header; SettingsBuild
 * makes one and SettingsApply takes one back. Loading runs from a menu through SettingsLoadFile
 * and SettingsFileRead to SettingsApply, saving from SaveTo through SettingsBuild to
 * SettingsFileWrite. Hooks, dialog folder, root override and clipboard are function-local statics
 * shared by all slots.
 */
#include "audio/mixer/vst/settings_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/platform/error_reports.h"
#include "app/platform/gdi.h"
#include "audio/engine/file_names.h"
#include "platform/core/atomic_file.h"
#include "platform/core/byteorder.h"
#include "platform/core/paths.h"
#include "platform/gui/file_dialog.h"
#include "platform/gui/menu.h"

namespace mizar::audio::hosting {
namespace {

// A slot with this maker gets a header before its chunk even when PluginSlotHasProgramChunk says
// no. SettingsBuild and ApplyChunkForms must agree on that, or a saved header would come back as
// chunk data.
constexpr uint32_t kMakerDirectX = 2;
constexpr uint32_t kMakerHelper = 0x4e4f564b; // 'NOVK'
constexpr uint32_t kIdSampler = 0x53414d31;   // 'SAM1'
constexpr size_t kForeignOffset = 22;
constexpr int32_t kForeignCount = 100;

uint32_t Swap32(uint32_t v) {
    return __builtin_bswap32(v);
}

// The fields sit at bytes 0, 4, 8, 12, 16 and 20. Version is 16 bits wide and bytes 6 and 7 are
// not read, so the header ends at byte 24.
struct Header {
    uint32_t size = 0;
    uint16_t version = 0;
    uint32_t count = 0, maker = 0, tag = 0, id = 0;
};
// Reads 24 bytes without a check of its own, so the callers compare the length with
// kSettingsHeader first. With swapped set, the fields are read big-endian.
Header ReadHeader(const uint8_t* b, bool swapped) {
    Header h;
    if (swapped) {
        h.size = platform::be32(b);
        h.version = platform::be16(b + 4);
        h.count = platform::be32(b + 8);
        h.maker = platform::be32(b + 12);
        h.tag = platform::be32(b + 16);
        h.id = platform::be32(b + 20);
    } else {
        h.size = platform::le32(b);
        h.version = platform::le16(b + 4);
        h.count = platform::le32(b + 8);
        h.maker = platform::le32(b + 12);
        h.tag = platform::le32(b + 16);
        h.id = platform::le32(b + 20);
    }
    return h;
}

// Accepts a tag stored in either byte order: a big-endian tag read as a little-endian word equals
// the swapped constant.
bool IsTag(uint32_t word, uint32_t tag) {
    return word == tag || word == Swap32(tag);
}

SettingsHooks& Hooks() {
    static SettingsHooks h;
    return h;
}
std::string& Folder() {
    static std::string f;
    return f;
}
SettingsBlock& Clipboard() {
    static SettingsBlock c;
    return c;
}

void Report(int32_t code) {
    if (Hooks().report != nullptr)
        Hooks().report(code);
    else
        app::ReportFileError(code);
}

const char* kFilter = "Mizar Obsidian Plug-in Settings (*.PST *.FXP *.FXB *.pst *.fxp *.fxb)";

// An empty result means that nothing was chosen; the callers then stop without an error.
std::string AskOpen(const std::string& folder) {
    if (Hooks().askOpen != nullptr) return Hooks().askOpen(folder);
    gui::FileDialogSpec spec;
    spec.folder = folder;
    spec.filter = kFilter;
    return gui::ShowFileDialog(spec);
}

std::string AskSave(const std::string& folder, const std::string& name) {
    if (Hooks().askSave != nullptr) return Hooks().askSave(folder, name);
    gui::FileDialogSpec spec;
    spec.save = true;
    spec.title = "Save Setting as:";
    spec.folder = folder;
    spec.suggested = name + ".pst";
    spec.filter = kFilter;
    return gui::ShowFileDialog(spec);
}

// Steps 2 to 4 hand data to the plug-in; each checks the sizes it relies on first.
int32_t ApplyChunkForms(const uint8_t* b, size_t size, PluginSlotState& slot, bool& handled) {
    // The caller guarantees a full header, so the words at 0, 4 and 16 can be read. On a refusal
    // handled stays true as well: a -1 from here must not make SettingsApply try the same bytes as
    // a parameter list.
    handled = true;
    if (IsTag(platform::le32(b), kTagCcnK)) {
        // The image's size word holds its size in native order (the reader puts it there).
        const uint32_t n = platform::le32(b + 4);
        // n may not exceed what was really read. Bytes behind n are ignored.
        if (n < 28 || n > size) return -1;
        slot.settingName.clear();
        if (PluginSlotSetChunk(slot, b, int32_t(n)) != 0) return -1;
        // The chunk changed the plug-in directly, so the slot's copies of the parameters have to
        // be fetched again.
        PluginSlotReadParameters(slot);
        return 0;
    }
    const uint32_t tag = platform::le32(b + 16);
    if (IsTag(tag, kTagSAMP) || IsTag(tag, kTagPPST)) {
        // A second header right behind the first is stepped over. The skip needs 48 bytes in all,
        // so at least 24 remain from h on.
        const size_t at = SettingsSkipOuterHeader(b, size);
        const uint8_t* h = b + at;
        const size_t avail = size - at;
        // The size itself shows the byte order. A big-endian 64 reads as 0x40000000 here, which is
        // more than the block holds, and the second reading gives 64. If neither reading fits, the
        // block is refused.
        uint32_t hsize = platform::le32(h);
        if (hsize < uint32_t(kSettingsHeader) || hsize > avail) hsize = platform::be32(h);
        if (hsize < uint32_t(kSettingsHeader) || hsize > avail) return -1;
        uint32_t hmaker = platform::le32(h + 12);
        // Mirrors SettingsBuild: where that put a header before the chunk, the plug-in gets just
        // the bytes behind it, and a bare header is refused. Otherwise the header belongs to the
        // plug-in's own data and is passed along.
        if (PluginSlotHasProgramChunk(slot) || hmaker == kMakerDirectX || Swap32(hmaker) == kMakerDirectX) {
            if (hsize == uint32_t(kSettingsHeader)) return -1;
            if (PluginSlotSetChunk(slot, h + kSettingsHeader, int32_t(hsize - kSettingsHeader)) != 0) return -1;
        } else if (PluginSlotSetChunk(slot, h, int32_t(hsize)) != 0) {
            return -1;
        }
        PluginSlotReadParameters(slot);
        return 0;
    }
    // This form goes to the plug-in whole, header included, and its size is read in little-endian
    // order only.
    if (IsTag(tag, kTagNvEf)) {
        const uint32_t n = platform::le32(b);
        if (n < uint32_t(kSettingsHeader) || n > size) return -1;
        if (PluginSlotSetChunk(slot, b, int32_t(n)) != 0) return -1;
        PluginSlotReadParameters(slot);
        return 0;
    }
    handled = false;
    return 0;
}

int32_t ApplyParameterList(const uint8_t* b, size_t size, PluginSlotState& slot) {
    // Both byte orders are read, and the slot's maker and id decide between them. If both match,
    // the native reading wins; if neither does, native is kept and the identity check below
    // refuses the block.
    const Header native = ReadHeader(b, false);
    const Header other = ReadHeader(b, true);
    const bool swapped = !(native.maker == slot.maker && native.id == slot.pluginId) &&
                         other.maker == slot.maker && other.id == slot.pluginId;
    const Header h = swapped ? other : native;
    if (h.maker != slot.maker || h.id != slot.pluginId || h.tag != slot.second) return -1;
    // The block's own size may be smaller than what was read, never larger.
    if (h.size < uint32_t(kSettingsHeader) || h.size > size) return -1;
    // Version 0 has one extra word between the header and the values and includes it in the count:
    // 100 means 99 values from byte 28 on. Other versions start at byte 24 and count values alone.
    const size_t start = h.version == 0 ? kSettingsHeader + 4 : kSettingsHeader;
    if (h.size < start) return -1;
    // A count of 0 must not wrap round to a huge number. The next step cuts the rest: a version 1
    // block of 64 bytes holds (64 - 24) / 4 = 10 values, so a count of 12 becomes 10.
    uint32_t n = h.version == 0 ? (h.count > 0 ? h.count - 1 : 0) : h.count;
    // The count is bounded by the values the block holds (a foreign file's made-up count included).
    n = std::min<uint32_t>(n, uint32_t((h.size - start) / 4));
    const size_t params = slot.parameters.size();
    // Parameters beyond the list go to their defaults instead of keeping what the previous setting
    // left. With 10 values and 16 parameters, 10 to 15 are reset; surplus values in the block are
    // ignored by the next loop.
    for (size_t i = n; i < params; ++i) {
        slot.parameters[i].value = slot.parameters[i].defaultValue;
        slot.parameters[i].changed = true;
    }
    // Runs from the last value down to the first. The test decrements i before the body, so index
    // 0 is reached and the unsigned counter is never used after wrapping.
    for (size_t i = std::min<size_t>(n, params); i-- > 0;) {
        const uint8_t* p = b + start + 4 * i;
        const int32_t v = int32_t(swapped ? platform::be32(p) : platform::le32(p));
        // A parameter the slot keeps ignores the value from the block but is still marked as
        // changed.
        if (!PluginSlotKeepsParameter(slot, int32_t(i), true)) slot.parameters[i].value = v;
        slot.parameters[i].changed = true;
    }
    PluginSlotWriteParameters(slot);
    return 0;
}

} // namespace

// Both headers must be present, because the inner id ends at byte 48. The outer one counts only if
// maker and id repeat 24 bytes later and its tag is kTagPPST. The two copies are compared with
// each other, so their byte order does not matter.
size_t SettingsSkipOuterHeader(const uint8_t* b, size_t size) {
    if (b == nullptr || size < 2 * kSettingsHeader) return 0;
    if (platform::le32(b + 12) == platform::le32(b + 36) && platform::le32(b + 20) == platform::le32(b + 44) &&
        IsTag(platform::le32(b + 16), kTagPPST))
        return kSettingsHeader;
    return 0;
}

// Returns an empty block when there is no plug-in or its chunk cannot be fetched; callers take
// that as nothing to save or copy. A plug-in with a chunk is stored as that chunk, others as a
// list of parameter values.
SettingsBlock SettingsBuild(PluginSlotState& slot) {
    SettingsBlock block;
    if (slot.plugin == nullptr) return block;
    // The call without a buffer asks for the size. Zero or less selects the parameter list further
    // down.
    const int32_t c = PluginSlotGetChunk(slot, nullptr);
    if (c > 0) {
        // Without a header the block is the plug-in's bytes from offset 0, and SettingsApply then
        // depends on the tags inside them.
        const bool header = PluginSlotHasProgramChunk(slot) || slot.maker == kMakerDirectX;
        const size_t at = header ? kSettingsHeader : 0;
        block.assign(at + size_t(c), 0);
        if (header) {
            platform::put_le32(block.data(), uint32_t(block.size()));
            platform::put_le16(block.data() + 4, 1);
            platform::put_le32(block.data() + 8, uint32_t(slot.parameters.size()));
            platform::put_le32(block.data() + 12, slot.maker);
            platform::put_le32(block.data() + 16, kTagPPST);
            platform::put_le32(block.data() + 20, slot.pluginId);
        }
        // The plug-in's answer may shrink between the two questions; never more than asked.
        std::vector<uint8_t> chunk(size_t(c), 0);
        // The block keeps the size announced first: if 100 bytes were announced and 80 arrive, a
        // block with a header stays 124 bytes long and its last 20 are zero.
        const int32_t got = PluginSlotGetChunk(slot, chunk.data(), c);
        if (got <= 0 || got > c) return {};
        std::memcpy(block.data() + at, chunk.data(), size_t(got));
        return block;
    }
    const size_t count = slot.parameters.size();
    block.assign(kSettingsHeader + 4 * count, 0);
    platform::put_le32(block.data(), uint32_t(block.size()));
    platform::put_le16(block.data() + 4, 1);
    platform::put_le32(block.data() + 8, uint32_t(count));
    platform::put_le32(block.data() + 12, slot.maker);
    platform::put_le32(block.data() + 16, slot.second);
    platform::put_le32(block.data() + 20, slot.pluginId);
    // The slot's copies may lag behind the plug-in, so they are refreshed before the values are
    // written out.
    PluginSlotReadParameters(slot);
    for (size_t i = 0; i < count; ++i)
        platform::put_le32(block.data() + kSettingsHeader + 4 * i, uint32_t(slot.parameters[i].value));
    return block;
}

// A null block counts as success with nothing done, while one shorter than a header is refused.
// The chunk forms are tried first, the parameter list only if none of their tags matched.
int32_t SettingsApply(const uint8_t* block, size_t size, PluginSlotState& slot) {
    if (block == nullptr) return 0;
    if (size < size_t(kSettingsHeader)) return -1;
    bool handled = false;
    int32_t r = ApplyChunkForms(block, size, slot, handled);
    if (!handled) r = ApplyParameterList(block, size, slot);
    if (r != 0) return r;
    // ApplyChunkForms sets no changed flag itself, so all of them are set here for whichever form
    // was applied.
    for (SlotParameter& p : slot.parameters)
        p.changed = true;
    PluginSlotMarkRedraw(slot);
    return 0;
}

// A type is the last dot with exactly three characters behind it, the first of them no digit.
// "Pad.fxp" gives ".FXP"; "Pad.v2" and "Pad.001" give an empty string.
std::string SettingsFileType(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4 || std::isdigit(uint8_t(name[dot + 1]))) return {};
    std::string t = name.substr(dot);
    for (char& c : t)
        c = char(std::toupper(uint8_t(c)));
    return t;
}

// out is emptied first and filled only on success. A file that cannot be opened is returned
// without a report; later failures are reported here as well as returned, so callers need not
// report them again.
int32_t SettingsFileRead(const std::string& path, bool as_pst, SettingsBlock& out) {
    out.clear();
    // This descriptor only tells a file that cannot be opened from one that fails while being
    // read. The data comes through ReadWholeFile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kSettingsNotOpened;
    std::string data;
    const bool ok = platform::ReadWholeFile(path, data, kSettingsFileMax);
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(fd);
    if (!ok) {
        // A partly read file is never applied.
        Report(err != 0 ? err : kSettingsDamaged);
        return err != 0 ? err : kSettingsDamaged;
    }
    // as_pst takes the file for a complete block whatever its name says.
    const std::string type = as_pst ? ".PST" : SettingsFileType(platform::FileNameOf(path));
    const bool whole = type == ".PST" || type == ".FXP" || type == ".FXB" || type == "PSET";
    if (whole) {
        // Too short for a settings header (an empty file among them): damaged, nothing to apply.
        if (data.size() < size_t(kSettingsHeader)) {
            Report(kSettingsDamaged);
            return kSettingsDamaged;
        }
        out.assign(data.begin(), data.end());
        if (out.size() >= 8 && IsTag(platform::le32(out.data()), kTagCcnK))
            platform::put_le32(out.data() + 4, uint32_t(out.size()));
        return 0;
    }
    // Maker, tag and id are taken from file bytes 10, 14 and 18, so 22 bytes are the least that
    // can be read. They must match the slot once the block is applied.
    if (data.size() < kForeignOffset) {
        Report(kSettingsDamaged);
        return kSettingsDamaged;
    }
    // The file is placed 22 bytes in, behind a version 0 header. A 62-byte file makes an 84-byte
    // block, and ApplyParameterList then cuts the stated count to (84 - 28) / 4 = 14 values.
    out.assign(kForeignOffset + data.size(), 0);
    std::memcpy(out.data() + kForeignOffset, data.data(), data.size());
    const auto* f = reinterpret_cast<const uint8_t*>(data.data());
    platform::put_le32(out.data(), uint32_t(out.size()));
    platform::put_le16(out.data() + 4, 0);
    platform::put_le16(out.data() + 6, 0);
    platform::put_le32(out.data() + 8, uint32_t(kForeignCount));
    platform::put_le32(out.data() + 12, platform::le32(f + 10));
    platform::put_le32(out.data() + 16, platform::le32(f + 14));
    platform::put_le32(out.data() + 20, platform::le32(f + 18));
    return 0;
}

int32_t SettingsFileWrite(const std::string& path, const SettingsBlock& block) {
    // SettingsFileRead could not take back a block shorter than a header, so none is written.
    if (block.size() < size_t(kSettingsHeader) && !block.empty()) return kSettingsDamaged;
    if (!platform::WriteFileAtomically(path, block.data(), block.size())) {
        // A failure must not return 0, even when errno holds 0, since callers take 0 as written.
        const int32_t err = errno != 0 ? errno : -36;
        Report(err);
        return err;
    }
    return 0;
}

// Reads the file as a complete block regardless of its type. The path is stored before the block
// is applied, so it stays with the slot even if the data is refused, and no setting name is set
// from it.
int32_t SettingsFileLoadInto(const std::string& path, PluginSlotState& slot) {
    SettingsBlock block;
    const int32_t r = SettingsFileRead(path, true, block);
    if (r != 0) return r;
    slot.settingsFile = path;
    return SettingsApply(block, slot);
}

void SettingsSetHooks(const SettingsHooks& hooks) {
    Hooks() = hooks;
}

void SettingsSetFolder(const std::string& folder) {
    Folder() = folder;
}

// The reference stays valid, but the contents change with the next Copy or clear.
const SettingsBlock& SettingsClipboard() {
    return Clipboard();
}

void SettingsClipboardClear() {
    Clipboard().clear();
}

namespace {

// Compares the clipboard's header with the slot: maker and id must match, and the tag too unless
// the slot's second is 0. The menu uses the answer to enable Paste, and SettingsMenuCommand asks
// again before it applies anything.
bool PasteAllowed(const PluginSlotState& slot) {
    const SettingsBlock& c = Clipboard();
    if (c.size() < size_t(kSettingsHeader)) return false;
    if (slot.plugin == nullptr) return true;
    const Header h = ReadHeader(c.data(), false);
    return h.maker == slot.maker && h.id == slot.pluginId && (h.tag == slot.second || slot.second == 0);
}

// Drops ".pst" in either case and keeps other types: "Warm.PST" gives "Warm", "Warm.fxp" stays.
// The result is cut to 31 characters.
std::string SettingNameOf(const std::string& path) {
    std::string name = platform::FileNameOf(path);
    if (name.size() > 4) {
        std::string tail = name.substr(name.size() - 4);
        for (char& c : tail)
            c = char(std::tolower(uint8_t(c)));
        if (tail == ".pst") name.resize(name.size() - 4);
    }
    return name.substr(0, 31);
}

// An empty chosen asks the user for a path; otherwise that path is overwritten at once. The block
// is built first, so a slot with nothing to save opens no dialog.
void SaveTo(PluginSlotState& slot, const std::string& chosen) {
    const SettingsBlock block = SettingsBuild(slot);
    if (block.empty()) return;
    std::string path = chosen;
    if (path.empty()) {
        std::string name = PluginSlotGetProgramName(slot, -1);
        if (name.empty()) name = slot.settingName.substr(0, 31);
        // A folder that has been set wins; the folder of the slot's own file is used only while
        // none is.
        const std::string folder = Folder().empty() && !slot.settingsFile.empty()
                                       ? platform::DirectoryOf(slot.settingsFile)
                                       : Folder();
        path = AskSave(folder, name);
        if (path.empty()) return;
        // A name typed over the offered one loses its type: the folder's menu and the Load
        // dialog list settings files by their type, so the file gets one.
        const std::string type = SettingsFileType(platform::FileNameOf(path));
        // "Lead" becomes "Lead.pst" and "Lead.v2" becomes "Lead.v2.pst", because ".v2" does not
        // count as a type. "Lead.fxp" is left alone.
        if (type != ".PST" && type != ".FXP" && type != ".FXB") path += ".pst";
    }
    // The slot takes over the new path and name only after a successful write, so a failure leaves
    // the old ones in place.
    if (SettingsFileWrite(path, block) != 0) return;
    slot.settingsFile = path;
    slot.settingName = SettingNameOf(path);
    PluginSlotMarkRedraw(slot);
}

} // namespace

// An item without text is a separator. The commands are raw values; the menus add one to them,
// because 0 stands for no choice.
std::vector<SettingsMenuItem> SettingsMenuItems(const PluginSlotState& slot) {
    return {
        {" Next Setting", kSettingsNext, true},
        {" Previous Setting", kSettingsPrevious, true},
        {nullptr, -1, false},
        {" Copy Setting", kSettingsCopy, true},
        {" Paste Setting", kSettingsPaste, PasteAllowed(slot)},
        {nullptr, -1, false},
        {" Load Setting", kSettingsLoad, true},
        {" Save Setting as ...", kSettingsSaveAs, true},
        {" Save Setting", kSettingsSave, !slot.settingName.empty()},
    };
}

// Does nothing without a plug-in or while the slot is busy, even for items shown as enabled.
void SettingsMenuCommand(PluginSlotState& slot, int32_t command) {
    if (slot.plugin == nullptr || slot.busy != 0) return;
    switch (command) {
    case kSettingsCopy: {
        SettingsBlock b = SettingsBuild(slot);
        // A failed build leaves the earlier clipboard contents in place.
        if (!b.empty()) Clipboard() = std::move(b);
        break;
    }
    case kSettingsPaste:
        if (!PasteAllowed(slot)) break;
        SettingsApply(Clipboard(), slot);
        // The pasted state belongs to no file. The empty name also disables Save Setting, which
        // would otherwise overwrite the file loaded before.
        slot.settingName.clear();
        break;
    case kSettingsLoad: {
        const std::string path = AskOpen(Folder());
        if (!path.empty()) SettingsLoadFile(slot, path);
        break;
    }
    case kSettingsSaveAs:
        SaveTo(slot, {});
        break;
    case kSettingsSave:
        if (!slot.settingName.empty() && !slot.settingsFile.empty()) SaveTo(slot, slot.settingsFile);
        break;
    default: // next and previous belong to the folder's settings list
        break;
    }
}

// Here the type in the file name decides how the file is read. The path is stored before the block
// is applied, the name only after that succeeded.
int32_t SettingsLoadFile(PluginSlotState& slot, const std::string& path) {
    if (slot.plugin == nullptr || slot.busy != 0) return kSettingsNotOpened;
    SettingsBlock b;
    if (const int32_t r = SettingsFileRead(path, false, b); r != 0) return r;
    slot.settingsFile = path;
    const int32_t r = SettingsApply(b, slot);
    // For kTagCcnK data ApplyChunkForms has cleared the name and none is set here, so Save Setting
    // stays disabled and Save Setting as is the way to store it.
    if (r == 0 && !IsTag(platform::le32(b.data()), kTagCcnK)) slot.settingName = SettingNameOf(path);
    return r;
}

namespace {

constexpr const char* kSettingsRoot = "Plug-In Settings";
constexpr int kFolderDepthMax = 8; // a link that loops back ends the walk here

std::string Lower(std::string t) {
    for (char& c : t)
        c = char(std::tolower(uint8_t(c)));
    return t;
}

bool IsSettingsFile(const std::string& name) {
    const std::string type = Lower(SettingsFileType(name));
    return type == ".pst" || type == ".fxb" || type == ".fxp";
}

// Lists a folder's files first, then each sub-folder followed at once by its own contents one
// level deeper. AppendEntries builds its submenus from exactly this order. Names sort without
// regard to case, and those starting with a dot are left out.
void ListFolder(const std::string& folder, int depth, std::vector<SettingsFileEntry>& out) {
    namespace fs = std::filesystem;
    std::vector<SettingsFileEntry> files, folders;
    std::error_code ec;
    // A folder that cannot be read adds no entries. increment resets ec, so a failed type check
    // skips one entry and does not end the loop.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        if (it->is_directory(ec))
            folders.push_back({name, it->path().string(), depth, true});
        else if (IsSettingsFile(name) && it->is_regular_file(ec))
            files.push_back({name, it->path().string(), depth, false});
    }
    auto by_name = [](const SettingsFileEntry& a, const SettingsFileEntry& b) { return Lower(a.name) < Lower(b.name); };
    std::sort(files.begin(), files.end(), by_name);
    std::sort(folders.begin(), folders.end(), by_name);
    out.insert(out.end(), files.begin(), files.end());
    for (const SettingsFileEntry& f : folders) {
        out.push_back(f);
        // Depths 0 to 7 are listed; a folder found at depth 7 still gets an entry but is not
        // entered.
        if (depth + 1 < kFolderDepthMax) ListFolder(f.path, depth + 1, out);
    }
}

bool IsCurrent(const SettingsFileEntry& e, const PluginSlotState& slot) {
    return !e.folder && e.path == slot.settingsFile;
}

// Appends the entries of one depth from `at` to the menu, sub-folders as submenus; answers the
// index behind them.
size_t AppendEntries(gui::HMENU menu, const std::vector<SettingsFileEntry>& list, size_t at, int depth,
                     const PluginSlotState& slot) {
    // A smaller depth ends this level. For the depths 0 file, 0 folder, 1 file, 1 file, 0 file,
    // the folder at index 1 recurses from 2, takes 2 and 3, and returns 4, where this loop goes
    // on.
    while (at < list.size() && list[at].depth >= depth) {
        const SettingsFileEntry& e = list[at];
        if (e.folder) {
            gui::HMENU sub = gui::CreatePopupMenu();
            at = AppendEntries(sub, list, at + 1, depth + 1, slot);
            gui::AppendMenu(menu, gui::MF_POPUP, reinterpret_cast<uintptr_t>(sub), e.name);
            continue;
        }
        const uint32_t flags = gui::MF_STRING | (IsCurrent(e, slot) ? gui::MF_CHECKED : 0);
        // The id carries the entry's index in the whole list, folders counted, so that
        // PluginSettingsMenu can get from the chosen id back to the path.
        gui::AppendMenu(menu, flags, kSettingsFileCommand + at, e.name);
        ++at;
    }
    return at;
}

} // namespace

std::string& SettingsRootOverride() {
    static std::string root;
    return root;
}

void SettingsSetRoot(const std::string& folder) {
    SettingsRootOverride() = folder;
}

// Also creates the folder. The result is empty when the cleaned name is empty or the folder cannot
// be made; PluginSettingsMenu then gives up and SettingsMenuOpen shows its plain menu.
std::string PluginSettingsFolder(const std::string& plugin_name) {
    std::string name = plugin_name.substr(0, 31);
    FileNameSanitize(name, 0);
    if (name.empty()) return {};
    const std::string root =
        SettingsRootOverride().empty() ? platform::WritableProgramDirectory() : SettingsRootOverride();
    const std::string folder = platform::JoinPath(platform::JoinPath(root, kSettingsRoot), name);
    return platform::MakeDirectories(folder) ? folder : std::string();
}

std::vector<SettingsFileEntry> SettingsFolderList(const std::string& folder) {
    std::vector<SettingsFileEntry> list;
    if (!folder.empty()) ListFolder(folder, 0, list);
    return list;
}

// Steps through the files in list order, across sub-folders, and wraps round at both ends. If the
// slot's file is not in the list, next gives the first file and previous the last.
std::string SettingsNeighbour(const std::vector<SettingsFileEntry>& list, const PluginSlotState& slot,
                              bool previous) {
    std::vector<const SettingsFileEntry*> files;
    for (const SettingsFileEntry& e : list)
        if (!e.folder) files.push_back(&e);
    if (files.empty()) return {};
    const auto current = std::find_if(files.begin(), files.end(), [&](const SettingsFileEntry* e) { return IsCurrent(*e, slot); });
    if (current == files.end()) return previous ? files.back()->path : files.front()->path;
    const size_t i = size_t(current - files.begin()), n = files.size();
    // Adding n first keeps the unsigned index from going below zero: the file before index 0 of 3
    // is (0 + 3 - 1) % 3 = 2.
    return files[previous ? (i + n - 1) % n : (i + 1) % n]->path;
}

// A nonzero step loads the neighbouring file without showing a menu, a negative one meaning
// previous. The result false tells the caller that no menu was possible; a cancelled menu or a
// folder without files still returns true.
bool PluginSettingsMenu(PluginSlotState& slot, const std::string& plugin_name, int32_t x, int32_t y, void* owner,
                        int step) {
    const std::string folder = PluginSettingsFolder(plugin_name);
    if (folder.empty()) return false;
    // The Open and Save dialogs start where the menu's files are.
    Folder() = folder;
    // The menu ids are indexes into this list, so the same list must serve until the choice has
    // been handled.
    const std::vector<SettingsFileEntry> list = SettingsFolderList(folder);
    if (step != 0) {
        const std::string path = SettingsNeighbour(list, slot, step < 0);
        if (!path.empty()) SettingsLoadFile(slot, path);
        return true;
    }
    gui::HMENU menu = gui::CreatePopupMenu();
    if (menu == nullptr) return false;
    for (const SettingsMenuItem& item : SettingsMenuItems(slot)) {
        if (item.text == nullptr)
            gui::AppendMenu(menu, gui::MF_SEPARATOR, 0, "");
        else
            gui::AppendMenu(menu, item.enabled ? gui::MF_STRING : gui::MF_GRAYED, uintptr_t(item.command + 1),
                            item.text);
    }
    if (!list.empty()) gui::AppendMenu(menu, gui::MF_SEPARATOR, 0, "");
    AppendEntries(menu, list, 0, 0, slot);
    const uint32_t chosen = gui::TrackPopupMenuReturnCommand(menu, x, y, static_cast<gui::HWND>(owner));
    gui::DestroyMenu(menu);
    // File ids are sorted out first, then Next and Previous, which need the list; the rest goes to
    // SettingsMenuCommand with the added one taken off. The lower bound is tested before the
    // subtraction, which would wrap for smaller ids.
    if (chosen >= kSettingsFileCommand && chosen - kSettingsFileCommand < list.size()) {
        SettingsLoadFile(slot, list[chosen - kSettingsFileCommand].path);
    } else if (chosen == uint32_t(kSettingsNext + 1) || chosen == uint32_t(kSettingsPrevious + 1)) {
        const std::string path = SettingsNeighbour(list, slot, chosen == uint32_t(kSettingsPrevious + 1));
        if (!path.empty()) SettingsLoadFile(slot, path);
    } else if (chosen != 0) {
        SettingsMenuCommand(slot, int32_t(chosen) - 1);
    }
    return true;
}

namespace {

// The small menu arrow: a downward triangle five pixels wide.
constexpr uint8_t kMenuArrow[3] = {0xF8, 0x70, 0x20};
// Framed, and filled with the background so that a redraw moves the arrow.
constexpr uint16_t kButtonStyle = 0x2000 | 1;

} // namespace

void SettingsButtonDraw(int32_t x, int32_t y, bool pressed) {
    app::DrawStyledBox(x, y, kSettingsButtonWidth, kSettingsButtonHeight, kButtonStyle);
    // Centres the 5 by 3 arrow inside a one-pixel frame: a button 13 wide would give x + 1 + (13 -
    // 2 - 5) / 2 = x + 4. Pressing moves the arrow down by 2 pixels.
    const int32_t ax = x + 1 + (kSettingsButtonWidth - 2 - 5) / 2;
    const int32_t ay = y + 1 + (kSettingsButtonHeight - 2 - 3) / 2 + (pressed ? 2 : 0);
    app::PushTextColor();
    app::SetTextColorIndexed(0x100);
    // Bit 7 is the leftmost pixel. 0x70 has bits 6 to 4 set, so the middle row fills columns 1 to
    // 3.
    for (int row = 0; row < 3; ++row)
        for (int bit = 0; bit < 5; ++bit)
            if (kMenuArrow[row] & (0x80 >> bit)) app::FillBox(ax + bit, ay + row, 1, 1);
    app::PopTextColor();
}

// Without a plug-in, a name or a usable folder, the commands appear alone, and Next and Previous
// do nothing because SettingsMenuCommand leaves them out.
void SettingsMenuOpen(PluginSlotState& slot, int32_t x, int32_t y, void* owner, const std::string& plugin_name) {
    // A plug-in offers the files of its own folder with the commands.
    if (slot.plugin != nullptr && !plugin_name.empty() && PluginSettingsMenu(slot, plugin_name, x, y, owner)) return;
    gui::HMENU menu = gui::CreatePopupMenu();
    if (menu == nullptr) return;
    for (const SettingsMenuItem& item : SettingsMenuItems(slot)) {
        if (item.text == nullptr)
            gui::AppendMenu(menu, gui::MF_SEPARATOR, 0, "");
        else
            gui::AppendMenu(menu, item.enabled ? gui::MF_STRING : gui::MF_GRAYED, uintptr_t(item.command + 1),
                            item.text);
    }
    const uint32_t chosen = gui::TrackPopupMenuReturnCommand(menu, x, y, static_cast<gui::HWND>(owner));
    gui::DestroyMenu(menu);
    if (chosen != 0) SettingsMenuCommand(slot, int32_t(chosen) - 1);
}

// A plug-in "Obsidian" with the file "Warm.pst" gives " : Obsidian : Warm". The plug-in's name is
// cut to 11 characters, the file's is not.
std::string PluginWindowTitle(const PluginSlotState* slot, const std::string& plugin_name, bool plugin_window) {
    if (!plugin_window || slot == nullptr) return " : Plug-In";
    std::string title = " : " + plugin_name.substr(0, 11);
    // This one pair of maker and id shows no file name.
    if (!(slot->maker == kMakerHelper && slot->pluginId == kIdSampler) && !slot->settingsFile.empty()) {
        std::string name = platform::FileNameOf(slot->settingsFile);
        // A file called just ".pst" ends up empty here and adds nothing to the title, whereas
        // SettingNameOf keeps such a name.
        if (name.size() >= 4) {
            std::string tail = name.substr(name.size() - 4);
            for (char& c : tail)
                c = char(std::tolower(uint8_t(c)));
            if (tail == ".pst") name.resize(name.size() - 4);
        }
        if (!name.empty()) title += " : " + name;
    }
    return title;
}

} // namespace mizar::audio::hosting
