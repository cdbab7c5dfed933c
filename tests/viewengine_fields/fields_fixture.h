#pragma once
// A fresh song with its tempo list and field state, and a helper that puts time signatures into
// the signature list.
#include "score/layout/signatures.h"
#include "platform/core/byteorder.h"
#include "song/event_texts.h"
#include "song/file/tempo.h"
#include "song_fixture.h"
#include "viewengine/position_fields.h"

namespace fieldstest {

using namespace songtest;
namespace view = mizar::view;

class FieldsTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        InstallTempoServices();
        view::ResetFields();
        mizar::score::ResetSignatureGlobals();
    }
    void TearDown() override {
        view::ResetFields();
        SongTest::TearDown();
    }
    // A time signature numerator / (1 << code) at `position`.
    void Signature(int32_t position, uint8_t numerator, uint8_t code) {
        ASSERT_NE(SongObjectGetOrCreate(kTableSignatures, 0, 0), 0u);
        ASSERT_NE(mizar::score::InsertSignatureEvent(0, position, numerator, code, 0, 0, false), 0u);
    }
    void FrameRate(int type) { song->data()[kFrameRateByte] = uint8_t(type); }
};

} // namespace fieldstest
