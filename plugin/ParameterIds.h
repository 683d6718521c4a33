#pragma once

#include <array>

/** The parameter IDs: the lasting keys of automation data and of saved states, so they
    never change. Spelled here and nowhere else in the product. */
namespace parameterIds
{
inline constexpr const char* inGain = "inGain";
inline constexpr const char* preset = "preset";
inline constexpr const char* direct = "direct";
inline constexpr const char* sub2 = "sub2";
inline constexpr const char* sub = "sub";
inline constexpr const char* up = "up";
inline constexpr const char* up2 = "up2";
inline constexpr const char* drive = "drive";
inline constexpr const char* tone = "tone";
inline constexpr const char* body = "body";
inline constexpr const char* dynamics = "dynamics";
inline constexpr const char* attack = "attack";
inline constexpr const char* vibrato = "vibrato";
inline constexpr const char* breath = "breath";
inline constexpr const char* ensemble = "ensemble";
inline constexpr const char* reverb = "reverb";
inline constexpr const char* mix = "mix";
inline constexpr const char* outGain = "outGain";
} // namespace parameterIds
