#pragma once

#include <cmath>

/** The level of the conditioned input, sample by sample, which tone, breath noise and
    vibrato follow: a level follower rising with attackSeconds and falling with
    releaseSeconds. */
class NoteEnvelope
{
public:
    static constexpr float attackSeconds = 0.005f;
    static constexpr float releaseSeconds = 0.08f;

    void prepare (double sampleRate)
    {
        const auto rate = (float) sampleRate;
        attack = std::exp (-1.0f / (attackSeconds * rate));
        release = std::exp (-1.0f / (releaseSeconds * rate));
        reset();
    }

    void reset() noexcept { inputEnvelope = 0.0f; }

    /** envelope[i] := the level after input[i]. */
    void process (const float* input, float* envelope, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const auto level = std::abs (input[i]);
            const auto coefficient = inputEnvelope < level ? attack : release;
            inputEnvelope = level + coefficient * (inputEnvelope - level);
            envelope[i] = inputEnvelope;
        }
    }

private:
    float attack = 0.0f, release = 0.0f;
    float inputEnvelope = 0.0f;
};
