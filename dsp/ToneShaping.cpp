#include "ToneShaping.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>

void applyDrive (float* samples, int n, float drive) noexcept
{
    if (n == 0 || drive <= 0.0001f)
        return;

    const auto k = 1.0f + 18.0f * drive;
    const auto norm = fastmath::tanh (k);

    // tanh as plain arithmetic, so that the loop vectorises; within two units in the last
    // place of the C library's.
    for (int i = 0; i < n; ++i)
        samples[i] = (1.0f - drive) * samples[i] + drive * fastmath::tanh (k * samples[i]) / norm;
}

void applyTone (juce::dsp::StateVariableTPTFilter<float>& filter, float* samples, const float* envelope, int n,
                float tone, float dynamics, double sampleRate) noexcept
{
    const auto depth = 4.0f * dynamics;
    const auto ceiling = std::min (18000.0f, 0.49f * (float) sampleRate);

    for (int i = 0; i < n; ++i)
    {
        auto cutoff = tone * (1.0f + envelope[i] * depth);
        cutoff = cutoff < 300.0f ? 300.0f : std::min (cutoff, ceiling);

        filter.setCutoffFrequency (cutoff);
        samples[i] = filter.processSample (0, samples[i]);
    }
}
