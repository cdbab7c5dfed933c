// The librarian link between two processes: a name query's round trip to a librarian running
// beside the program (a forked child answering over the same link), and the 128 names of
// " Update Using Matesync" of a Multi Instr. (its 128 names), against the 30 ms update cycle.
#include "midifunctions/librarian_link.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "environment/env_objects.h"
#include "midifunctions/program_names.h"
#include "platform/core/byteorder.h"
#include "platform/core/window_link.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mf = mizar::midifunctions;
namespace env = mizar::environment;
namespace song = mizar::song;
namespace pl = mizar::platform;

namespace {

// Both benchmarks build a Linked object, which forks a child that polls the link forever and
// answers through librarian(). The parent opens its own endpoint on the same runtime folder,
// starts the link and makes an instrument to ask about. Name requests travel from the parent as
// kNameQuery records and come back as kAnswer records. Each benchmark checks that the link works
// before its timed loop, so a dead link is reported as an error and not as a fast result.
constexpr double kUpdateCycleMs = 30.0;

// The child: greets back offering the name provider, and names every program it is asked about.
int32_t librarian(const pl::LinkRequest& q) {
    // A probe is answered by the return value alone; the greeting and the names go back as
    // separate messages to q.sender.
    if (q.kind == pl::LinkKind::Probe) return int32_t(mf::kLinkRegisteredAnswer);
    if (q.code == mf::linkcode::kHello) {
        // Fields are little-endian at fixed offsets, and the bytes not written here go out as
        // zero. The token is the child's own, because this handler runs in the child.
        uint8_t r[40] = {};
        pl::put_le32(r, mf::kLinkMagic);
        pl::put_le32(r + 4, mf::kLinkVersion);
        pl::put_le32(r + 12, pl::LinkEndpointToken());
        pl::put_le32(r + 20, pl::LinkEndpointToken());
        pl::LinkEndpointSend(q.sender, pl::LinkKind::CopyData, mf::linkcode::kHelloBack, r, sizeof r);
        return 0;
    }
    if (q.code == mf::linkcode::kNameQuery && q.data && q.size >= mf::names::kQueryRecordSize) {
        // The query is copied whole and sent back with only the name filled in, so its other bytes
        // return unchanged. Byte 2 takes the length without the terminator, 11 for "Grand Piano",
        // and the text fills bytes 3 to 13.
        std::vector<uint8_t> a(q.data, q.data + q.size);
        static const char kName[] = "Grand Piano";
        a[2] = uint8_t(sizeof kName - 1);
        std::memcpy(a.data() + 3, kName, sizeof kName - 1);
        pl::LinkEndpointSend(q.sender, pl::LinkKind::CopyData, mf::linkcode::kAnswer, a.data(),
                             uint32_t(a.size()));
        return 1;
    }
    return 0;
}

// Owns the child process, the temporary folder and the parent's side of the link for one benchmark
// run. The folder is put in the environment before the fork, so both processes inherit the same
// one.
struct Linked {
    pid_t child = -1;
    std::string folder;
    int32_t instrument = -1;
    Linked() {
        char pattern[] = "/tmp/mizar-link-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        child = ::fork();
        // The child never leaves this branch: it polls until it is killed, or ends with _exit,
        // which skips the exit handlers inherited from the parent. Only the parent runs the
        // benchmark code.
        if (child == 0) {
            pl::LinkEndpointSetServer(librarian);
            if (!pl::LinkEndpointOpen({}, 2)) ::_exit(2);
            for (;;)
                pl::LinkEndpointPoll(100);
        }
        ::usleep(100000);
        // The pause before this line gives the child time to open its endpoint before LinkStart
        // looks for a librarian.
        song::ResetSongModel();
        env::InstallEnvironmentSongServices();
        mf::InstallProgramNames();
        song::CreateNewSong(4 * 1024 * 1024);
        pl::LinkEndpointOpen({}, 1);
        mf::LinkStart(true);
        const song::Addr slot = env::EnvCreateObject(env::kEnvTypeInstrument, -1, -1, 0);
        // The slot's distance from the start of the environment table serves as the object's
        // number in later calls.
        instrument = int32_t(slot - song::TableStart(song::CurrentSong(), song::kTableEnvironment));
        uint8_t* o = song::CurrentSong()->ptr(env::EnvObjectOfSong(song::CurrentSong(), instrument));
        o[env::envobj::kChannel] = 2;
        o[env::envobj::kPort] = 1;
    }
    // The child loops without end, so it has to be killed, and waitpid then reaps it. The folder
    // goes last, when neither side uses it.
    ~Linked() {
        mf::LinkStop();
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        song::ResetSongModel();
        std::system(("rm -rf " + folder).c_str());
    }
};

void BM_NameQueryRoundTrip(benchmark::State& state) {
    Linked link;
    if (mf::LibrarianLink().slots[mf::kLinkNameProviderSlot] == 0) {
        state.SkipWithError("the librarian did not link");
        return;
    }
    int program = 0;
    for (auto _ : state) {
        // The mask cycles the program through 0 to 127, so two queries in a row never ask for the
        // same one: call 128 asks for 127, call 129 for 0 again.
        const char* name = mf::GetProgramName(link.instrument, uint16_t(program++ & 127), 2);
        benchmark::DoNotOptimize(name);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NameQueryRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_UpdateUsingMatesync(benchmark::State& state) {
    Linked link;
    const song::Addr slot = env::EnvCreateObject(env::kEnvTypeMultiInstrument, -1, -1, 0);
    const int32_t multi = int32_t(slot - song::TableStart(song::CurrentSong(), song::kTableEnvironment));
    uint8_t* o = song::CurrentSong()->ptr(env::EnvObjectOfSong(song::CurrentSong(), multi));
    o[env::envobj::kChannel] = 2;
    o[env::envobj::kPort] = 1;
    // One update outside the timing proves that names arrive. The child gives every program the
    // same name, so looking at a single slot is enough.
    mf::UpdateNamesFromProvider(multi);
    if (mf::NameSlotText(multi, mf::CurrentNameBank(multi), 5).find("Grand Piano") == std::string::npos) {
        state.SkipWithError("the provider's names did not arrive");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        mf::UpdateNamesFromProvider(multi);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The elapsed time spans all iterations: 60 ms over 10 iterations is 6 ms each, which gives 20
    // percent of the 30 ms cycle.
    state.counters["cycle_pct"] = 100.0 * ms / double(state.iterations()) / kUpdateCycleMs;
}
BENCHMARK(BM_UpdateUsingMatesync)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
