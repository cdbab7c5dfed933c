// A stand-in for the DS2416 card maker's library: it exports the library's functions and
// simulates one card behind them (boards, a handle per part, values that setters put into effect
// and getters read back, the word clock's connections, and the texts, units, maxima and default
// records of the 40 effect types), so the program's card code can run and be tested without the
// card.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "ymix2416/ymix2416_observer.h"

namespace {

constexpr int kEffectTypes = 40;
constexpr int kEffectParameters = 64;

Ymix2416Observer& observer() {
    static Ymix2416Observer quiet = {nullptr, 1, 1, 0, 0};
    static Ymix2416Observer* o = [] {
        void* found = dlsym(RTLD_DEFAULT, YMIX2416_OBSERVER_SYMBOL);
        return found ? static_cast<Ymix2416Observer*>(found) : &quiet;
    }();
    return *o;
}

struct Card {
    std::mutex lock;
    intptr_t next_handle = 0x1000;
    std::map<intptr_t, std::string> parts;                     // handle -> group
    std::map<std::tuple<intptr_t, std::string, intptr_t, intptr_t>, intptr_t> values;
    int16_t defaults[kEffectTypes][kEffectParameters] = {};
    char text[kEffectTypes][kEffectParameters][24] = {};
    char value_text[64] = {};
    Card() {
        for (int t = 0; t < kEffectTypes; ++t)
            for (int p = 0; p < kEffectParameters; ++p) {
                defaults[t][p] = int16_t(t * 100 + p);
                std::snprintf(text[t][p], sizeof text[t][p], "Type%d Prm%d", t, p);
            }
    }
};
Card& card() {
    static Card c;
    return c;
}

bool starts(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// One library call: `verb` is the name after the group ("SetValue"), `group` the group ("Fader").
intptr_t simulate(const char* name, const intptr_t* a, int n) {
    Card& c = card();
    std::lock_guard<std::mutex> l(c.lock);
    std::string full = name + 7; // after "DS2416_"
    std::string group = full.substr(0, full.find('_'));
    std::string verb = full.substr(group.size() + 1);
    Ymix2416Observer& o = observer();
    if (group == "Caps") {
        if (verb == "GetNumBoards") return o.boards;
        return 0;
    }
    if (verb == "Create") {
        intptr_t h = c.next_handle++;
        c.parts[h] = group;
        o.live_handles = int32_t(c.parts.size());
        return h;
    }
    if (n < 1 || !c.parts.count(a[0])) return -1; // not a handle of ours
    intptr_t h = a[0];
    if (verb == "Free") {
        c.parts.erase(h);
        o.live_handles = int32_t(c.parts.size());
        return 0;
    }
    if (group == "Clock" && verb == "GetConnectStatus") return o.connections;
    if (group == "Effect") {
        auto type_ok = [](intptr_t t) { return t >= 0 && t < kEffectTypes; };
        auto prm_ok = [](intptr_t p) { return p >= 0 && p < kEffectParameters; };
        if (verb == "GetEffDefault") return type_ok(a[1]) ? reinterpret_cast<intptr_t>(c.defaults[a[1]]) : 0;
        if (verb == "GetEffPrmName")
            return type_ok(a[1]) && prm_ok(a[2]) ? reinterpret_cast<intptr_t>(c.text[a[1]][a[2]]) : 0;
        if (verb == "GetEffPrmUnit") {
            static const char* units[] = {"dB", "ms", "Hz", nullptr};
            return reinterpret_cast<intptr_t>(prm_ok(a[2]) ? units[a[2] % 4] : nullptr);
        }
        if (verb == "GetEffPrmMax") return prm_ok(a[2]) ? 100 + a[2] : 0;
        if (verb == "GetEffPrmData") {
            std::snprintf(c.value_text, sizeof c.value_text, "%ld", long(a[3]));
            return reinterpret_cast<intptr_t>(c.value_text);
        }
        if (verb == "SetEffPrm") { // (processor, type, parameter, value)
            c.values[{h, "Typ", a[1], 0}] = a[2];
            return c.values[{h, "Prm", a[1], a[3]}] = a[4] + o.answer_offset;
        }
        if (verb == "SetEffAll") {
            c.values[{h, "Typ", a[1], 0}] = a[2];
            return 0;
        }
        if (verb == "GetEffTyp") return c.values[{h, "Typ", a[1], 0}];
        if (verb == "GetEffPrm") return c.values[{h, "Prm", a[1], a[2]}];
        return 0;
    }
    bool indexed = verb.find("Aux") != std::string::npos || verb.find("Bus") != std::string::npos;
    if (starts(verb.c_str(), "Set")) {
        std::string what = verb.substr(3);
        if (n == 2) return c.values[{h, what, 0, 0}] = a[1] + o.answer_offset;
        if (indexed && n == 3) return c.values[{h, what, a[1], 0}] = a[2] + o.answer_offset;
        // SetAll, SetTFGQ: several values at once.
        for (int i = 1; i < n; ++i)
            c.values[{h, what, i, 0}] = a[i];
        return 0;
    }
    if (starts(verb.c_str(), "Get")) {
        std::string what = verb.substr(3);
        if (group == "Meter" && (what == "ValuePeak" || what == "ValueHold")) return 0x10;
        return c.values[{h, what, indexed && n == 2 ? a[1] : 0, 0}];
    }
    return 0;
}

intptr_t call(const char* name, const intptr_t* a, int n) {
    Ymix2416Observer& o = observer();
    if (o.record) o.record(name, a, n);
    return simulate(name, a, n);
}

} // namespace

#define YMIX_PARAMS_0 void
#define YMIX_VALUES_0 0
#define YMIX_PARAMS_1 intptr_t a0
#define YMIX_VALUES_1 a0
#define YMIX_PARAMS_2 intptr_t a0, intptr_t a1
#define YMIX_VALUES_2 a0, a1
#define YMIX_PARAMS_3 intptr_t a0, intptr_t a1, intptr_t a2
#define YMIX_VALUES_3 a0, a1, a2
#define YMIX_PARAMS_4 intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3
#define YMIX_VALUES_4 a0, a1, a2, a3
#define YMIX_PARAMS_5 intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4
#define YMIX_VALUES_5 a0, a1, a2, a3, a4
#define YMIX_PARAMS_17 intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9, intptr_t a10, intptr_t a11, intptr_t a12, intptr_t a13, intptr_t a14, intptr_t a15, intptr_t a16
#define YMIX_VALUES_17 a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16
#define YMIX_PARAMS_30 intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9, intptr_t a10, intptr_t a11, intptr_t a12, intptr_t a13, intptr_t a14, intptr_t a15, intptr_t a16, intptr_t a17, intptr_t a18, intptr_t a19, intptr_t a20, intptr_t a21, intptr_t a22, intptr_t a23, intptr_t a24, intptr_t a25, intptr_t a26, intptr_t a27, intptr_t a28, intptr_t a29
#define YMIX_VALUES_30 a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21, a22, a23, a24, a25, a26, a27, a28, a29

#define YMIX2416_FUNCTION(name, arguments)                                                       \
    extern "C" __attribute__((visibility("default"))) intptr_t name(YMIX_PARAMS_##arguments) {   \
        const intptr_t values[] = {YMIX_VALUES_##arguments};                                     \
        return call(#name, values, arguments);                                                   \
    }
// The older library of the tests lacks the newest function.
#ifdef YMIX2416_WITHOUT_DEFAULT
#define YMIX2416_FUNCTION_NEWEST(name, arguments)
#endif
#include "ymix2416/ymix2416_functions.h"
