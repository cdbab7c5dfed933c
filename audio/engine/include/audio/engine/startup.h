#pragma once
#include <cstdint>
// What the program's start-up and shutdown ask of the audio engine.

namespace mizar::audio {

// Allocates the audio layer's five fixed buffers as handles once; a second call returns at once.
void InitAudioBufferHandles();
// Starts every family that has a factory and whose bit the enabled mask sets (their own start-up
// lines and failure reports included). The program starts its families with AudioEnginesStart.
void StartAudioDrivers();
// Stops and releases every audio driver family at shutdown.
void StopAudioDrivers();
// 1 starts, 0 stops the current driver object; answers whether it was running.
bool StartAudioDriver(int start);
// "Calibrate to Audio": runs the calibration of the current sample rate, through the runner the
// window side installs (its progress window), else in the background on the MIDI timer.
void AudioCalibrate(int a, int b);
using AudioCalibrateRunner = void (*)(int32_t rate, bool force);
AudioCalibrateRunner& AudioCalibrateRunnerOf();

} // namespace mizar::audio
