// Program and bank names: Multi Instr. name banks, drum kits on channel 10, the name provider,
// the program address through cables, the select description and the name commands.
#include "midifunctions/program_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_cables.h"
#include "environment/env_objects.h"
#include "midifunctions/librarian_link.h"
#include "midifunctions/sound_sets.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mf = mizar::midifunctions;
namespace env = mizar::environment;
namespace song = mizar::song;
namespace app = mizar::app;
using mizar::platform::le16;
using mizar::platform::le16s;

namespace {

// Checks where program and bank names come from: name slots inside a Multi Instr. record, drum
// kits, an outside name provider, or a SoundFont device. The fixture makes a new song for each
// test and replaces the clipboard with a string; further services are set by the tests that need
// them. Tests poke bytes straight into object records, call the name functions and compare text,
// record sizes or logged alerts. Names and globals are shared between the fake services and the
// tests, so SetUp resets them and the order of calls within a test matters.
std::string g_clipboard;
// The provider reads this and the result below at the time of each call, so a test can change them
// between two questions.
std::string g_provider_name;
int g_provider_result = 1;
int g_queries = 0;
// A copy of the query as it arrived, kept so that a test can check its layout after the call.
std::vector<uint8_t> g_last_query;

// Stands in for a name provider. It copies the query, writes the name's length at byte 2 and its
// text from byte 3, and hands the answer over before it returns, because the caller looks for it
// once the call is done.
int Provider(uint32_t code, uint32_t size, const void* data) {
    ++g_queries;
    // Other messages are counted but get no answer, and 0 says that they were not handled.
    if (code != mf::names::kProgramNameQuery || size != mf::names::kQueryRecordSize) return 0;
    g_last_query.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    uint8_t answer[mf::names::kQueryRecordSize] = {};
    std::memcpy(answer, data, size);
    answer[2] = uint8_t(g_provider_name.size());
    // At most 79 characters fill bytes 3 to 81 and stop right before the description at byte 82.
    std::memcpy(answer + 3, g_provider_name.data(), std::min<size_t>(g_provider_name.size(), 79));
    mf::LinkAnswerInProgress(answer, size);
    return g_provider_result;
}

// Gives each test an empty song, a provider name that answers with 1 and a clipboard held in
// memory. No provider is connected until a test does so.
class ProgramNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        song::ResetSongModel();
        env::InstallEnvironmentSongServices();
        // The services are cleared first and installed after that; the other way round would wipe
        // what the installation set. The clipboard functions are replaced last for the same
        // reason.
        mf::ProgramNames() = {};
        mf::InstallProgramNames();
        mf::ResetProgramNames();
        app::AlertTestReset();
        app::AlertTestAnswers({});
        g_clipboard.clear();
        g_provider_name = "Grand Piano";
        g_provider_result = 1;
        g_queries = 0;
        mf::ProgramNames().clipboard_clear = [] { g_clipboard.clear(); };
        mf::ProgramNames().clipboard_put_text = [](const std::string& t) {
            g_clipboard = t;
            return true;
        };
        mf::ProgramNames().clipboard_get_text = [](std::string* t) {
            *t = g_clipboard;
            // An empty clipboard reports failure, so a paste can tell that there is no text.
            return !t->empty();
        };
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override {
        // The partner is held outside the song, so it has to be disconnected here or the next test
        // would start with a provider.
        mf::SetLinkServicePartner(mf::kLinkNameProviderSlot, nullptr);
        mf::ProgramNames() = {};
        env::EnvObjects().init_multi_instrument = nullptr;
        song::ResetSongModel();
        app::AlertTestEnd();
    }
    // Creates an object, writes channel and port into its record and returns the offset of its
    // slot. The values are stored as bytes, so a channel of -1 becomes 255.
    int32_t Make(int type, int channel = 0, int port = 0) {
        song::Addr slot = env::EnvCreateObject(type, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        Obj(n)[env::envobj::kChannel] = uint8_t(channel);
        Obj(n)[env::envobj::kPort] = uint8_t(port);
        return n;
    }
    uint8_t* Obj(int32_t n) { return s->ptr(env::EnvObjectOfSong(s, n)); }
    // Joins the lines of each logged alert with "|", so that one string stands for one alert.
    std::vector<std::string> Alerts() const {
        std::vector<std::string> out;
        for (const auto& a : app::AlertTestLog()) {
            std::string t;
            for (const auto& l : a.lines)
                t += (t.empty() ? "" : "|") + l;
            out.push_back(t);
        }
        return out;
    }
    // Writes a name straight into the record. Slots start at byte 202 and follow each other bank
    // by bank: with 128 names of 16 bytes, bank 1 starts at 202 + 128 * 16 = 2250. A text of full
    // width leaves no zero byte, and the bank must already exist in the record.
    void SetSlot(int32_t n, int bank, int p, const char* text) {
        uint8_t* o = Obj(n);
        const int w = o[mf::names::kNameWidth];
        uint8_t* slot = o + 202 + (bank * o[mf::names::kNamesPerBank] + p) * w;
        std::memset(slot, 0, size_t(w));
        std::memcpy(slot, text, std::min<size_t>(std::strlen(text), size_t(w)));
    }
    song::SongArena* s = nullptr;
};

// Builds a program word with the bank byte above the program. The bank byte is the bank plus one,
// and 0 means no bank: Word(4, 10) is bank 3, program 10.
uint16_t Word(int bank_byte, int program) {
    return uint16_t(bank_byte << 8 | program);
}

} // namespace

TEST_F(ProgramNamesTest, NewMultiInstrumentsStartWithGeneralMidiNames) {
    const int32_t m = Make(env::kEnvTypeMultiInstrument, 0);
    const uint8_t* o = Obj(m);
    EXPECT_EQ(o[180], 16);
    EXPECT_EQ(o[181], 128);
    EXPECT_EQ(le16s(o + 182), 1);
    EXPECT_EQ(le16(o + 184), 16);
    EXPECT_EQ(le16(o + 154), 128);
    EXPECT_EQ(o[146], 6);
    EXPECT_EQ(o[147], 134);
    // One bank of names ends the record: 202 + 128 * 16 = 2250 bytes while there are no cables.
    EXPECT_EQ(le16(o), 2250);
    EXPECT_EQ(mf::NameSlotText(m, 0, 0), " Grand Piano  ");
    EXPECT_EQ(mf::NameSlotText(m, 0, 127), " Gun Shot     ");
}

TEST_F(ProgramNamesTest, MultiInstrumentNamesByBankChannelAndWidth) {
    const int32_t m = Make(env::kEnvTypeMultiInstrument, 0);
    // The second argument is the number of banks to append. The third is 0 for numbered names;
    // further down it is 1 for General MIDI names.
    mf::InitBankNames(m, 1, 0); // two banks: General MIDI, then numbers
    ASSERT_EQ(le16s(Obj(m) + 182), 2);
    SetSlot(m, 0, 5, "ABCDEFGHIJKLMNOP"); // a full 16-character slot without a zero byte
    struct Case {
        uint16_t word;
        int channel;
        const char* name;
    };
    // The bank is taken modulo the number of banks held, after bit 7 of the bank byte is dropped:
    // 0x82 becomes 2, which is bank 1. The program loses bit 7 as well, so 0x88 asks for program
    // 8.
    for (Case c : {
             Case{Word(0, 0), 0, " Grand Piano  "}, // no bank: bank 0
             Case{Word(1, 0), 0, " Grand Piano  "}, // bank 0
             Case{Word(2, 0), 0, "Prg  0=11"},      // bank 1
             Case{Word(3, 1), 0, " Bright Piano "}, // bank 2 of two is bank 0
             Case{Word(0x82, 63), 0, "Prg 63=88"},  // the bank's flag bit is not part of it
             Case{Word(1, 5), 0, "ABCDEFGHIJKLMN"}, // cut at 14 characters
             Case{Word(2, 0), 9, " STANDARD Drum"}, // channel 10: drum kits whatever the banks hold
             Case{Word(1, 0x88), 9, " ROOM Set Drum"},
         }) {
        EXPECT_STREQ(mf::GetProgramName(m, c.word, c.channel), c.name)
            << std::hex << c.word << " " << c.channel;
    }
    // With bit 1 of byte 172 channel 10 keeps the banks' names.
    Obj(m)[172] |= 0x02;
    EXPECT_STREQ(mf::GetProgramName(m, Word(2, 0), 9), "Prg  0=11");
    // A width of 8 cuts names at 8 characters.
    Obj(m)[180] = 8;
    // The old names were laid out 16 bytes apart. Appending no banks rewrites the current one at
    // the new width, which puts program 127 at 202 + 127 * 8.
    mf::InitBankNames(m, 0, 1);
    EXPECT_STREQ(mf::GetProgramName(m, Word(1, 0), 0), " Grand P");
    EXPECT_STREQ(mf::GetProgramName(m, Word(1, 127), 0), " Gun Sho");
    // Other objects have no names of their own.
    EXPECT_STREQ(mf::GetProgramName(Make(env::kEnvTypeFader), 0, 0), " (unknown)");
    EXPECT_STREQ(mf::GetProgramName(Make(env::kEnvTypeInstrument, 0, 1), 0, 0), " (unknown)");
}

TEST_F(ProgramNamesTest, NameFieldsFromTheSongAreCheckedAgainstTheRecord) {
    const int32_t m = Make(env::kEnvTypeMultiInstrument, 0);
    uint8_t* o = Obj(m);
    // A bank count the record does not hold: the bank would lie in the cables.
    mizar::platform::put_le16(o + 182, 3);
    EXPECT_STREQ(mf::GetProgramName(m, Word(3, 0), 0), " (unknown)");
    mf::InitBankNames(m, 2, 0);
    EXPECT_EQ(Alerts(), (std::vector<std::string>{"Illegal Initialisation"}));
    // A width and count whose bank passes the record: nothing read, nothing written.
    mizar::platform::put_le16(o + 182, 1);
    // One bank would now need 255 * 255 = 65025 bytes, and program 100 alone would start at 202 +
    // 100 * 255 = 25702.
    o[180] = 255;
    o[181] = 255;
    // A snapshot of the whole record, whose size is in its first two bytes, so that any write by
    // the refused calls shows up.
    const std::vector<uint8_t> before(o, o + le16(o));
    EXPECT_STREQ(mf::GetProgramName(m, Word(1, 100), 0), " (unknown)");
    // Growth past the record's 16-bit size is refused.
    mf::InitBankNames(m, 1, 0);
    o = Obj(m);
    EXPECT_EQ(std::vector<uint8_t>(o, o + le16(o)), before);
    // A zero count is read as one bank and written back so.
    o[180] = 16;
    o[181] = 128;
    mizar::platform::put_le16(o + 182, 0);
    // Reading the current bank is what repairs the count; the next line sees 1 in the record.
    EXPECT_EQ(mf::CurrentNameBank(m), 0);
    EXPECT_EQ(le16s(Obj(m) + 182), 1);
}

TEST_F(ProgramNamesTest, InitBankNamesAppendsUpToFifteenBanks) {
    const int32_t m = Make(env::kEnvTypeMultiInstrument, 0);
    // The bank already there counts too: 1 + 15 is over the limit and nothing is added, while 1 +
    // 14 further down just fits.
    mf::InitBankNames(m, 15, 0);
    EXPECT_EQ(Alerts(),
              (std::vector<std::string>{"Not more than 15 banks|may be initialized with|names. Sorry."}));
    EXPECT_EQ(le16s(Obj(m) + 182), 1);
    EXPECT_EQ(le16(Obj(m)), 2250);
    const int32_t other = Make(env::kEnvTypeInstrument);
    // The cable sits behind the names, so growing the names has to move it and correct its offset.
    ASSERT_NE(env::EnvInsertCables(m, 1, int16_t(other)), 0u);
    mf::InitBankNames(m, 14, 0);
    const uint8_t* o = Obj(m);
    EXPECT_EQ(le16s(o + 182), 15);
    // Fourteen banks of 2048 bytes put the end of the names at 30922, and the one cable adds 4
    // bytes.
    EXPECT_EQ(le16(o), 2250 + 14 * 2048 + 4);
    EXPECT_EQ(le16(o + 98), 2250 + 14 * 2048);
    EXPECT_EQ(le16s(o + le16(o + 98)), other); // the cable moved behind the names
    // The first, a middle and the last of the appended banks, to catch a fill that stops early.
    for (int bank : {1, 7, 14}) {
        EXPECT_EQ(mf::NameSlotText(m, bank, 0), "Prg  0=11") << bank;
        // The digits after the sign count from 1 in groups of eight: 63 is 7 * 8 + 7, so 8 and 8.
        // From 64 on the first digit would be 9, and the number stands alone.
        EXPECT_EQ(mf::NameSlotText(m, bank, 63), "Prg 63=88") << bank;
        EXPECT_EQ(mf::NameSlotText(m, bank, 64), "Prg 64") << bank;
        EXPECT_EQ(mf::NameSlotText(m, bank, 127), "Prg 127") << bank;
    }
    EXPECT_EQ(mf::NameSlotText(m, 0, 9), " Glockenspiel ");
    EXPECT_EQ(mf::CurrentNameBank(m), 0);
}

TEST_F(ProgramNamesTest, CopiedNamesPasteBackWithOneTrailingBlankAtMost) {
    const int32_t m = Make(env::kEnvTypeMultiInstrument, 0);
    SetSlot(m, 0, 1, " Two  blanks   ");
    mf::CopyAllNames(m);
    const std::string copied = g_clipboard;
    // A line is the name padded to its 16 characters, the number right-aligned in 4 and a line end
    // of 2, so 22 bytes: 12 for the name, 7 blanks, one digit, CR and LF.
    EXPECT_EQ(copied.substr(0, 22), " Grand Piano" + std::string(7, ' ') + "0\r\n");
    EXPECT_EQ(copied.size(), 128u * 22);
    std::vector<std::string> before;
    for (int p = 0; p < 128; ++p)
        before.push_back(mf::NameSlotText(m, 0, p));
    // Overwrites the bank with numbers, so the comparison below can pass only if the paste brings
    // the names back.
    mf::InitBankNames(m, 0, 0);
    mf::PasteAllNames(m);
    // Strips trailing blanks for the comparison, because a paste shortens a run of them to one at
    // most.
    auto bare = [](std::string t) {
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        return t;
    };
    for (int p = 0; p < 128; ++p) {
        const std::string pasted = mf::NameSlotText(m, 0, p);
        EXPECT_EQ(bare(pasted), bare(before[size_t(p)])) << p;
        EXPECT_LE(pasted.size(), bare(pasted).size() + 1) << p;
    }
    // Blanks inside a name are kept; the three at the end have become one.
    EXPECT_EQ(mf::NameSlotText(m, 0, 1), " Two  blanks ");
    // Three lines change slots 0-2 only; a TAB reads as a blank.
    g_clipboard = "\r\n One\r\n\tTwo\r\nThree is a long name for a slot\r\n";
    mf::PasteAllNames(m);
    EXPECT_EQ(mf::NameSlotText(m, 0, 0), " One");
    EXPECT_EQ(mf::NameSlotText(m, 0, 1), "Two");
    // The text is cut at the slot width: these are its first 16 characters, the last one a blank.
    EXPECT_EQ(mf::NameSlotText(m, 0, 2), "Three is a long ");
    EXPECT_EQ(mf::NameSlotText(m, 0, 3), " HonkyTonkPno. ");
    // Cut copies, then numbers the bank.
    mf::CutAllNames(m);
    EXPECT_EQ(g_clipboard.substr(0, 22), " One" + std::string(15, ' ') + "0\r\n");
    // Slot 3 was not touched by the paste and held a General MIDI name; after the cut it is
    // numbered, 3 being 0 * 8 + 3.
    EXPECT_EQ(mf::NameSlotText(m, 0, 3), "Prg  3=14");
}

TEST_F(ProgramNamesTest, TextFaderValueNamesShareTheCommands) {
    // Room for four names of 24 bytes behind the first 170 bytes of the record.
    song::Addr slot = env::EnvCreateObject(env::kEnvTypeFader, -1, -1, 170 + 24 * 4);
    ASSERT_NE(slot, 0u);
    const int32_t f = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    uint8_t* o = Obj(f);
    mizar::platform::put_le16(o + 98, 170 + 24 * 4); // no cables: the names fill the record
    o[154] = 9;
    // The lowest value is stored as a signed byte. -2 to 5 are eight values, but the record ends
    // after four names, so only four lines are copied.
    o[158] = uint8_t(-2);
    o[159] = 5; // eight values, room for four names
    std::memcpy(o + 170, "Low", 4);
    std::memcpy(o + 194, "High", 5);
    mf::CopyAllNames(f);
    // With a width of 24 each line has 30 bytes. The numbers count the slots from 0 and not from
    // the lowest value; slots without a name give blanks.
    EXPECT_EQ(g_clipboard, std::string("Low") + std::string(21, ' ') + "   0\r\nHigh" + std::string(20, ' ') +
                               "   1\r\n" + std::string(24, ' ') + "   2\r\n" + std::string(24, ' ') +
                               "   3\r\n");
    mf::CutAllNames(Make(env::kEnvTypeInstrument)); // no names: nothing changes
    mf::CutAllNames(f);
    // A fader's names are emptied by a cut, unlike those of a Multi Instr., which are numbered.
    EXPECT_EQ(Obj(f)[170], 0);
    EXPECT_EQ(Obj(f)[194], 0);
}

TEST_F(ProgramNamesTest, ProgramAddressFollowsTheFirstCable) {
    const int32_t port = Make(env::kEnvTypeInterface, 0, 0x45);
    const int32_t inst = Make(env::kEnvTypeInstrument, 2, 0);
    // The instrument has no port of its own, so the answer has to come from the object at the
    // other end of this cable.
    ASSERT_NE(env::EnvInsertCables(inst, 1, int16_t(port)), 0u);
    mf::ProgramAddress a;
    ASSERT_TRUE(mf::InstrumentProgramAddress(&a, inst, Word(4, 10)));
    EXPECT_EQ(a.port_code, 64);
    EXPECT_EQ(a.port, 0x45);
    // The instrument's own channel is used although the port was found further on.
    EXPECT_EQ(a.channel, 2);
    EXPECT_EQ(a.program, 10);
    // The bank byte is stored one higher, so 4 gives bank 3; below, a bank byte of 0 gives -1.
    EXPECT_EQ(a.bank, 3);
    // Through an object of another type to an instrument with a port and channel.
    const int32_t target = Make(env::kEnvTypeInstrument, 6, 0xC3);
    const int32_t pass = Make(env::kEnvTypeTransformer);
    ASSERT_NE(env::EnvInsertCables(pass, 1, int16_t(target)), 0u);
    // With neither channel nor port of its own, this one takes both from the instrument behind the
    // transformer.
    const int32_t mapped = Make(env::kEnvTypeMappedInstrument, uint8_t(-1), 0);
    ASSERT_NE(env::EnvInsertCables(mapped, 1, int16_t(pass)), 0u);
    EXPECT_TRUE(mf::InstrumentProgramAddress(&a, mapped, Word(0, 1)));
    EXPECT_EQ(a.port_code, 0x43);
    EXPECT_EQ(a.port, 0x03);
    EXPECT_EQ(a.channel, 6);
    EXPECT_EQ(a.bank, -1);
    // A ring of objects without a port ends after its hops; no cable at all gives no port.
    const int32_t x = Make(env::kEnvTypeInstrument, 1, 0), y = Make(env::kEnvTypeInstrument, 1, 0);
    // Each points to the other, so the search has to give up by counting its steps: there is no
    // end of the chain to stop at.
    env::EnvInsertCables(x, 1, int16_t(y));
    env::EnvInsertCables(y, 1, int16_t(x));
    EXPECT_FALSE(mf::InstrumentProgramAddress(&a, x, 0));
    EXPECT_FALSE(mf::InstrumentProgramAddress(&a, Make(env::kEnvTypeInstrument, 1, 0), 0));
    EXPECT_FALSE(mf::InstrumentProgramAddress(&a, Make(env::kEnvTypeFader), 0));
}

TEST_F(ProgramNamesTest, TheNameProviderNamesInstruments) {
    const int32_t inst = Make(env::kEnvTypeInstrument, 3, 5);
    // Sets the current program of the object, which InstrumentDisplayName asks about, to the one
    // used in the direct calls.
    mizar::platform::put_le16(Obj(inst) + 154, Word(0, 7));
    std::memcpy(Obj(inst) + 101, "My Synth", 9);
    EXPECT_STREQ(mf::GetProgramName(inst, Word(0, 7), 3), " (unknown)"); // no provider yet
    // Without a program name the object's own name is shown, with the same leading blank as the
    // others.
    EXPECT_EQ(mf::InstrumentDisplayName(inst), " My Synth");
    mf::SetLinkServicePartner(mf::kLinkNameProviderSlot, Provider);
    EXPECT_STREQ(mf::GetProgramName(inst, Word(0, 7), 3), " Grand Piano");
    EXPECT_EQ(mf::InstrumentDisplayName(inst), " Grand Piano");
    // The query: description at 82, port 0-based, the channel twice.
    ASSERT_EQ(g_last_query.size(), 162u);
    EXPECT_EQ(g_last_query[82], 0xFF);
    EXPECT_EQ(g_last_query[85], 7);
    // Port 5 of the object is sent as 4.
    EXPECT_EQ(mizar::platform::le32(g_last_query.data() + 154), 4u);
    EXPECT_EQ(le16s(g_last_query.data() + 158), 3);
    EXPECT_EQ(le16s(g_last_query.data() + 160), 3);
    // A length byte beyond its 80-byte field gives 78 characters, terminated.
    g_provider_name = std::string(79, 'x');
    g_provider_name[0] = 'y';
    mf::SetLinkServicePartner(mf::kLinkNameProviderSlot, [](uint32_t code, uint32_t size, const void* data) {
        const int r = Provider(code, size, data);
        // Answers a second time with a copy of the record that now holds the first answer,
        // changing nothing but the length byte. The later answer is the one that counts.
        uint8_t answer[162];
        std::memcpy(answer, mf::ProviderQueryRecord(), sizeof answer);
        answer[2] = 255;
        mf::LinkAnswerInProgress(answer, sizeof answer);
        return r;
    });
    const char* long_name = mf::GetProgramName(inst, Word(0, 7), 3);
    // One leading blank and 78 characters of the name. The false length of 255 would otherwise run
    // on into the description.
    EXPECT_EQ(std::strlen(long_name), 79u);
    EXPECT_EQ(long_name[1], 'y');
    // An answer other than 1 is no name; other types are not asked.
    mf::SetLinkServicePartner(mf::kLinkNameProviderSlot, Provider);
    // Not zero, but not 1 either: a test for any true value would take it as a name.
    g_provider_result = 0x100;
    EXPECT_STREQ(mf::GetProgramName(inst, Word(0, 7), 3), " (unknown)");
    // Counting from zero shows that the fader is turned away before the provider is called.
    g_queries = 0;
    EXPECT_STREQ(mf::GetProgramName(Make(env::kEnvTypeFader), 0, 0), " (unknown)");
    EXPECT_EQ(g_queries, 0);
}

TEST_F(ProgramNamesTest, UpdateFromTheProviderFillsTheCurrentBank) {
    const int32_t m = Make(env::kEnvTypeMultiInstrument, 1, 2);
    // No partner is connected yet, so this ends with an alert and asks nothing.
    mf::UpdateNamesFromProvider(m);
    EXPECT_EQ(Alerts(), (std::vector<std::string>{"There is no Name Provider|in the Matesync system!"}));
    mf::SetLinkServicePartner(mf::kLinkNameProviderSlot, Provider);
    g_provider_name = "Lead   ";
    mf::UpdateNamesFromProvider(m);
    // The name is stored with one blank in front, and the three blanks at its end are reduced to
    // one.
    EXPECT_EQ(mf::NameSlotText(m, 0, 0), " Lead ");
    EXPECT_EQ(mf::NameSlotText(m, 0, 127), " Lead ");
    g_provider_result = 0;
    // Empties the log, so that the comparison below sees the second alert alone.
    app::AlertTestReset();
    app::AlertTestAnswers({});
    mf::UpdateNamesFromProvider(m);
    EXPECT_EQ(Alerts(),
              (std::vector<std::string>{"Sorry, no Program Names for|current Channel and Port|found."}));
}

TEST_F(ProgramNamesTest, SelectDescriptionForms) {
    // Bank messages as a fake sender hands them: a list of messages by bank.
    static std::vector<std::vector<uint8_t>> messages;
    mf::ProgramNames().bank_message_method = [](int, const uint8_t*, int, int,
                                                mf::ProgramNameServices::MessageSink sink, void* context) {
        for (const auto& m : messages)
            sink(context, m.data(), m.size());
    };
    // Instruments are asked through this function, the Multi Instr. through the one above. The
    // result tells whether any message was sent.
    mf::ProgramNames().instrument_bank_messages =
        [](const uint8_t*, int, int, mf::ProgramNameServices::MessageSink sink, void* context) {
            for (const auto& m : messages)
                sink(context, m.data(), m.size());
            return !messages.empty();
        };
    const int32_t m = Make(env::kEnvTypeMultiInstrument, 2);
    Obj(m)[175] = 1;
    const int32_t inst = Make(env::kEnvTypeInstrument, 4);
    // 62 bytes with both ends, longer than the description has room for.
    std::vector<uint8_t> sysex = {0xF0};
    for (int i = 0; i < 60; ++i)
        sysex.push_back(uint8_t(i));
    sysex.push_back(0xF7);
    struct Case {
        int32_t object;
        uint16_t word;
        std::vector<std::vector<uint8_t>> sent;
        std::vector<uint8_t> description;
    };
    // The short form is 0xFF, the values of controllers 0 and 32, and the program; 0xFF for both
    // means no bank, and then the messages are not used. An instrument without messages puts bank
    // 3 in the second value. Other messages use the long form: each is written out with a 1 behind
    // it, or a 2 after SysEx, then comes the program change, then 0xFF. A program change among
    // them drops its middle byte, and controller 0 alone is completed by controller 32 with 0.
    const std::vector<Case> cases = {
        {m, Word(0, 5), {{0xB2, 0, 9}}, {0xFF, 0xFF, 0xFF, 5}},
        {inst, Word(4, 5), {}, {0xFF, 0, 3, 5}},
        {m, Word(4, 5), {{0xB2, 0, 3}, {0xB2, 32, 0}}, {0xFF, 3, 0, 5}},
        {m, Word(4, 5), {{0xB2, 32, 7}}, {0xFF, 0, 7, 5}},
        {m,
         Word(4, 5),
         {{0xB2, 31, 64}, {0xC2, 0, 3}, {0xB2, 31, 0}},
         {0xB2, 31, 64, 1, 0xC2, 3, 1, 0xB2, 31, 0, 1, 0xC2, 5, 0xFF}},
        {m,
         Word(4, 5),
         {{0xB2, 0, 1}, {0xC2, 0, 9}},
         {0xB2, 0, 1, 1, 0xB2, 32, 0, 1, 0xC2, 9, 1, 0xC2, 5, 0xFF}},
        {inst, Word(4, 5), {{0xF0, 0x41, 0xF7}}, {0xF0, 0x41, 0xF7, 2, 0xC4, 5, 0xFF}},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        messages = cases[k].sent;
        uint8_t out[mf::names::kDescriptionBytes];
        // Fills the buffer with a value that no case expects, so unwritten bytes can be told from
        // written zeros.
        std::memset(out, 0xEE, sizeof out);
        mf::BuildProgramSelectDescription(out, cases[k].object, cases[k].word);
        EXPECT_EQ(std::vector<uint8_t>(out, out + cases[k].description.size()), cases[k].description) << k;
    }
    // A long SysEx stops at 54 bytes.
    messages = {sysex};
    uint8_t out[mf::names::kDescriptionBytes];
    std::memset(out, 0xEE, sizeof out);
    mf::BuildProgramSelectDescription(out, inst, Word(4, 5));
    // Byte 0 is 0xF0 and byte i holds i - 1, so 52 is the last of the 54 bytes copied. The closing
    // 0xF7 is left out, and the separator and program change still follow.
    EXPECT_EQ(out[53], 52);
    EXPECT_EQ(out[54], 2);
    EXPECT_EQ(out[55], 0xC4);
    EXPECT_EQ(out[56], 5);
    EXPECT_EQ(out[57], 0xFF);
    // The first byte behind the end mark is still the filler.
    EXPECT_EQ(out[58], 0xEE);
}

TEST_F(ProgramNamesTest, BankFieldTextsAndClicks) {
    const int32_t m = Make(env::kEnvTypeMultiInstrument, 0);
    mf::InitBankNames(m, 1, 0);
    struct Case {
        int bank_byte;
        const char* text;
    };
    // The field shows the bank byte less one. With two banks present, the names for banks 4, 19
    // and 119 come from 0, 1 and 1, the remainder after division by two.
    for (Case c :
         {Case{0, " (No Bank specified. Names of Bank 0 used)"}, Case{1, " Bank     0: Grand Piano  "},
          Case{2, " Bank     1:Prg  0=11"}, Case{5, " Bank     4 (Names of Bank  0 used, not initialized)"},
          Case{20, " Bank    19 (Names of Bank  1 used)"},
          Case{120, " Bank    119 (Names of Bank  1 used)"}}) {
        Obj(m)[155] = uint8_t(c.bank_byte);
        EXPECT_EQ(mf::BankFieldText(m), c.text) << c.bank_byte;
    }
    EXPECT_EQ(mf::SoundFontBankFieldText(m), " (no SoundFont Device)");
    // The answers are used up in order, button 1 for the first click and button 2 for the second.
    app::AlertTestAnswers({1, 2});
    mf::BankFieldClicked(m, 4); // Cancel
    EXPECT_EQ(le16s(Obj(m) + 182), 2);
    mf::BankFieldClicked(m, 4); // Initialize
    // Two banks are added to the two already there, so that bank 3 exists and carries numbered
    // names.
    EXPECT_EQ(le16s(Obj(m) + 182), 4);
    EXPECT_EQ(mf::NameSlotText(m, 3, 1), "Prg  1=12");
}

TEST_F(ProgramNamesTest, SoundFontDevicesNameTheFirstBank) {
    static int loads = 0;
    mf::ProgramNameServices& sv = mf::ProgramNames();
    // Port 3 alone has the device's name. The object on port 2 gets an ordinary one and serves as
    // the counterexample.
    sv.out_port_name = [](char* text, size_t size, int port) {
        std::snprintf(text, size, port == 3 ? "SoundFont Synth" : "MIDI Out %d", port);
        return true;
    };
    sv.soundfont_is_device = [](const char* name) { return std::strcmp(name, "SoundFont Synth") == 0; };
    sv.soundfont_preset_name = [](const char*, int bank, int preset, char* buffer, int size) {
        // A load of a bank starts at preset 0, so counting that preset counts the loads.
        if (preset == 0) ++loads;
        std::snprintf(buffer, size_t(size), " Preset %d:%d and more", bank, preset);
        // One preset fails with code 3, in the middle of bank 5, to show what happens to names
        // before and after it.
        return preset == 100 && bank == 5 ? 3 : 0;
    };
    sv.soundfont_bank_name = [](const char*, int bank, char* buffer, int size) {
        std::snprintf(buffer, size_t(size), "Bank %d", bank);
        return 0;
    };
    static std::vector<int> reported;
    reported.clear();
    sv.soundfont_report_error = [](int code) { reported.push_back(code); };
    const int32_t other = Make(env::kEnvTypeMultiInstrument, 0, 2);
    EXPECT_EQ(mf::SoundFontDeviceOf(other), "");
    const int32_t m = Make(env::kEnvTypeMultiInstrument, 0, 3);
    EXPECT_EQ(mf::SoundFontDeviceOf(m), "SoundFont Synth");
    // The bank byte 3 asks the device for bank 2, and the text is cut at 14 characters as it is
    // for the stored names.
    EXPECT_STREQ(mf::GetProgramName(m, Word(3, 4), 0), " Preset 2:4 an");
    EXPECT_STREQ(mf::GetProgramName(m, Word(3, 9), 0), " Preset 2:9 an");
    EXPECT_EQ(loads, 1); // names load again only when the bank changes
    EXPECT_STREQ(mf::GetProgramName(m, Word(1, 9), 0), " Preset 0:9 an");
    EXPECT_EQ(loads, 2);
    // The first failing preset is reported and ends the load, keeping the names so far.
    EXPECT_STREQ(mf::GetProgramName(m, Word(6, 99), 0), " Preset 5:99 a");
    // Preset 100 of bank 5 failed, so its slot still holds the name from bank 0, loaded before.
    EXPECT_STREQ(mf::GetProgramName(m, Word(6, 100), 0), " Preset 0:100 ");
    // Reported once although two names were asked for: the second question did not start the load
    // again.
    EXPECT_EQ(reported, (std::vector<int>{3}));
    Obj(m)[155] = 8;
    EXPECT_EQ(mf::SoundFontBankFieldText(m), " Bank     7:Bank 7");
    EXPECT_FALSE(mf::SoundFontCommand(other, 0x101));
    EXPECT_TRUE(mf::SoundFontCommand(m, 0x101));
    // The same command answers true in the next test, once the song holds a record.
    EXPECT_FALSE(mf::SoundFontCommand(m, 0x104)); // no record in the song yet
}

TEST_F(ProgramNamesTest, TheSongKeepsOneSoundFontRecord) {
    // A size of -1 only looks for the record and creates nothing, so a new song gives 0.
    EXPECT_EQ(mf::SongSoundFontRecord(-1), 0u);
    EXPECT_EQ(mf::SongSoundFontRecord(31999), 0u); // rounds up to 32,000
    const uint32_t r = mf::SongSoundFontRecord(99);
    ASSERT_NE(r, 0u);
    // 99 is rounded up to the even size 100, and 42 bytes in front of the data make 142.
    EXPECT_EQ(le16s(s->ptr(r)), 142);
    EXPECT_EQ(mf::SongSoundFontRecord(-1), r);
    // The existing record holds exactly 100 bytes, so it is returned and no second one is made. A
    // record larger than the size asked for gives 0, as the next line shows.
    EXPECT_EQ(mf::SongSoundFontRecord(100), r);
    EXPECT_EQ(mf::SongSoundFontRecord(50), 0u); // larger than asked for
    // Saving to the song and loading back hand the device's bytes round.
    static std::vector<uint8_t> device_data = {1, 2, 3, 4, 5};
    static std::vector<uint8_t> restored;
    mf::ProgramNameServices& sv = mf::ProgramNames();
    sv.out_port_name = [](char* text, size_t size, int) {
        std::snprintf(text, size, "SF Device");
        return true;
    };
    sv.soundfont_is_device = [](const char*) { return true; };
    sv.soundfont_save_device_data = [](const char*, uint8_t* buffer, int32_t size) -> int32_t {
        // Called without a buffer, the function tells the size needed; called with one, it fills
        // it and 0 means success.
        if (!buffer) return int32_t(device_data.size());
        std::memcpy(buffer, device_data.data(), std::min<size_t>(size_t(size), device_data.size()));
        return 0;
    };
    sv.soundfont_restore_device_data = [](const char*, const uint8_t* data, int32_t size) {
        restored.assign(data, data + size);
        return 0;
    };
    const int32_t m = Make(env::kEnvTypeMultiInstrument, 0, 1);
    // First Cancel and then Replace, for the two saves below; the song already has a record, so
    // each of them asks.
    app::AlertTestAnswers({1, 2});
    EXPECT_FALSE(mf::SoundFontCommand(m, 3)); // Cancel keeps the old record
    ASSERT_NE(mf::SongSoundFontRecord(-1), 0u);
    EXPECT_EQ(le16s(s->ptr(mf::SongSoundFontRecord(-1))), 142);
    EXPECT_TRUE(mf::SoundFontCommand(m, 3)); // Replace
    const uint32_t saved = mf::SongSoundFontRecord(-1);
    ASSERT_NE(saved, 0u);
    // Five bytes of device data are rounded up to 6, plus the 42 in front.
    EXPECT_EQ(le16s(s->ptr(saved)), 48);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->ptr(saved) + 2)), "SF Device");
    EXPECT_TRUE(mf::SoundFontCommand(m, 0x104));
    EXPECT_TRUE(mf::SoundFontCommand(m, 4));
    // The sixth byte is the zero from that rounding, and it is handed to the device along with the
    // data.
    EXPECT_EQ(restored, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0}));
    EXPECT_TRUE(mf::SoundFontCommand(m, 5));
    EXPECT_EQ(mf::SongSoundFontRecord(-1), 0u);
}

TEST_F(ProgramNamesTest, InstrumentsForTheLibrarian) {
    const int32_t before = Make(env::kEnvTypeInstrument);
    // Marks an older object as selected, so the test can see that creating an instrument takes the
    // selection away from it.
    Obj(before)[80] = 1;
    const int32_t n = mf::CreateInstrumentObject(5, 9, "From the librarian, a very long name indeed");
    ASSERT_GT(n, 0);
    const uint8_t* o = Obj(n);
    EXPECT_EQ(o[81], env::kEnvTypeInstrument);
    // The first argument lands in byte 143 and the second in byte 142, in reverse order.
    EXPECT_EQ(o[143], 5);
    EXPECT_EQ(o[142], 9);
    EXPECT_EQ(le16(o + 90), 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(o + 101), 31), "From the librarian, a very long");
    EXPECT_EQ(env::EnvObjects().default_layer, 0);
    EXPECT_EQ(o[80], 1) << "selected alone";
    EXPECT_EQ(Obj(before)[80], 0);
    // A second one lands beside the first on their layer, not on the same spot.
    const int32_t second = mf::CreateInstrumentObject(5, 10, "Second");
    ASSERT_GT(second, 0);
    // Bytes 82 and 84 hold the two coordinates. A difference in one of them is enough here; the
    // overlap checks below cover the size of the objects as well.
    EXPECT_NE(std::make_pair(le16(Obj(n) + 82), le16(Obj(n) + 84)),
              std::make_pair(le16(Obj(second) + 82), le16(Obj(second) + 84)));
    EXPECT_FALSE(env::EnvObjectOverlaps(n));
    EXPECT_FALSE(env::EnvObjectOverlaps(second));
}
