#pragma once

#include "dsp/chain/Voicing.h"

#include <array>
#include <cstddef>
#include <utility>

class TovrelinProcessor;

/** The knob positions a voicing sets, in each parameter's own units, in the order they
    are applied. Neither the input gain nor the engine is part of a voicing. */
struct VoicingKnobs
{
    float direct, sub2, sub, up, up2, drive, tone, body, dynamics, attack, vibrato, breath, ensemble, reverb, mix, outGain;
};

/** One voicing: its name in the "preset" choice, what it gives the chain's filters, and
    its knob row. */
struct Voicing
{
    const char* name;
    VoicingRow filters; // formant peaks (Hz, Q, dB), low cut (Hz), breath colour (Hz, Q)
    VoicingKnobs knobs;
};

/** The twelve voicings, in the order of the "preset" choice: the index is the voicing
    index. The first is the default: the knob parameters' defaults are its row. */
// clang-format off
inline constexpr std::array<Voicing, 12> voicings { {
    //                     formant peaks                                                      low cut  breath Hz, Q
    //                     direct sub2  sub    up     up2   drive  tone      body   dyn   attack vib   breath ens    rev    mix   out
    { "Organ",             { { { { 220.0f, 0.7f, 2.0f }, { 2600.0f, 1.0f, -3.0f }, {} } }, 2,       55.0f,   3000.0f, 0.8f },
                           { 0.85f, 0.0f, 0.7f,  0.7f,  0.2f, 0.05f, 8000.0f,  0.3f,  0.1f, 0.0f,  0.0f, 0.0f,  0.35f, 0.15f, 1.0f, 0.0f } },
    { "String Machine",    { { { { 350.0f, 1.0f, 4.0f }, { 1500.0f, 1.4f, 3.0f }, { 3000.0f, 1.2f, 2.0f } } }, 3, 130.0f, 3000.0f, 0.8f },
                           { 0.5f,  0.0f, 0.25f, 0.35f, 0.0f, 0.0f,  6000.0f,  0.7f,  0.2f, 0.35f, 0.15f, 0.08f, 0.85f, 0.35f, 1.0f, 1.0f } },
    { "Synth Brass",       { { { { 600.0f, 1.2f, 5.0f }, { 1200.0f, 1.4f, 4.0f }, { 2600.0f, 1.2f, 3.0f } } }, 3, 150.0f, 3000.0f, 0.8f },
                           { 0.7f,  0.0f, 0.5f,  0.2f,  0.0f, 0.5f,  7000.0f,  0.7f,  0.5f, 0.04f, 0.1f, 0.05f, 0.25f, 0.2f,  1.0f, 0.0f } },
    { "Octave Bass",       { { { { 120.0f, 0.9f, 4.0f }, { 300.0f, 1.0f, 2.0f }, {} } }, 2,         30.0f,   3000.0f, 0.8f },
                           { 0.55f, 0.5f, 0.9f,  0.0f,  0.0f, 0.18f, 1800.0f,  0.5f,  0.3f, 0.0f,  0.0f, 0.0f,  0.0f,  0.05f, 1.0f, 0.0f } },
    { "Cello (Bowed)",     { { { { 250.0f, 1.4f, 5.0f }, { 600.0f, 1.2f, 3.0f }, { 2000.0f, 1.0f, 2.0f } } }, 3,  75.0f,  3500.0f, 0.8f },
                           { 0.5f,  0.0f, 0.5f,  0.15f, 0.0f, 0.05f, 5000.0f,  0.7f,  0.3f, 0.4f,  0.25f, 0.12f, 0.55f, 0.3f,  1.0f, 1.0f } },
    { "Shimmer 12-String", { { { { 3000.0f, 1.0f, 3.0f }, { 6000.0f, 1.2f, 3.0f }, {} } }, 2,      200.0f,  3000.0f, 0.8f },
                           { 0.7f,  0.0f, 0.0f,  0.7f,  0.5f, 0.0f,  12000.0f, 0.4f,  0.15f, 0.02f, 0.05f, 0.0f, 0.45f, 0.4f,  1.0f, 0.0f } },
    { "Trumpet",           { { { { 1200.0f, 1.4f, 6.0f }, { 2400.0f, 1.3f, 4.0f }, { 3500.0f, 1.2f, 2.0f } } }, 3, 250.0f, 2500.0f, 1.0f },
                           { 0.85f, 0.0f, 0.0f,  0.25f, 0.0f, 0.35f, 9000.0f,  0.75f, 0.6f, 0.02f, 0.12f, 0.06f, 0.15f, 0.2f,  1.0f, 0.0f } },
    { "Saxophone",         { { { { 1000.0f, 1.3f, 6.0f }, { 1500.0f, 1.4f, 4.0f }, { 2700.0f, 1.2f, 2.0f } } }, 3, 150.0f, 1800.0f, 1.0f },
                           { 0.8f,  0.0f, 0.2f,  0.1f,  0.0f, 0.3f,  6500.0f,  0.8f,  0.5f, 0.05f, 0.18f, 0.15f, 0.25f, 0.25f, 1.0f, 0.0f } },
    { "Flute",             { { { { 800.0f, 1.0f, 3.0f }, { 1600.0f, 1.2f, 2.0f }, {} } }, 2,        250.0f,  4000.0f, 0.7f },
                           { 0.9f,  0.0f, 0.0f,  0.15f, 0.0f, 0.0f,  3800.0f,  0.5f,  0.35f, 0.08f, 0.2f, 0.28f, 0.3f,  0.3f,  1.0f, 1.0f } },
    { "Pipe Organ",        { { { { 300.0f, 0.8f, 2.0f }, { 2000.0f, 1.0f, -2.0f }, {} } }, 2,       50.0f,   3000.0f, 0.8f },
                           { 0.8f,  0.3f, 0.7f,  0.7f,  0.4f, 0.0f,  9000.0f,  0.4f,  0.1f, 0.0f,  0.0f, 0.04f, 0.45f, 0.55f, 1.0f, -1.0f } },
    { "Warm Pad",          { { { { 500.0f, 0.8f, 2.0f }, { 1200.0f, 1.0f, 2.0f }, {} } }, 2,        80.0f,   3000.0f, 0.8f },
                           { 0.5f,  0.0f, 0.4f,  0.4f,  0.1f, 0.0f,  4500.0f,  0.5f,  0.2f, 0.5f,  0.1f, 0.0f,  0.9f,  0.5f,  1.0f, 1.0f } },
    { "Accordion Musette", { { { { 500.0f, 1.2f, 4.0f }, { 1300.0f, 1.3f, 3.0f }, { 2600.0f, 1.1f, 2.0f } } }, 3, 120.0f, 2000.0f, 1.0f },
                           { 0.8f,  0.0f, 0.3f,  0.5f,  0.0f, 0.1f,  7000.0f,  0.7f,  0.2f, 0.0f,  0.0f, 0.06f, 0.7f,  0.15f, 1.0f, 0.0f } },
} };
// clang-format on

/** The voicings' names in choice order, for the "preset" parameter. */
inline constexpr auto voicingNames = []
{
    std::array<const char*, voicings.size()> names {};
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = voicings[i].name;
    return names;
}();

/** The voicing whose knob row the parameters start at. */
inline constexpr const Voicing& defaultVoicing = voicings[0];

/** A voicing's knob positions as (parameter ID, plain value) pairs, in the order they are
    applied. */
std::array<std::pair<const char*, float>, 16> knobSettings (const VoicingKnobs& knobs);

/** What choosing voicing `index` (0..11) does to a processor, as the editor's selector
    does it: "preset", then the sixteen knob parameters, each written as one whole gesture
    (begin, value, end) that the host sees; the voicing's filters follow "preset" at the
    next block. Other indices do nothing. */
void applyVoicing (TovrelinProcessor& target, int index);
