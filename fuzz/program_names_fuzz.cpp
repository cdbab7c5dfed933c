// Name banks take their widths, counts and offsets from the song, pasted names from the
// clipboard and program names from a provider program: any of them, however damaged, must be
// read and written inside the object's record.
#include "midifunctions/program_names.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midifunctions/librarian_link.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mf = mizar::midifunctions;
namespace env = mizar::environment;
namespace song = mizar::song;

namespace {

// Stands in for the system clipboard: the hooks set in Setup read and write it, and each run
// refills it from the input before pasting.
std::string g_clipboard;
// Points into the current input, so it holds only for one run and must be set before a name lookup
// can reach Provider.
const uint8_t* g_answer = nullptr;
size_t g_answer_size = 0;

// Answers within the call itself: the query's first two bytes stay, the input's tail is laid over
// what follows, and the record goes back through LinkAnswerInProgress before this returns. A short
// tail leaves the later query bytes as they were.
int Provider(uint32_t, uint32_t size, const void* data) {
    uint8_t record[mf::names::kQueryRecordSize];
    std::memcpy(record, data, size);
    std::memcpy(record + 2, g_answer, std::min<size_t>(g_answer_size, sizeof record - 2));
    mf::LinkAnswerInProgress(record, size);
    return 1;
}

// Runs once per process. The song, the hooks and the provider outlive each input, so a run has to
// remove the objects it creates.
int32_t Setup() {
    song::ResetSongModel();
    env::InstallEnvironmentSongServices();
    mf::InstallProgramNames();
    mizar::app::AlertTestAnswers({});
    mf::ProgramNames().clipboard_put_text = [](const std::string& t) {
        g_clipboard = t;
        return true;
    };
    mf::ProgramNames().clipboard_get_text = [](std::string* t) {
        *t = g_clipboard;
        return !t->empty();
    };
    mf::SetLinkServicePartner(mf::kLinkNameProviderSlot, Provider);
    song::CreateNewSong(4 * 1024 * 1024);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int once = Setup();
    (void)once;
    // Bytes 0 to 11 steer the run. Exactly 12 bytes still work, with an empty clipboard and an
    // empty answer.
    if (size < 12) return 0;
    mizar::app::AlertTestReset();
    song::SongArena* s = song::CurrentSong();
    const int type = data[0] & 1 ? env::kEnvTypeMultiInstrument : env::kEnvTypeFader;
    const song::Addr slot = env::EnvCreateObject(type, -1, -1, 0);
    if (!slot) return 0;
    const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    uint8_t* o = s->ptr(env::EnvObjectOfSong(s, n));
    const uint32_t record = mizar::platform::le16(o);
    // The fields the names read, as a damaged song may hold them.
    o[180] = data[1];
    o[181] = data[2];
    mizar::platform::put_le16(o + 182, uint16_t(data[3] | data[4] << 8));
    o[155] = data[5];
    o[172] = data[6];
    if (type == env::kEnvTypeFader) {
        o[154] = 9;
        o[158] = data[1];
        o[159] = data[2];
    }
    // Capped at the record's own length: data[7] of 0 asks for 143 and 255 asks for 4223, but a
    // shorter record lowers either.
    mizar::platform::put_le16(o + 98, uint16_t(std::min<uint32_t>(record, 143u + data[7] * 16u)));
    // Shares the bytes after the first 12 between clipboard and answer. With size 268 and data[8]
    // 128, split is 140 and each gets 128 bytes. The factor stays below 1, so split never passes
    // size.
    const size_t split = 12 + (size - 12) * data[8] / 256;
    g_clipboard.assign(reinterpret_cast<const char*>(data + 12), split - 12);
    g_answer = data + split;
    g_answer_size = size - split;
    // Pasting comes first, while the clipboard still holds the input's text; a copy may replace
    // it.
    mf::PasteAllNames(n);
    mf::CopyAllNames(n);
    for (int p = 0; p < 128; p += 7)
        mf::GetProgramName(n, uint16_t(data[9] << 8 | p), p & 15);
    mf::BankFieldText(n);
    mf::InitBankNames(n, data[10] & 15, data[11] & 1);
    mf::GetProgramName(n, uint16_t(data[5] << 8 | data[9]), data[11] & 15);
    // The provider's answer for an instrument on a port.
    const song::Addr inst = env::EnvCreateObject(env::kEnvTypeInstrument, -1, -1, 0);
    if (inst) {
        const int32_t i = int32_t(inst - song::TableStart(s, song::kTableEnvironment));
        uint8_t* p = s->ptr(env::EnvObjectOfSong(s, i));
        p[142] = data[11] & 15;
        p[143] = 1;
        mf::GetProgramName(i, data[9], 0);
        song::seqdelete(song::kTableEnvironment, i);
    }
    // Without this the song kept between runs would gain objects with every input.
    song::seqdelete(song::kTableEnvironment, n);
    return 0;
}
