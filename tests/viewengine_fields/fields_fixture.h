#pragma once
// A fresh song with its tempo list and field state, and a helper that puts time signatures into
// the signature list.
#include "score/signatures.h"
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
        mizar::score::Signatures() = {};
    }
    void TearDown() override {
        view::ResetFields();
        SongTest::TearDown();
    }
    // A time signature numerator / (1 << code) at `position`.
    void Signature(int32_t position, uint8_t numerator, uint8_t code) {
        ASSERT_NE(SongObjectGetOrCreate(kTableSignatures, 0, 0), 0u);
        auto m = Model({{Word(position, 0x10), code, numerator}});
        ASSERT_NE(InsertEventSorted(kTableSignatures, 0, int32_t(Word(position, 0x10)), m.data(), 1, 0), 0u);
    }
    void FrameRate(int type) { song->data()[kFrameRateByte] = uint8_t(type); }
};

} // namespace fieldstest
