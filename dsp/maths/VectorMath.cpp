/*
 * Loops over arrays built on the inline maths of VectorMath.h: a batch of sines, and an
 * oscillator's phase ramp.
 */
#include "VectorMath.h"

namespace vectormath
{
void sines (const float* x, float* sine, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        float s, c;
        sinCos (x[i], s, c);
        sine[i] = s;
    }
}

void advancePhase (float& phase, float increment, float limit, float* phases, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        phases[i] = phase;
        phase += increment;
        // One subtraction per step: from 0.9 with increment 0.3 and limit 1, 1.2 becomes 0.2.
        if (phase > limit)
            phase -= limit;
    }
}
} // namespace vectormath
