#pragma once

#include "Bank.h"
#include "Phasors.h"

#include <cmath>

/** The steps every block of eight bands takes with its bands' outputs, whichever bank it
    sits in (the two-bank range's BandBlock, a region bank's Block): following each band's
    instantaneous frequency, and making the up voices and the down voices' roots from its
    mended phasor. Always inlined, so that they vectorise inside the banks' loops at the
    width each loop is built for. */
namespace live
{
// Floors that keep silence finite: a power added before a square root or a division.
constexpr float tinyPower = 1.0e-30f;

/** Lane l's instantaneous frequency from its band output z = (re, im): the step
    z conj(last z), smoothed, as a unit phasor e^{j omega} (ur, ui). Keeps z for the next
    sample and sin (omega - centre), the partial's detuning from the band's centre. */
template <typename Block>
[[gnu::always_inline]] inline void followStep (Block& k, int l, float re, float im, float& ur, float& ui) noexcept
{
    const auto stepRe = re * k.lastRe[l] + im * k.lastIm[l];
    const auto stepIm = im * k.lastRe[l] - re * k.lastIm[l];
    const auto sr = k.stepRe[l] + (stepRe - k.stepRe[l]) * k.smoothing[l];
    const auto si = k.stepIm[l] + (stepIm - k.stepIm[l]) * k.smoothing[l];
    k.stepRe[l] = sr;
    k.stepIm[l] = si;
    k.lastRe[l] = re;
    k.lastIm[l] = im;
    const auto toUnit = 1.0f / std::sqrt (sr * sr + si * si + tinyPower);
    ur = sr * toUnit;
    ui = si * toUnit;
    k.detune[l] = ui * k.centreRe[l] - ur * k.centreIm[l];
}

/** An up voice into the lanes' complex sums: the mended phasor squared (once more for the
    +2 octave voice), turned by the voice's tap slope times the detuning, at the band's
    heard level, through the voice's tap. */
template <bool fourthPower, typename Block>
[[gnu::always_inline]] inline void addUpVoice (Block& k, int voice, float* sumRe, float* sumIm) noexcept
{
#pragma GCC unroll 1
    for (int l = 0; l < lanes; ++l)
    {
        const auto ur = k.unitRe[l], ui = k.unitIm[l];
        auto sr = ur * ur - ui * ui, si = 2.0f * ur * ui;
        if constexpr (fourthPower)
        {
            const auto fr = sr * sr - si * si;
            si = 2.0f * sr * si;
            sr = fr;
        }
        float c, s;
        turn (k.tapSlope[voice][l] * k.detune[l], c, s);
        const auto pr = (sr * c - si * s) * k.heard[l], pim = (sr * s + si * c) * k.heard[l];
        sumRe[l] += pr * k.tapRe[voice][l] - pim * k.tapIm[voice][l];
        sumIm[l] += pr * k.tapIm[voice][l] + pim * k.tapRe[voice][l];
    }
}

/** The down voices' roots: both follow the fourth root (the root aligner turns it), the
    square root is its square. */
template <typename Block>
[[gnu::always_inline]] inline void followRoots (Block& k) noexcept
{
#pragma GCC unroll 1
    for (int l = 0; l < lanes; ++l)
    {
        nearestRoot (k.unitRe[l], k.unitIm[l], k.halfRe[l], k.halfIm[l]);
        nearestRoot (k.halfRe[l], k.halfIm[l], k.quarterRe[l], k.quarterIm[l]);
        const auto qr = k.quarterRe[l], qi = k.quarterIm[l];
        k.halfRe[l] = qr * qr - qi * qi;
        k.halfIm[l] = 2.0f * qr * qi;
    }
}
} // namespace live
