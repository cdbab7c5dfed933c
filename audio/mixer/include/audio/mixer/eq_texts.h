#pragma once
// The texts of the EQ value codes 0..127 (frequency, gain, Q) of strips and the environment's EQ
// display. Codes come from song files: each routine clamps its code to 0..127. Each writes into a
// buffer of at least kEqTextSize bytes and answers the text's length.
#include <string>

namespace mizar::audio::config {

constexpr int kEqTextSize = 8;

// 20 Hz doubling every 12 codes, linear between; fixed: five characters, at least three places.
int EqFrequencyText(int code, bool fixed, char* buffer);
// Steps of 0.1875 dB around code 64, one decimal cut; fixed: sign, two places, five characters.
int EqGainText(int code, bool fixed, char* buffer);
// 0.0 to 3.0 with one decimal.
int EqQText(int code, char* buffer);

std::string EqFrequencyText(int code, bool fixed = false);
std::string EqGainText(int code, bool fixed = false);
std::string EqQText(int code);

} // namespace mizar::audio::config
