// The audio file type table and the rules that tie file names to types and stereo sides.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "audio/files/pool_entry.h"

namespace mizar::audio::files {
namespace {

// The first hit from the top wins, so kTypeWave answers with .wav although .dav has the same type
// further down. A matched ending is coded as twice the row plus one for the right side: .air in
// row 1 is 3. The searches stop before row kAudioFileTypeRows, which is handed out for types not
// in the table.
constexpr AudioFileType kTypes[kAudioFileTypeRows + 1] = {
    {kTypeWave, 4, ".wav", ".wal", ".war", "Wave File"},  {kTypeAiff, 4, ".aif", ".ail", ".air", "AIFF File"},
    {kTypeRaw, 4, ".aud", ".aul", ".aur", "Raw Format"},  {kTypeRaw, 3, "", "(L)", "(R)", "Display"},
    {kTypeRaw, 2, "", ".L", ".R", "Raw Format"},          {kTypeWave, 4, ".dav", ".dal", ".dar", "Duplicate"},
    {kTypeAiff, 4, ".dif", ".dil", ".dir", "Duplicate"},  {kTypeRaw, 4, ".dud", ".dul", ".dur", "Duplicate"},
    {kTypeRex, 4, ".rex", "", "", "ReCycle Export File"}, {kTypeRex2, 4, ".rx2", "", "", "ReCycle 2 File"},
    {kTypeRcso, 4, ".rcy", "", "", "ReCycle File"},       {0, 2, ".*", ".*", ".*", "Original Type"},
};

char flip(char c) {
    if (std::isupper(uint8_t(c))) return char(std::tolower(uint8_t(c)));
    if (std::islower(uint8_t(c))) return char(std::toupper(uint8_t(c)));
    return c;
}

// Letter case is ignored by also accepting the swapped case of each character. An empty ending
// never matches; otherwise the empty columns of rows such as .rex would fit every name.
bool ends_with(const std::string& name, const char* ext) {
    size_t n = std::strlen(ext);
    if (n == 0 || name.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = name[name.size() - n + i], b = ext[i];
        if (a != b && a != flip(b)) return false;
    }
    return true;
}

} // namespace

const AudioFileType* AudioFileTypeTable() {
    return kTypes;
}

const AudioFileType* AudioFileTypeRecord(uint32_t type) {
    for (int r = 0; r < kAudioFileTypeRows; ++r)
        if (kTypes[r].type == type) return &kTypes[r];
    return &kTypes[kAudioFileTypeRows];
}

void AudioFileTypeExtensionCopy(std::string& dest, uint32_t type) {
    const AudioFileType* t = AudioFileTypeRecord(type);
    if (t->type != 0) dest += t->mono;
}

int32_t AudioFileTypeMatchExtension(std::string& name, int flags) {
    if (name.size() < 3) return -1;
    for (int r = 0; r < kAudioFileTypeRows; ++r) {
        for (int side = 0; side < 2; ++side) {
            const char* ext = side ? kTypes[r].right : kTypes[r].left;
            if (!ends_with(name, ext)) continue;
            size_t rest = name.size() - std::strlen(ext);
            if (flags & 1) name.resize(rest);
            return (flags & 2) ? int32_t(rest) : 2 * r + side;
        }
    }
    if (flags & 4)
        for (int r = 0; r < kAudioFileTypeRows; ++r)
            if (ends_with(name, kTypes[r].mono)) {
                name.resize(name.size() - std::strlen(kTypes[r].mono));
                return -2;
            }
    return -1;
}

// With an entry, index is ignored and worked out again from the entry's name. A name without a
// side ending takes the AIFF row: 3 (.air) for side 1, otherwise 2 (.ail).
std::string AudioFileTypeExtension(int32_t index, const uint8_t* entry) {
    if (entry) {
        std::string name = AudioEntryName(entry);
        index = AudioFileTypeMatchExtension(name, 0);
        if (index < 0) index = entry[afe::kSide] == 1 ? 3 : 2;
    }
    if (index < 0 || index / 2 > kAudioFileTypeRows) return {};
    const AudioFileType& t = kTypes[index / 2];
    return (index & 1) ? t.right : t.left;
}

// The old ending comes off first, so the length cut falls on the base name and the new ending is
// added whole. Base and number share 27 characters: a positive number leaves its last digit (12
// gives 2), a negative one up to two digits (-123 gives 23). A side found in the old name carries
// over, so Kick.L made as kTypeAiff becomes Kick.ail.
int AudioFileMakeName(std::string& name, uint32_t type, int32_t number) {
    std::string suffix;
    size_t room = 27;
    if (number > 0) {
        suffix = std::to_string(number % 10);
        room = 26;
    } else if (number < 0) {
        suffix = std::to_string(std::abs(number == INT_MIN ? 99 : number) % 100);
        room = 25;
    }
    int32_t side = AudioFileTypeMatchExtension(name, 5);
    for (char& c : name)
        if (std::strchr("\"*/:<>?\\|", c) && c != 0) c = '_';
    if (name.size() > room) name.resize(room);
    name += suffix;
    if (type != 0) {
        const AudioFileType* t = AudioFileTypeRecord(type);
        if (side < 0)
            name += t->mono;
        else
            name += (side & 1) ? t->right : t->left;
    }
    return side >= 0 ? 1 : 0;
}

// The last character is overwritten, so the length stays the same: Kick1 gives KickL and KickR,
// drums gives druml and drumr.
void SplitStereoNamesMark(app::FileSpec& left, app::FileSpec& right) {
    auto mark = [](std::string& name, char side) {
        if (name.empty()) return;
        char& c = name.back();
        c = std::islower(uint8_t(c)) ? char(std::tolower(uint8_t(side))) : side;
    };
    mark(left.name, 'L');
    mark(right.name, 'R');
}

// Take with number 3 gives Take.03. max_length counts one place more than the characters kept, and
// 0 means no limit.
void NumberedNameAppend(std::string& name, size_t max_length, int32_t number) {
    std::string n = std::to_string(number);
    if (number >= 0 && number < 10) n = "0" + n;
    name += "." + n;
    if (max_length > 0 && name.size() > max_length - 1) name.resize(max_length - 1);
}

// On success the name moves into the folder: /a/ with name b ends as /a/b/ with an empty name. A
// folder already there counts as success, a plain file gives -1, and only the last level is
// created.
int32_t FolderSpecMakeSubfolder(app::FileSpec& spec) {
    // A link named like the folder with ".lnk" stands for its target folder.
    std::string link = spec.folder + spec.name + ".lnk";
    struct stat st;
    // lstat sees the link itself and stat its target, so a dangling link falls through to the
    // plain folder below.
    if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(link.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        char* real = realpath(link.c_str(), nullptr);
        if (real) {
            spec.folder = std::string(real) + "/";
            spec.name.clear();
            std::free(real);
            return 0;
        }
    }
    std::string path = spec.folder + spec.name;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return -1;
    } else if (mkdir(path.c_str(), 0777) != 0) {
        return app::FileErrorFromErrno(errno);
    }
    spec.folder = path + "/";
    spec.name.clear();
    return 0;
}

} // namespace mizar::audio::files
