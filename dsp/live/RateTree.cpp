#include "RateTree.h"

#include <juce_core/juce_core.h>

#include <initializer_list>

namespace live
{
namespace
{
using namespace halfband;

/** The allpass section on four lanes at once. */
inline void allpassLanes (float a, const float* __restrict x, float* __restrict lastIn, float* __restrict lastOut,
                          float* __restrict y) noexcept
{
    for (int v = 0; v < 4; ++v)
    {
        const auto r = a * (x[v] - lastOut[v]) + lastIn[v];
        lastIn[v] = x[v];
        lastOut[v] = r;
        y[v] = r;
    }
}

std::complex<double> allpassResponse (double a, double phi)
{
    const auto z = std::polar (1.0, -phi);
    return (a + z) / (1.0 + a * z);
}

/** Response of a two-path half-band at theta radians per sample of its fast rate. */
std::complex<double> halfBandResponse (std::initializer_list<float> path0, std::initializer_list<float> path1, double theta)
{
    std::complex<double> a0 = 1.0, a1 = 1.0;
    for (auto a : path0)
        a0 *= allpassResponse (a, 2.0 * theta);
    for (auto a : path1)
        a1 *= allpassResponse (a, 2.0 * theta);
    return 0.5 * (a0 + std::polar (1.0, -theta) * a1);
}
} // namespace

std::complex<double> halfband::decimatorResponse (double theta)
{
    return halfBandResponse ({ decimatorPath0 }, { decimatorPath1 }, theta);
}

std::complex<double> halfband::interpolatorResponse (double theta)
{
    return halfBandResponse ({ interpolatorPath0[0], interpolatorPath0[1] }, { interpolatorPath1 }, theta);
}

std::complex<double> halfband::cascade (double hz, double sampleRate, int levels, bool interpolation)
{
    std::complex<double> response = 1.0;
    for (int i = 0; i < levels; ++i)
    {
        const auto theta = 2.0 * juce::MathConstants<double>::pi * hz / (sampleRate / (double) (1 << i));
        response *= interpolation ? interpolatorResponse (theta) : decimatorResponse (theta);
    }
    return response;
}

void RateTree::prepare (int newLevelCount, const bool (&hasBands)[maxRateLevels]) noexcept
{
    levelCount = newLevelCount;
    for (int k = 0; k < maxRateLevels; ++k)
        levels[(size_t) k].hasBands = hasBands[k];
    reset();
}

void RateTree::reset() noexcept
{
    for (auto& level : levels)
    {
        level.decimator = {};
        level.interpolator = {};
        level.fasterInterpolator = {};
        std::fill (level.pending, level.pending + voiceCount, 0.0f);
    }
}

int RateTree::descend (float x, std::uint32_t clock, float (&levelInput)[maxRateLevels]) noexcept
{
    // Rate k + 1's even inputs wait in its path 1 for their odd partners.
    levelInput[0] = x;
    int depth = 0;
    while (depth + 1 < levelCount)
    {
        auto& next = levels[(size_t) depth + 1].decimator;
        const auto y = levelInput[depth];
        if (((clock >> depth) & 1u) == 0)
        {
            next.even[0] = allpass (decimatorPath1, y, next.in[1][0], next.out[1][0]);
            break;
        }
        levelInput[++depth] = 0.5f * (allpass (decimatorPath0, y, next.in[0][0], next.out[0][0]) + next.even[0]);
    }
    return depth;
}

void RateTree::ascend (int depth, const LevelVoices (&voices)[maxRateLevels], const float (&joining)[maxRateLevels][voiceCount],
                       float (&out)[voiceCount], int lowest) noexcept
{
    // Each rate's voices through its interpolator give this sample of the faster rate and
    // leave the next one pending.
    float below[voiceCount] {};
    if (depth + 1 < levelCount)
        for (int v = 0; v < voiceCount; ++v)
            below[v] = levels[(size_t) depth + 1].pending[v];
    for (int k = depth; k > lowest; --k)
    {
        auto& level = levels[(size_t) k];
        const auto& made = voices[k];
        auto& h = level.interpolator;
        static_assert (voiceCount == 4);
        float lane[voiceCount], y[voiceCount];
        for (int v = 0; v < voiceCount; ++v)
            lane[v] = made.sums[v] + joining[k][v] + below[v];
        allpassLanes (interpolatorPath0[0], lane, h.in[0], h.out[0], y);
        allpassLanes (interpolatorPath0[1], y, h.in[1], h.out[1], below);
        allpassLanes (interpolatorPath1, lane, h.in[2], h.out[2], level.pending);

        // The complex voices: the half-band moved up by a quarter of the faster rate
        // (z^-1 -> -z^-1, path 1 times j). Only the real part of its output is needed,
        // so path 0 takes the real part of the input and path 1 the imaginary part.
        if (level.hasBands)
        {
            auto& f = level.fasterInterpolator;
            for (int c = 0; c < 2; ++c)
            {
                const int v = c == 0 ? upVoice : up2Voice;
                const auto z = shiftedAllpass (interpolatorPath0[0], made.fasterRe[c], f.in[0][c], f.out[0][c]);
                below[v] += shiftedAllpass (interpolatorPath0[1], z, f.in[1][c], f.out[1][c]);
                level.pending[v] -= shiftedAllpass (interpolatorPath1, made.fasterIm[c], f.in[2][c], f.out[2][c]);
            }
        }
    }
    for (int v = 0; v < voiceCount; ++v)
        out[v] = below[v] + (voices[lowest].sums[v] + joining[lowest][v]);
}
} // namespace live
