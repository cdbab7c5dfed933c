#pragma once
// CLSIDs of the filters in the test filter module.
#include "platform/vendor/directshow/com.h"

namespace dxtest {
inline mizar::ds::CLSID Clsid(int n) {
    static const char* const kIds[] = {
        "{D0000001-0000-4000-8000-000000000001}", // float pass-through
        "{D0000002-0000-4000-8000-000000000002}", // mono to stereo
        "{D0000003-0000-4000-8000-000000000003}", // PCM only
        "{D0000004-0000-4000-8000-000000000004}", // two pages and a fixed-size state
        "{D0000005-0000-4000-8000-000000000005}", // gives back 96 frames fewer
        "{D0000006-0000-4000-8000-000000000006}", // crashes when asked about a format
        "{D0000007-0000-4000-8000-000000000007}", // three pins
        "{D0000008-0000-4000-8000-000000000008}", // page 0
        "{D0000009-0000-4000-8000-000000000009}", // page 1
        "{D000000A-0000-4000-8000-00000000000A}", // takes float, gives six channels
        "{D000000B-0000-4000-8000-00000000000B}", // a tone at the frequency of its state, paged
    };
    return mizar::ds::Guid(kIds[n]);
}
enum {
    kPass,
    kMonoToStereo,
    kPcmOnly,
    kPaged,
    kShort,
    kCrash,
    kThreePins,
    kPage0,
    kPage1,
    kSixChannels,
    kTone,
    kCount
};
} // namespace dxtest
