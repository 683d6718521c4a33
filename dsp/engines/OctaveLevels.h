#pragma once

#include "dsp/maths/Glide.h"

#include <array>

/** The levels of an octave stack's five voices, as the panel sets them: the direct voice,
    two and one octaves down, one and two octaves up. */
struct OctaveLevels
{
    float direct, sub2, sub, up, up2;
};

/** The five levels as an octave stack follows them, each gliding. A shifted voice whose
    level rests at or below silentLevel is left out of the block, and costs nothing. */
class OctaveLevelGlides
{
public:
    static constexpr float silentLevel = 0.00001f;

    void prepare (double sampleRate)
    {
        direct.prepare (sampleRate);
        for (auto& level : voices)
            level.prepare (sampleRate);
    }

    void reset() noexcept
    {
        direct.reset();
        for (auto& level : voices)
            level.reset();
    }

    /** Heads for a block's levels. Returns which shifted voices sound in its n samples; the
        glide of one that does not moves on by n meanwhile. */
    std::array<bool, 4> follow (const OctaveLevels& levels, int n) noexcept
    {
        direct.setTarget (levels.direct);
        const std::array<float, 4> targets { levels.sub2, levels.sub, levels.up, levels.up2 };
        std::array<bool, 4> sounding {};

        for (size_t v = 0; v < voices.size(); ++v)
        {
            voices[v].setTarget (targets[v]);
            sounding[v] = ! voices[v].staysAtOrBelow (silentLevel);

            if (! sounding[v])
                voices[v].skip (n);
        }

        return sounding;
    }

    Glide direct;
    std::array<Glide, 4> voices; // two and one octaves down, one and two up
};
