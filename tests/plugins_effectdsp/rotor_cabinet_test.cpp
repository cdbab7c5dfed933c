// The rotor cabinet through its own interface: motor glides and speed-mode handling, the cabinet
// presets' balance, the mic distance, and outputs that are written whatever they held.
#include "kernel_harness.h"
#include "plugins/effectdsp/rotor_cabinet.h"
#include "plugins/framework/dsp_path.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace mizar::plugins;
using namespace mizar::plugins::fxtest;

namespace {

constexpr float kRate = 44100.0f;

struct Rotor {
    FakeOwner owner;
    RotorCabinetKernel kernel{512};
    RotorCabinet* cab = nullptr;
    Rotor() {
        owner.SetChannelCounts(2, 2);
        kernel.ProcessorSetOwner(&owner);
        kernel.RotorCabinetKernelSetup(kRate);
        cab = kernel.cabinet.get();
        const float v[8] = {0, 0, 0, 0, 6.2f, 1, 0.6f, 120};
        RotorCabinetApply(*cab, v);
        kernel.RotorCabinetKernelReset();
    }
    std::vector<Signal> Run(const Signal& in, int32_t block = 512) {
        return RunKernel(kernel, {in, in}, Blocks{{block}});
    }
};

// How far a motor's speed has come from `from` towards its target.
float Progress(const RotorMotor& m, float from) {
    return (m.speed - from) / (m.targetSpeed - from);
}

TEST(RotorCabinet, MotorsGlideFromSlowToFastInTheirTimes) {
    for (float scale : {1.0f, 0.5f}) {
        Rotor r;
        r.cab->RotorCabinetSetMotorTimeScale(scale);
        const float hornSlow = r.cab->hornMotor->speed, drumSlow = r.cab->drumMotor->speed;
        EXPECT_GT(hornSlow, 0.0f);
        r.cab->RotorCabinetSetSpeedMode(2);
        r.Run(Constant(int32_t(1.45f * scale * kRate), 0.0f));
        EXPECT_NEAR(Progress(*r.cab->hornMotor, hornSlow), 0.9f, 0.02f) << scale;
        r.Run(Constant(int32_t((4.8f - 1.45f) * scale * kRate), 0.0f));
        EXPECT_NEAR(Progress(*r.cab->drumMotor, drumSlow), 0.9f, 0.02f) << scale;
    }
    Rotor r;
    r.cab->RotorCabinetSetMotorTimeScale(0);
    r.cab->RotorCabinetSetSpeedMode(2);
    r.Run(Constant(1, 0.0f));
    EXPECT_FLOAT_EQ(r.cab->hornMotor->speed, r.cab->hornMotor->targetSpeed);
    EXPECT_FLOAT_EQ(r.cab->drumMotor->speed, r.cab->drumMotor->targetSpeed);
}

TEST(RotorCabinet, SpeedModesAndMotorControl) {
    struct Case {
        int32_t control;
        float mode;
        int32_t horn, drum;
    } cases[] = {{0, 2.9f, 2, 2}, {0, -0.5f, 0, 0}, {1, 0, 0, 2}, {1, 1, 1, 1},
                 {2, 0, 0, 1},    {2, 2, 2, 2},     {3, 0, 0, 0}};
    for (const Case& c : cases) {
        Rotor r;
        r.cab->RotorCabinetSetMotorControl(c.control);
        r.cab->RotorCabinetSetSpeedMode(c.mode);
        EXPECT_EQ(r.cab->hornMotor->mode, c.horn) << c.control << " " << c.mode;
        EXPECT_EQ(r.cab->drumMotor->mode, c.drum) << c.control << " " << c.mode;
    }
    Rotor r;
    r.cab->RotorCabinetSetMotorControl(7); // unknown: stored, motors untouched
    r.cab->RotorCabinetSetSpeedMode(2);
    EXPECT_EQ(r.cab->hornMotor->mode, 0);
}

TEST(RotorCabinet, CabinetPresetsBalanceHornAndDrum) {
    Rotor r;
    r.cab->RotorCabinetSetCabinetType(3);
    EXPECT_GT(r.cab->hornLine1->outputGain1, r.cab->hornLine1->outputGain0); // horn louder right
    EXPECT_GT(r.cab->drumLine1->outputGain0, r.cab->drumLine1->outputGain1); // drum louder left
    // The preset ends with a reset: the motors are at their speed at once.
    EXPECT_EQ(r.cab->hornMotor->speed, r.cab->hornMotor->targetSpeed);

    // Type 2 leaves no horn band (only the filters' denormal guard).
    r.cab->RotorCabinetSetCabinetType(2);
    r.Run(Noise(2048, 5));
    EXPECT_LT(Peak(Signal(r.cab->Signal(4), r.cab->Signal(4) + 512)), 1e-12f);

    // Mic distance 1 silences both horn paths; 0 gives 0.23 times the level.
    r.cab->RotorCabinetSetMicDistance(1.0f);
    EXPECT_EQ(r.cab->leftPath->inputGain, 0.0f);
    EXPECT_EQ(r.cab->rightPath->inputGain, 0.0f);
    r.cab->RotorCabinetSetMicDistance(0.0f);
    EXPECT_FLOAT_EQ(r.cab->rightPath->inputGain, 0.23f);
}

TEST(RotorCabinet, OutputsAreWrittenNotAddedAndMayBeTheInput) {
    const Signal in = Noise(1300, 8);
    Rotor a, b, c;
    const auto clean = a.Run(in, 1300);
    EXPECT_GT(Rms(clean[0]), 0.01f);
    EXPECT_GT(Rms(clean[1]), 0.01f);
    // Dirty output buffers.
    Signal x = in, l(1300, 3.0f), rr(1300, -2.0f);
    ChannelBufferRecord ri[5], ro[2];
    ri[0].samples = x.data();
    ri[0].frames = 1300;
    ri[1] = ri[0];
    ro[0].samples = l.data();
    ro[1].samples = rr.data();
    ro[0].frames = ro[1].frames = 1300;
    EXPECT_EQ(b.kernel.ProcessorProcess(ri, ro), 1300); // 512 + 512 + 276
    EXPECT_TRUE(SameSamples(l, clean[0]));
    EXPECT_TRUE(SameSamples(rr, clean[1]));
    // In place on the input.
    Signal y = in, z(1300, 0.0f);
    ri[0].samples = y.data();
    ro[0].samples = y.data();
    ro[1].samples = z.data();
    c.kernel.ProcessorProcess(ri, ro);
    EXPECT_TRUE(SameSamples(y, clean[0]));
    // In place on the second output, and both outputs on one buffer (the second channel's samples
    // last), each from a fresh cabinet.
    Rotor e, f;
    Signal w = in, v(1300, 4.0f);
    ri[0].samples = w.data();
    ro[0].samples = v.data();
    ro[1].samples = w.data();
    e.kernel.ProcessorProcess(ri, ro);
    EXPECT_TRUE(SameSamples(v, clean[0]));
    EXPECT_TRUE(SameSamples(w, clean[1]));
    Signal one(1300, 1.0f);
    ri[0].samples = x.data();
    ro[0].samples = ro[1].samples = one.data();
    x = in;
    f.kernel.ProcessorProcess(ri, ro);
    EXPECT_TRUE(SameSamples(one, clean[1]));
    // Interleaved input and outputs (every second sample).
    Rotor d;
    Signal inter(2 * 1300, 7.0f), both(2 * 1300, 5.0f);
    for (size_t i = 0; i < 1300; ++i)
        inter[2 * i] = in[i];
    ri[0].samples = inter.data();
    ri[0].stride = 2;
    ri[0].frames = 1300;
    ro[0].samples = both.data();
    ro[1].samples = both.data() + 1;
    ro[0].stride = ro[1].stride = 2;
    EXPECT_EQ(d.kernel.ProcessorProcess(ri, ro), 1300);
    for (size_t i = 0; i < 1300; ++i) {
        ASSERT_EQ(both[2 * i], clean[0][i]) << i;
        ASSERT_EQ(both[2 * i + 1], clean[1][i]) << i;
    }
    ri[0].stride = ro[0].stride = ro[1].stride = 1;
    // Empty blocks and a kernel without set-up process nothing.
    ri[0].frames = 0;
    EXPECT_EQ(c.kernel.ProcessorProcess(ri, ro), 0);
    RotorCabinetKernel none(512);
    ri[0].frames = 16;
    EXPECT_EQ(none.ProcessorProcess(ri, ro), 0);
}

// The cabinet's passes that run several blocks at once give each block's own passes' samples, over
// every preset, both deflector settings, motors gliding and blocks of many lengths.
TEST(RotorCabinet, CombinedPassesMatchBlockByBlock) {
    struct Case {
        int32_t type, deflector;
        float mode, micAngle;
    } cases[] = {{0, 0, 2, 120}, {1, 1, 0, 30}, {2, 0, 1, 180}, {3, 1, 2, 0}};
    const int32_t blocks[] = {512, 1, 77, 300, 5, 512};
    for (const Case& c : cases) {
        Rotor a, b;
        for (Rotor* r : {&a, &b}) {
            r->cab->RotorCabinetSetCabinetType(c.type);
            r->cab->RotorCabinetSetHornDeflector(c.deflector);
            r->cab->RotorCabinetSetMicAngle(c.micAngle);
            r->cab->RotorCabinetSetMotorTimeScale(0.05f);
            r->cab->RotorCabinetSetSpeedMode(c.mode); // the motors glide from the slow speed
        }
        const Signal in = Noise(512 * 40, uint32_t(3 + c.type));
        Signal x(512), al(512), ar(512), bl(512), br(512);
        size_t at = 0;
        for (int round = 0; round < 5; ++round) {
            for (int32_t n : blocks) {
                std::copy(in.begin() + std::ptrdiff_t(at), in.begin() + std::ptrdiff_t(at + size_t(n)),
                          x.begin());
                at += size_t(n);
                std::fill(al.begin(), al.end(), 0.0f), std::fill(ar.begin(), ar.end(), 0.0f);
                std::fill(bl.begin(), bl.end(), 0.0f), std::fill(br.begin(), br.end(), 0.0f);
                a.kernel.pieceFrames = b.kernel.pieceFrames = n;
                a.cab->SetInput(0, x.data()), b.cab->SetInput(0, x.data());
                a.cab->SetOutput(0, al.data()), a.cab->SetOutput(1, ar.data());
                b.cab->SetOutput(0, bl.data()), b.cab->SetOutput(1, br.data());
                a.cab->RotorCabinetProcess();
                b.cab->RotorCabinetProcessBlockByBlock();
                for (int32_t i = 0; i < n; ++i) {
                    ASSERT_EQ(al[size_t(i)], bl[size_t(i)])
                        << c.type << " frame " << at - size_t(n) + size_t(i);
                    ASSERT_EQ(ar[size_t(i)], br[size_t(i)])
                        << c.type << " frame " << at - size_t(n) + size_t(i);
                }
            }
        }
        EXPECT_GT(Rms(al), 0.001f) << c.type;
        EXPECT_EQ(a.cab->presence->band, b.cab->presence->band);
        EXPECT_EQ(a.cab->leftLowPass->w1, b.cab->leftLowPass->w1);
    }
}

// The four-lane forms (the generic path in force) and the wider ones the processor may have give the
// same samples.
TEST(RotorCabinet, VectorFormsAgree) {
    const Signal in = Noise(512 * 12, 21);
    std::vector<Signal> out[2];
    for (int32_t form = 0; form < 2; ++form) {
        if (form == 0) DspPathForceForTesting(kDspPathGeneric);
        Rotor r;
        r.cab->RotorCabinetSetMotorTimeScale(0.05f);
        r.cab->RotorCabinetSetSpeedMode(2);
        out[form] = RunKernel(r.kernel, {in, in}, Blocks{{512, 100, 24, 300}});
        DspPathRestoreForTesting();
    }
    EXPECT_GT(Rms(out[1][0]), 0.001f);
    EXPECT_TRUE(SameSamples(out[0][0], out[1][0]));
    EXPECT_TRUE(SameSamples(out[0][1], out[1][1]));
}

} // namespace
