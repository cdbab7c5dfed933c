/*
 * Keeps a table of channel labels per driver family, reads and writes it as a file, and picks the
 * name a channel shows. Loading builds blank entries from the driver's capacities and lays the
 * file over them; lookups then hand out pointers into that table for reading or editing. Saving
 * writes only when the entries differ from the loaded copy, and drops the table afterwards, so a
 * family must be loaded again before its labels can be used. The tables, folder and driver name
 * hook live in one shared state.
 */
#include "audio/mixer/io_labels.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "app/platform/alert.h"
#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "platform/core/byteorder.h"
#include "platform/core/paths.h"

namespace mizar::audio::config {

using platform::le16;
using platform::le32;

IOLabelState& IOLabels() {
    static IOLabelState s;
    return s;
}

void ResetIOLabels() {
    // The tables go first, as overwriting the state would lose the pointers needed to free them.
    for (int f = 0; f < 13; ++f) IOLabelTableFree(f);
    IOLabels() = IOLabelState{};
}

namespace {
// The kinds that carry labels, in table order.
constexpr int kLabelKinds[6] = {65, 68, 69, 73, 76, 77};

bool Valid(int family) { return family >= 0 && family < 13; }

bool IsDefault(const IOLabelRecord& e) {
    return e[lbl::kFlags] == kLabelDefault && e[lbl::kLong] == 0 && e[lbl::kShort] == 0;
}
} // namespace

// Returns a table the caller owns; IOLabelsLoad is what places it in the shared state. Null means
// a bad family or a driver slot that isn't present.
IOLabelTable* IOLabelTableCreate(int family) {
    if (!Valid(family)) return nullptr;
    AudioConfigSlotInfo info;
    if (!AudioConfigSlotOf(family, &info) || !info.present) return nullptr;
    auto* t = new IOLabelTable;
    for (int type : kLabelKinds) {
        int k = type - 64;
        int n = info.capacities[k] > 0 ? info.capacities[k] : 0;
        if (n > 256) n = 256; // the entry's index is one byte
        t->count[k] = uint32_t(n);
        // Entries of a kind lie together from first[k]. With capacities of 2 for type 65 and 3 for
        // type 68, type 68 starts at 2, so its index 1 is entry 3.
        t->first[k] = t->total;
        for (int i = 0; i < n; ++i) {
            IOLabelRecord e{};
            e[lbl::kKind] = uint8_t(type);
            e[lbl::kFlags] = kLabelDefault;
            e[lbl::kIndex] = uint8_t(i);
            t->entries.push_back(e);
        }
        t->total += uint32_t(n);
    }
    t->checksum = IOLabelChecksum(*t);
    t->loaded = t->entries;
    return t;
}

void IOLabelTableFree(int family) {
    if (!Valid(family)) return;
    delete IOLabels().tables[family];
    IOLabels().tables[family] = nullptr;
}

// The pointer leads into the live table, so edits through it are what IOLabelsSave detects. It is
// dead once the table is freed, by a save or a reload too.
uint8_t* IOLabelEntry(int family, int type, int index) {
    if (!Valid(family) || type < 64 || type > 79 || index < 0) return nullptr;
    IOLabelTable* t = IOLabels().tables[family];
    if (!t || uint32_t(index) >= t->count[type - 64]) return nullptr;
    return t->entries[t->first[type - 64] + uint32_t(index)].data();
}

void IOLabelTableClear(int family, int type) {
    if (!Valid(family) || !IOLabels().tables[family]) return;
    for (IOLabelRecord& e : IOLabels().tables[family]->entries) {
        // Type 0 clears all entries. Otherwise bit 8 is ignored, so 65 also clears 73, and 68 also
        // clears 76.
        if (type && (e[lbl::kKind] & ~8) != (type & ~8)) continue;
        std::memset(e.data() + 3, 0, kLabelEntrySize - 3);
        e[lbl::kFlags] = kLabelDefault;
    }
}

// A wrapping sum does not depend on entry order: two swapped entries leave it unchanged. That is
// why saving also compares the entries themselves.
uint32_t IOLabelChecksum(const IOLabelTable& table) {
    uint32_t sum = 0;
    for (const IOLabelRecord& e : table.entries)
        for (uint32_t i = 0; i < kLabelEntrySize; i += 4) sum += le32(e.data() + i);
    return sum;
}

std::string IOLabelFilePath(int family) {
    std::string folder = IOLabels().folder.empty() ? platform::WritableProgramDirectory() : IOLabels().folder;
    const char* name = AudioDriverFamilyName(family);
    return platform::JoinPath(folder, std::string("IOLabels ") + (name ? name : ""));
}

// Returns how many records found no place, and 0 also when the head doesn't fit. A trailing
// partial record is ignored, and of two records for one channel the later wins.
uint32_t IOLabelsRead(IOLabelTable& table, int family, const uint8_t* data, size_t size) {
    if (size < kLabelFileHead || data[0] != 1 || data[1] != family) return 0;
    uint32_t unplaced = 0;
    for (size_t at = kLabelFileHead; at + kLabelEntrySize <= size; at += kLabelEntrySize) {
        IOLabelRecord e;
        std::memcpy(e.data(), data + at, kLabelEntrySize);
        // Forces an end on both texts, whatever the file held.
        e[lbl::kLong + lbl::kLongSize - 1] = 0;
        e[lbl::kShort + lbl::kShortSize - 1] = 0;
        int type = e[lbl::kKind];
        if (type >= 64 && type <= 79 && e[lbl::kIndex] < table.count[type - 64]) {
            table.entries[table.first[type - 64] + e[lbl::kIndex]] = e;
        } else {
            // Kept so that a save writes them back, for instance after the driver offered fewer
            // channels.
            table.unplaced_entries.push_back(e);
            ++unplaced;
        }
    }
    table.unplaced += unplaced;
    return unplaced;
}

// A missing file is no error: the table comes back with blank labels. Null comes only from
// IOLabelTableCreate.
IOLabelTable* IOLabelsLoad(int family) {
    IOLabelTableFree(family);
    IOLabelTable* t = IOLabelTableCreate(family);
    if (!t) return nullptr;
    IOLabels().tables[family] = t;
    if (FILE* f = std::fopen(IOLabelFilePath(family).c_str(), "rb")) {
        std::vector<uint8_t> data;
        uint8_t buffer[4096];
        size_t n;
        // A label file is small; a runaway one is read no further than a full table could need.
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && data.size() < (1u << 20))
            data.insert(data.end(), buffer, buffer + n);
        std::fclose(f);
        IOLabelsRead(*t, family, data.data(), data.size());
    }
    // Taken again after the file is laid over the blanks; otherwise labels just read would count
    // as edits.
    t->checksum = IOLabelChecksum(*t);
    t->loaded = t->entries;
    return t;
}

// Returns 0 or an errno value. The table is freed whether the save succeeds, fails or isn't
// needed.
int IOLabelsSave(int family) {
    if (!Valid(family)) return 0;
    IOLabelTable* t = IOLabels().tables[family];
    if (!t) return 0;
    if (IOLabelChecksum(*t) == t->checksum && t->entries == t->loaded) {
        IOLabelTableFree(family);
        return 0;
    }
    // The whole table, with the entries no current channel took, goes to a temporary file that
    // then replaces the old one: a failed write leaves the old labels in place.
    std::vector<uint8_t> image = {1, uint8_t(family), 0, 0};
    for (const IOLabelRecord& e : t->entries)
        if (!IsDefault(e)) image.insert(image.end(), e.begin(), e.end());
    for (const IOLabelRecord& e : t->unplaced_entries) image.insert(image.end(), e.begin(), e.end());
    // The temporary file sits in the same folder because a rename can't cross file systems.
    std::string path = IOLabelFilePath(family), temporary = path + ".tmp";
    int error = 0;
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        error = errno;
    } else {
        size_t done = 0;
        while (done < image.size()) {
            ssize_t w = ::write(fd, image.data() + done, image.size() - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            // A write may take only part of the data, so the loop goes on from what was accepted.
            done += size_t(w);
        }
        // Closing can report a late write failure, so it counts, but an earlier error is kept.
        if (::close(fd) != 0 && !error) error = errno;
        if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
        if (error) ::unlink(temporary.c_str());
    }
    if (error) app::ShowAlertFormatted(1, kAlertLabelSave, {int32_t(error)});
    IOLabelTableFree(family);
    return error;
}

std::string AudioChannelDisplayName(const uint8_t* header, const uint8_t* channel, bool short_name) {
    if (!header || !channel) return "";
    int family = int16_t(le16(header + hdr::kFamily));
    int type = int16_t(le16(channel + rec::kType)), index = int16_t(le16(channel + rec::kIndex));
    if (const uint8_t* e = IOLabelEntry(family, type, index)) {
        std::string long_label(reinterpret_cast<const char*>(e + lbl::kLong),
                               strnlen(reinterpret_cast<const char*>(e + lbl::kLong), lbl::kLongSize - 1));
        std::string short_label(reinterpret_cast<const char*>(e + lbl::kShort),
                                strnlen(reinterpret_cast<const char*>(e + lbl::kShort), lbl::kShortSize - 1));
        // A user label goes first, in the wanted length if there is one, else in the other. If
        // both are empty the channel's own name follows, without asking the driver.
        if (e[lbl::kFlags] & kLabelShowUser) {
            if (short_name && !short_label.empty()) return short_label;
            if (!long_label.empty()) return long_label;
            if (!short_label.empty()) return short_label;
        } else if (e[lbl::kFlags] & kLabelShowDriver) {
            char name[17] = {};
            int size = short_name ? 9 : 17;
            // A hook may decline by returning false; the engine's own function counts as having
            // answered, and an empty name still falls through.
            bool given = IOLabels().driver_name ? IOLabels().driver_name(family, type, index, name, size)
                                                : (audio::AudioChannelDisplayName(family, type, index, name, size), true);
            if (given && name[0]) return std::string(name, strnlen(name, size_t(size - 1)));
        }
    }
    const char* n = reinterpret_cast<const char*>(channel + chn::kName + 1);
    return std::string(n, strnlen(n, chn::kNameSize - 1));
}

const char* AudioFamilyShortName(int family) {
    static const char* const names[11] = {"DAE ", "PC  ", "CBX ", "VS  ", "SSH ", "KD  ",
                                          "K12 ", "DS  ", "DIO ", "ASIO", "SIO "};
    return family >= 0 && family < 11 ? names[family] : "----";
}

} // namespace mizar::audio::config
