// Module records: the scan of the module folder, sorted registration, loading through the
// platform's module loader with the interface version check, unloading, and binding a device to
// the module of its type (its element records are built on the first bind).
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "app/platform/alert.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/install.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/job_queue.h"
#include "platform/modules/modules.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
// Also passed as ^2 of the outdated alert. The alert in EnsureSurfaceModuleFolder spells the name
// out itself, so a change here has to be made there too.
const char* const kFolderName = "Control Surface Plug-ins 5.5.1";
// ^0 to ^2 are filled from the last SetAlertParams call. LoadSurfaceModule takes an answer of 1
// from this alert as Abort.
const char* const kAlertNotInstalled = "[1][^0 \"^1\" is not yet installed.|To install this file, please "
                                       "quit and copy it manually to the Haven folder.][Abort|Skip]";
const char* const kAlertNotModule = "[2][File \"^0\" is not a PatchHaven ^1 ^2 File!][Cancel]";
const char* const kAlertOutdated =
    "[3][Module file \"^0\" is outdated and cannot be used with this version of ^1.|Please get an update of "
    "the Module file and move it to the \"^2\" folder.][OK]";
const char* const kAlertTooNew = "[3][Module file \"^0\" is too new and cannot be used with this version|of "
                                 "^1.|Please get an update of the ^1 application file.][OK]";
const char* const kAlertCouldNotLoad = "[3][Could not load Module \"^0\"|(^1)|^2][Cancel]";
const char* const kAlertMissing = "[3][Module for device \"^0\" is missing][Cancel]";

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
std::string module_path(const std::string& name) {
    return SurfaceModuleFolder() + platform::MapModuleName(name + ".DLL");
}
// Walks the links rather than the records, so the head of the list needs no case of its own.
// AddSurfaceModuleFile relies on the order by name to end its search early.
void insert_sorted(SurfaceModule* m) {
    SurfaceModule** at = &L().modules;
    while (*at && (*at)->Name() < m->Name())
        at = &(*at)->next;
    m->next = *at;
    *at = m;
}
const char hex[] = "0123456789ABCDEF";
int16_t modifiers = 0;
} // namespace

int16_t& SurfaceModifierWord() {
    return modifiers;
}

SurfaceModule* SurfaceModuleList() {
    return L().modules;
}
// Null for a type outside 0 to 255 and for one without a record. A record found here may still be
// unloaded, with modinfo null.
SurfaceModule* SurfaceModuleForType(int type) {
    return type >= 0 && type < 256 ? L().by_type[type] : nullptr;
}
// A loaded module states its own type; one that is only registered is looked up in the table. 0
// means that neither gave a type.
int SurfaceModuleTypeOf(const SurfaceModule* m) {
    if (!m) return 0;
    if (m->modinfo) return m->modinfo->type & 0xFF;
    for (int t = 0; t < 256; ++t)
        if (L().by_type[t] == m) return t;
    return 0;
}

void SetSurfaceProgramFolder(const std::string& folder) {
    L().program_folder = folder;
    if (!L().program_folder.empty() && L().program_folder.back() != '/') L().program_folder += '/';
    // The cached module folder was derived from the old program folder; emptied, it is worked out
    // again on the next call. An empty program folder makes that call fall back to the
    // executable's own folder.
    L().module_folder.clear();
}

std::string SurfaceModuleFolder() {
    LayerState& s = L();
    if (s.module_folder.empty()) {
        if (s.program_folder.empty()) {
            char buf[PATH_MAX];
            // readlink writes no terminating zero, so the string is built from the returned
            // length. If it fails, "./x" is cut after its last slash and gives "./".
            ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
            std::string exe = n > 0 ? std::string(buf, size_t(n)) : std::string("./x");
            s.program_folder = exe.substr(0, exe.rfind('/') + 1);
        }
        s.module_folder = s.program_folder + kFolderName + "/";
    }
    return s.module_folder;
}

int EnsureSurfaceModuleFolder() {
    std::string f = SurfaceModuleFolder();
    // The folder string ends in a slash, which is taken off for stat and mkdir. mkdir makes one
    // level only, so the program folder must exist already.
    std::string bare = f.substr(0, f.size() - 1);
    struct stat st;
    if (::stat(bare.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 1;
    if (::mkdir(bare.c_str(), 0755) == 0) return 1;
    ShowSurfaceAlert("[3][Could not create folder Control Surface Plug-ins 5.5.1][OK]");
    return 0;
}

void ScanSurfaceModuleFolder() {
    if (L().scan_done) return;
    // Set before the loop, so a bind that happens while a module is loading does not start a
    // second scan.
    L().scan_done = true;
    for (const std::string& path : platform::FindModules(SurfaceModuleFolder(), "*.DLL"))
        AddSurfaceModuleFile(path.substr(path.rfind('/') + 1));
}

// Gives the existing record if the name is known, otherwise loads the file at once, because its
// type is only known from its modinfo. A file that fails to load leaves no record behind.
SurfaceModule* AddSurfaceModuleFile(const std::string& file_name) {
    size_t dot = file_name.rfind('.');
    std::string name = dot == std::string::npos ? file_name : file_name.substr(0, dot);
    for (SurfaceModule* m = L().modules; m; m = m->next) {
        if (m->Name() == name) return m;
        if (m->Name() > name) break;
    }
    auto* m = new SurfaceModule;
    // Three blanks hold the place of the two type digits and the flag character, which
    // LoadSurfaceModule writes after the module's init.
    m->name_block = "   " + name;
    if (LoadSurfaceModule(m) != 0) {
        delete m;
        return nullptr;
    }
    insert_sorted(m);
    return m;
}

// Registers a module without loading it, from two upper-case hex digits, a flag character and the
// name: "1AP" and a name give type 1 * 16 + 10 = 26 with flag 0x02. A bad first digit returns -1,
// a bad second one -2. A name that is refused, has no file or meets a type already taken returns
// 0.
int RegisterSurfaceModuleName(const char* text) {
    if (!text) return -1;
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    // The second character is read only if the first is a digit, so an empty string is not read
    // past its end.
    int hi = digit(text[0]), lo = hi < 0 ? -1 : digit(text[1]);
    if (hi < 0 || lo < 0) return -1 - (hi < 0 ? 0 : 1);
    int type = hi * 16 + lo;
    std::string name = std::strlen(text) > 3 ? std::string(text + 3) : std::string();
    // The name comes from a stored file: only a plain file name of the module folder is taken.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos)
        return 0;
    if (!file_exists(module_path(name)) || L().by_type[type]) return 0;
    auto* m = new SurfaceModule;
    m->name_block = std::string(text, 3) + name;
    m->flags = text[2] == 'P' ? 0x02 : text[2] == '&' ? 0x10 : 0;
    L().by_type[type] = m;
    insert_sorted(m);
    return type;
}

// Returns 0 when the module is loaded, also if it was before. On failure the library is let go and
// the type table restored, but the record stays with its owner.
int LoadSurfaceModule(SurfaceModule* m) {
    if (!m) return -2;
    if (m->modinfo) return 0;
    LayerState& s = L();
    std::string name = m->Name();
    std::string path = module_path(name);
    // Leaves before any state is changed, so there is nothing to undo.
    if (SurfaceRealtimeBusy()) return -1;
    s.loading = m;
    int result = 0;
    SurfaceModule* previous_of_type = nullptr;
    int type = -1;
    app::SetAlertParams("Module", name.c_str());
    // Abort gives -128, which also brings up the could-not-load alert below; any other answer
    // gives -1, which ends quietly.
    if (!file_exists(path)) result = app::ShowAlert(1, kAlertNotInstalled) == 1 ? -128 : -1;
    if (result == 0) {
        m->library = platform::LoadModule(path);
        if (!m->library) result = 2; // the loader's "file not loadable"
    }
    if (result == 0) {
        auto* mi = static_cast<SurfaceModInfo*>(platform::FindSymbol(m->library, "modinfo"));
        if (!mi) {
            app::SetAlertParams(path.c_str(), "3.0.1b1", "Module");
            ShowSurfaceAlert(kAlertNotModule);
            m->status = -1;
            result = -2;
        } else {
            m->modinfo = mi;
            mi->host_context = m;
            type = mi->type & 0xFF;
            // The newest module of a type takes the table entry. The former one is remembered so
            // that a failed version check can put it back.
            previous_of_type = s.by_type[type];
            s.by_type[type] = m;
            int16_t version = int16_t(mi->interface_version);
            if (version < int16_t(kSurfaceInterfaceLowest) || version > int16_t(kSurfaceInterfaceHighest)) {
                app::SetAlertParams(path.c_str(), "Mizar Control Surfaces", kFolderName);
                ShowSurfaceAlert(version < int16_t(kSurfaceInterfaceLowest) ? kAlertOutdated : kAlertTooNew);
                m->status = -1;
                result = -1;
            }
        }
    }
    if (result == 0) {
        SurfaceModInfo* mi = m->modinfo;
        // The host table has to be in place before init, as the module's code can use it from
        // there on.
        mi->host_table = SurfaceHostTable;
        CallSurfaceModuleInit(m);
        const SurfaceModelRecord* d0 = SurfaceDeviceDescriptionAt(mi, 0);
        uint8_t f = d0 ? d0->flags : 0;
        // If both bits are set, 'P' wins. Type 26 writes "1A" before this character, the same form
        // that RegisterSurfaceModuleName reads.
        char flag = (f & 0x02) ? 'P' : (f & 0x10) ? '&' : ' ';
        m->name_block[0] = hex[type >> 4];
        m->name_block[1] = hex[type & 15];
        m->name_block[2] = flag;
        m->flags = flag == 'P' ? 0x02 : flag == '&' ? 0x10 : 0;
        if (BuildOfferedModels(m) && ModelListExists()) BuildModelList(false);
        // Devices of this type may have existed before the module was loaded, or lost their
        // binding when it was unloaded; they get the id of the new modinfo here.
        bool bound = false;
        for (Handle d = s.list_head; d; d = NextSurfaceDevice(d))
            if (d->data[devhdr::kType] == type) {
                Put32(d, devhdr::kModule, SurfaceIdOf(mi));
                bound = true;
            }
        if (bound) {
            SurfaceSetupChanged(1);
            QueueSurfaceRefresh(nullptr, 0, -1);
        }
    } else {
        // Init has not run on this path, so the release entry is taken out before
        // UnloadSurfaceModule would call it.
        if (m->modinfo) m->modinfo->release_entry = nullptr;
        UnloadSurfaceModule(m);
        if (type >= 0) s.by_type[type] = previous_of_type;
        // -1 means that the user was already told or chose to go on, so no second alert follows.
        if (result != -1) {
            std::string number = std::to_string(result);
            app::SetAlertParams(name.c_str(), number.c_str(), "");
            ShowSurfaceAlert(kAlertCouldNotLoad);
        }
    }
    s.loading = nullptr;
    return result;
}

int CallSurfaceModuleInit(SurfaceModule* m) {
    if (!m) return -1;
    if (m->modinfo && m->modinfo->init_entry) {
        // While in_init is set, the text list functions read this module's lists instead of those
        // of the current device's module.
        L().in_init = m;
        m->modinfo->init_entry();
        L().in_init = nullptr;
    }
    m->status = 0;
    return 0;
}

int NotifySurfaceModuleRelease(SurfaceModule* m, int32_t argument) {
    if (!m || !m->modinfo || !m->modinfo->release_entry) return 1;
    return m->modinfo->release_entry(argument);
}

// Undoes a load but keeps the record in the list and in by_type, so LoadSurfaceModule can load it
// again. The library goes last, because modinfo and the release entry lie inside it.
int32_t UnloadSurfaceModule(SurfaceModule* m) {
    if (!m) return 0;
    int32_t freed = 0;
    if (m->texts) {
        freed += int32_t(app::HandleGetSize(m->texts));
        app::HandleFree(m->texts);
        m->texts = nullptr;
    }
    if (m->modinfo) {
        NotifySurfaceModuleRelease(m, 0);
        // Devices hold the id of modinfo; it is zeroed before SurfaceForgetObject drops that id,
        // and a zero makes the next bind look for the module again.
        for (Handle d = L().list_head; d; d = NextSurfaceDevice(d))
            if (DeviceModInfo(d) == m->modinfo) Put32(d, devhdr::kModule, 0);
        SurfaceForgetObject(m->modinfo);
        m->modinfo = nullptr;
    }
    if (m->library) {
        platform::FreeModule(m->library);
        m->library = nullptr;
    }
    return freed + int32_t(sizeof(SurfaceModule));
}

void UnloadAllSurfaceModules() {
    for (SurfaceModule* m = L().modules; m; m = m->next)
        UnloadSurfaceModule(m);
}

namespace {
// Builds the element records of a device that holds only its header.
bool build_elements(Handle d, SurfaceModule* m, bool creating) {
    SurfaceModInfo* mi = m->modinfo;
    const SurfaceModelRecord* desc = SurfaceDeviceDescriptionAt(mi, d->data[devhdr::kModelLow]);
    if (!desc || !desc->runs || desc->element_count <= 0) return false;
    int count = desc->element_count;
    Put16(d, devhdr::kElementCount, uint16_t(count));
    if (!SurfaceSetHandleSize(d, kDeviceHeaderBytes + kElementBytes * uint32_t(count))) return false;
    // SurfaceElementRunOf takes only an index, so the device has to be current before the loop.
    L().current = d;
    for (int k = 0; k < count; ++k) {
        const SurfaceElementRun* r = SurfaceElementRunOf(k);
        uint8_t* e = ElementAt(d, k);
        if (!r) continue;
        e[3] = r->type;
        e[2] = r->mode_mask;
        // The top two bits of the run's flags are not carried over: 0xC005 is stored as 0x0005.
        platform::put_le16(e, r->flags & 0x3FFF);
    }
    // element_entry gets the whole record and may write its header. For a device that already had
    // settings, the header is put back from this copy afterwards.
    uint8_t saved[kDeviceHeaderBytes];
    std::memcpy(saved, d->data, kDeviceHeaderBytes);
    if (!mi->element_entry || !mi->element_entry(d->data)) {
        // Back to the bare header, the size by which BindSurfaceDevice knows that elements are
        // still to be built.
        SurfaceSetHandleSize(d, kDeviceHeaderBytes);
        return false;
    }
    if (creating) {
        if (platform::le16s(d->data + devhdr::kConnection) >= 0)
            Put16(d, devhdr::kTimeout, uint16_t(Get16(d, devhdr::kTimeout) + 200));
        if (d->data[devhdr::kMode] & 0x20)
            d->data[devhdr::kChannel] = uint8_t(d->data[devhdr::kDeviceId] + 1);
        if (mi->dispatch_entry) d->data[devhdr::kMode] |= 0x80;
    } else {
        std::memcpy(d->data, saved, kDeviceHeaderBytes);
        // Counted from the real size, since the copied header holds the count from before
        // element_entry ran.
        Put16(d, devhdr::kElementCount,
              uint16_t((app::HandleGetSize(d) - kDeviceHeaderBytes) / kElementBytes));
    }
    return true;
}
} // namespace

// Works on L().current and returns its modinfo, or null if it can't be bound. A failure sets
// kDevModuleUnavailable, which makes later calls return at once, so the user isn't alerted on
// every bind.
SurfaceModInfo* BindSurfaceDevice(bool refresh) {
    LayerState& s = L();
    Handle d = s.current;
    if (!d || (DeviceState(d) & kDevModuleUnavailable)) return nullptr;
    SurfaceModInfo* mi = DeviceModInfo(d);
    SurfaceModule* m = SurfaceModuleForType(d->data[devhdr::kType]);
    if (!mi) {
        if (!m) {
            ScanSurfaceModuleFolder();
            m = SurfaceModuleForType(d->data[devhdr::kType]);
        }
        if (!m) {
            if (d != s.default_device) {
                std::string n = SurfaceDeviceName(d);
                app::SetAlertParams(n.c_str());
                ShowSurfaceAlert(kAlertMissing);
            }
            SetDeviceState(d, DeviceState(d) | kDevModuleUnavailable);
            return nullptr;
        }
        if (LoadSurfaceModule(m) != 0) {
            SetDeviceState(d, DeviceState(d) | kDevModuleUnavailable);
            return nullptr;
        }
        mi = m->modinfo;
        Put32(d, devhdr::kModule, SurfaceIdOf(mi));
        // Records installed from an older module's defaults are made anew.
        ReinstallOutdatedDefaults(d);
    }
    // The table may have no entry for a device that is already bound; LoadSurfaceModule left the
    // record in host_context.
    if (!m) m = static_cast<SurfaceModule*>(mi->host_context);
    if (app::HandleGetSize(d) <= kDeviceHeaderBytes) {
        s.loading = m;
        bool ok = build_elements(d, m, s.creating);
        s.loading = nullptr;
        // The module's element_entry may have made another device current.
        s.current = d;
        if (!ok) {
            SetDeviceState(d, DeviceState(d) | kDevModuleUnavailable);
            return nullptr;
        }
    }
    Put32(d, devhdr::kDeadline, mi->period_ms);
    if (refresh) TakeOverSurfacePorts();
    uint16_t st = DeviceState(d);
    // A device can be reset twice: on its first bind, and again once the MIDI ports are open. With
    // both bits set nothing is left to do.
    if ((st & kDevResetDone) && (st & kDevResetPortsOpen)) return mi;
    bool was_reset = st & kDevResetDone;
    bool ports_open = midi::MidiPortsOpen();
    st |= kDevResetDone;
    if (ports_open) st |= kDevResetPortsOpen;
    // Stored before reset_entry is called, so a bind made from inside it finds the reset already
    // recorded. was_reset keeps the earlier value for the tests below.
    SetDeviceState(d, st);
    // Bound first with the ports closed, a device is reset at once; on a later bind with them
    // open, the entry runs again only for the port owner.
    if ((!was_reset || (ports_open && d == s.port_owner)) && mi->reset_entry) {
        // The upper half of engine_state is 0xFFFF only while reset_entry runs; the lower half is
        // kept.
        s.engine_state = (s.engine_state & 0xFFFF) | 0xFFFF0000u;
        mi->reset_entry();
        s.engine_state &= 0xFFFF;
        s.current = d;
        if (mi->job_entry) ScheduleSurfaceModuleJob(d, 0);
    }
    if (!was_reset) Put16(d, devhdr::kSelected, 0xFFFF);
    return mi;
}

// Binds a device other than the current one by making it current for the call. The previous one
// comes back whether the bind succeeds or not.
SurfaceModInfo* BindSurfaceDeviceFor(Handle device) {
    Handle previous = L().current;
    L().current = device;
    SurfaceModInfo* mi = BindSurfaceDevice(false);
    L().current = previous;
    return mi;
}

SurfaceModInfo* ReloadSurfaceModuleForType(int type) {
    SurfaceModule* m = SurfaceModuleForType(type);
    if (!m) return nullptr;
    int16_t& w = SurfaceModifierWord();
    // Either of the two lowest bits counts as both: 13 becomes 15 and forces the reload, while 12
    // stays 12 and does not. The changed value stays in the shared word.
    if (w & 0x03) w |= 0x03;
    bool forced = w == 15;
    if (forced) UnloadSurfaceModule(m);
    if (LoadSurfaceModule(m) != 0) return nullptr;
    if (forced) {
        // The type stands in the upper half while the windows are retargeted, 26 as 0x001A0000,
        // and is cleared right after.
        L().engine_state = (L().engine_state & 0xFFFF) | (uint32_t(type) << 16);
        RetargetDeviceWindows();
        L().engine_state &= 0xFFFF;
    }
    return m->modinfo;
}

namespace {
int run_module_job(const uint8_t*, int32_t device_id, int32_t) {
    auto* d = static_cast<Handle>(SurfaceObjectOf(uint32_t(device_id)));
    // The index is tested before the device's data is read; a device no longer in the list ends
    // the job here.
    if (SurfaceDeviceIndex(d) == 0xFFFF) return 0;
    SurfaceModInfo* mi = DeviceModInfo(d);
    if (mi && mi->job_entry) mi->job_entry(reinterpret_cast<intptr_t>(d));
    return 0;
}
} // namespace

// Returns 0 without a job if the device is not in the list, else 1. The delay passed on is n times
// 1000, so n = 0 asks for no delay, as after a reset.
int ScheduleSurfaceModuleJob(Handle device, int n) {
    if (SurfaceDeviceIndex(device) == 0xFFFF) return 0;
    // The job carries the device's side-table id: the device may be gone when it runs.
    midi::ScheduleJobNow(uint32_t(n) * 1000u, run_module_job, int32_t(SurfaceIdOf(device)), 0);
    return 1;
}

} // namespace mizar::hardware::surface
