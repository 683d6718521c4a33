#pragma once

#include "Bank.h"
#include "Phasors.h"

#include <cmath>

/** The one runner of the Live bank's bands, whichever bank they sit in: a block of eight
    bands for one sample (runBlock), through its steps: each band's cascade, its
    instantaneous frequency, the mend, the up voices and the down voices' roots and sums.
    The two kinds of band (RealBands, RegionBands) differ only where their input, their
    poles and their down voices' sums do. Always inlined, so that they vectorise inside the
    banks' loops at the width each loop is built for. */
namespace live
{
// Floors that keep silence finite: a power added before a square root or a division.
constexpr float tinyPower = 1.0e-30f;

// For its up voices a band has settled after an onset once the +2 octave voice's weight
// for the wide bank has fallen below this: until then a rise is its own build-up.
constexpr float settledFade = 0.5f;

/** Lane l's instantaneous frequency from its band output z = (re, im): the step
    z conj(last z), smoothed, as a unit phasor e^{j omega} (ur, ui). Keeps z for the next
    sample and sin (omega - centre), the partial's detuning from the band's centre. */
[[gnu::always_inline]] inline void followStep (BandBlock& k, int l, float re, float im, float& ur, float& ui) noexcept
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

/** Lane l's up voice: the mended phasor squared (once more for the +2 octave voice),
    turned by the voice's tap slope times the detuning, at the band's level as the voice
    hears it, through the voice's tap. */
template <bool fourthPower>
[[gnu::always_inline]] inline void upVoiceOf (const BandBlock& k, int voice, int l, float& re, float& im) noexcept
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
    const auto heard = k.upHeard[voice - upVoice][l];
    const auto pr = (sr * c - si * s) * heard, pim = (sr * s + si * c) * heard;
    re = pr * k.tapRe[voice][l] - pim * k.tapIm[voice][l];
    im = pr * k.tapIm[voice][l] + pim * k.tapRe[voice][l];
}

/** An up voice into the lanes' complex sums. */
template <bool fourthPower>
[[gnu::always_inline]] inline void addUpVoice (BandBlock& k, int voice, float* sumRe, float* sumIm) noexcept
{
#pragma GCC unroll 1
    for (int l = 0; l < lanes; ++l)
    {
        float re, im;
        upVoiceOf<fourthPower> (k, voice, l, re, im);
        sumRe[l] += re;
        sumIm[l] += im;
    }
}

/** An up voice of a wide block that weighs its repeats: the share that repeats after the
    note's period into `repeating`, the rest into the sums. */
template <bool fourthPower>
[[gnu::always_inline]] inline void splitUpVoice (BandBlock& k, int voice, const float* __restrict weight, float* __restrict sumRe,
                                                 float* __restrict sumIm, float* __restrict repeatingRe, float* __restrict repeatingIm) noexcept
{
#pragma GCC unroll 1
    for (int l = 0; l < lanes; ++l)
    {
        float re, im;
        upVoiceOf<fourthPower> (k, voice, l, re, im);
        const auto g = weight[l];
        sumRe[l] += re - g * re;
        sumIm[l] += im - g * im;
        repeatingRe[l] += g * re;
        repeatingIm[l] += g * im;
    }
}

/** How well each band of a wide block repeats after `periodSeconds` (0: none known), from
    this sample's output z (lastRe, lastIm) and its detuning (RepeatGate). The fraction of
    a sample turns z back by the band's frequency, e^{jx} to third order. */
[[gnu::always_inline]] inline void weighRepeats (const BandBlock& k, RepeatGate& __restrict g, float periodSeconds) noexcept
{
    constexpr auto mask = RepeatGate::history - 1;
    const auto period = periodSeconds * g.rate;
    const auto known = period > 1.0f && period < (float) (RepeatGate::history - 2);
    const auto whole = known ? (int) (period + 0.5f) : 1;
    const auto fraction = known ? period - (float) whole : 0.0f;

    // Until a period is known the sums stay empty; with one, they forget over a period.
    const auto forget = known ? 1.0f - 1.0f / period : 0.0f, counts = known ? 1.0f : 0.0f;
    float* __restrict nowRe = g.pastRe[g.written & mask];
    float* __restrict nowIm = g.pastIm[g.written & mask];
    const float* __restrict thenRe = g.pastRe[(g.written - whole) & mask];
    const float* __restrict thenIm = g.pastIm[(g.written - whole) & mask];
#pragma GCC unroll 1
    for (int l = 0; l < lanes; ++l)
    {
        const auto zr = k.lastRe[l], zi = k.lastIm[l];
        const auto x = (g.centre[l] + k.detune[l]) * fraction;
        const auto c = 1.0f - 0.5f * x * x, s = x * (1.0f - x * x * (1.0f / 6.0f));
        const auto qr = thenRe[l] * c + thenIm[l] * s, qi = thenIm[l] * c - thenRe[l] * s;
        const auto dr = zr - qr, di = zi - qi;
        g.mismatch[l] = forget * g.mismatch[l] + counts * (dr * dr + di * di);
        g.power[l] = forget * g.power[l] + counts * (zr * zr + zi * zi + qr * qr + qi * qi);
        const auto differs = g.mismatch[l] / (g.power[l] + tinyPower);
        g.weight[l] = counts * std::min (1.0f, std::max (0.0f, (0.5f - differs) * (1.0f / 0.3f)));
        nowRe[l] = zr;
        nowIm[l] = zi;
    }
    g.written = (g.written + 1) & mask;
}

/** The two kinds of band a block may hold. The two-bank range's take a real sample, run
    one pole through every section and sum their down voices as real signals; a region
    bank's take their region's complex sample (moved down by its carrier), run a pole per
    section and sum every voice as complex (the carrier moves them back up). */
struct RealBands
{
    static constexpr bool complexInput = false;
};

struct RegionBands
{
    static constexpr bool complexInput = true;
};

/** Per-lane sums of a block's voices: real and imaginary parts, in Voice order. */
struct VoiceLanes
{
    float re[voiceCount][lanes], im[voiceCount][lanes];
};

/** Per lane, whether the band rose as at a note: for the down voices, and for the up
    voices (Onsets). */
struct RisingLanes
{
    float down[lanes] {}, up[lanes] {};
};

/** How a block's bands are heard: a bank's crossfade weight is base + slope min (fade, 1)
    (the narrow bank 1 - fade, the wide one fade where a narrow one runs beside it, else 1);
    a band rises above its slow average by more than risingFloor at a new note. */
struct BlockWeights
{
    float base = 1.0f, slope = 0.0f;
    float risingFloor = 0.0f;
};

/** The down voices' roots: both follow the fourth root (the root aligner turns it), the
    square root is its square. */
[[gnu::always_inline]] inline void followRoots (BandBlock& k) noexcept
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

/** Lane l's cascade of `order` sections for the input (xr, xi); leaves the last section's
    output in (re, im). */
template <typename Kind, int order>
[[gnu::always_inline]] inline void runCascade (BandBlock& k, int l, float xr, float xi, float& re, float& im) noexcept
{
    if constexpr (! Kind::complexInput)
    {
        // One pole for every section.
        const auto pr = k.poleRe[0][l], pim = k.poleIm[0][l];
        re = k.stageRe[0][l] * pr - k.stageIm[0][l] * pim + xr * k.inputGainRe[l];
        im = k.stageRe[0][l] * pim + k.stageIm[0][l] * pr + xr * k.inputGainIm[l];
        k.stageRe[0][l] = re;
        k.stageIm[0][l] = im;
        for (int s = 1; s < order; ++s)
        {
            const auto r = k.stageRe[s][l] * pr - k.stageIm[s][l] * pim + re;
            const auto i = k.stageRe[s][l] * pim + k.stageIm[s][l] * pr + im;
            k.stageRe[s][l] = re = r;
            k.stageIm[s][l] = im = i;
        }
    }
    else
    {
        re = k.stageRe[0][l] * k.poleRe[0][l] - k.stageIm[0][l] * k.poleIm[0][l] + (xr * k.inputGainRe[l] - xi * k.inputGainIm[l]);
        im = k.stageRe[0][l] * k.poleIm[0][l] + k.stageIm[0][l] * k.poleRe[0][l] + (xr * k.inputGainIm[l] + xi * k.inputGainRe[l]);
        k.stageRe[0][l] = re;
        k.stageIm[0][l] = im;
        for (int s = 1; s < order; ++s)
        {
            const auto r = k.stageRe[s][l] * k.poleRe[s][l] - k.stageIm[s][l] * k.poleIm[s][l] + re;
            const auto q = k.stageRe[s][l] * k.poleIm[s][l] + k.stageIm[s][l] * k.poleRe[s][l] + im;
            k.stageRe[s][l] = re = r;
            k.stageIm[s][l] = im = q;
        }
    }
}

/** The mend of lane l: its band output z = (re, im) turned by the band's own phase at the
    instantaneous frequency (ur, ui), so that bands carrying one partial add in step; left
    as the unit phasor. z times the product of (1 - pole e^{-j omega}) carries the
    partial's own phase; with one pole for every section, its magnitude is |z| |d|^order. */
template <typename Kind, int order>
[[gnu::always_inline]] inline void mend (BandBlock& k, int l, float re, float im, float magnitude, float ur, float ui) noexcept
{
    if constexpr (! Kind::complexInput)
    {
        static_assert (order % 2 == 0, "the mend's magnitude is taken without a square root");
        const auto pr = k.poleRe[0][l], pim = k.poleIm[0][l];
        const auto dr = 1.0f - (pr * ur + pim * ui);
        const auto di = pr * ui - pim * ur;
        auto mr = dr, mi = di;
        for (int s = 1; s < order; ++s)
        {
            const auto r = mr * dr - mi * di;
            mi = mr * di + mi * dr;
            mr = r;
        }
        auto dPower = 1.0f;
        for (int s = 0; s < order / 2; ++s)
            dPower *= dr * dr + di * di;
        const auto toQ = 1.0f / (magnitude * dPower + tinyPower);
        k.unitRe[l] = (re * mr - im * mi) * toQ;
        k.unitIm[l] = (re * mi + im * mr) * toQ;
    }
    else
    {
        auto mr = 1.0f, mi = 0.0f;
        for (int s = 0; s < order; ++s)
        {
            const auto pr = k.poleRe[s][l], pim = k.poleIm[s][l];
            const auto dr = 1.0f - (pr * ur + pim * ui);
            const auto di = pr * ui - pim * ur;
            const auto r = mr * dr - mi * di;
            mi = mr * di + mi * dr;
            mr = r;
        }
        const auto wr = re * mr - im * mi, wi = re * mi + im * mr;
        const auto toQ = 1.0f / std::sqrt (wr * wr + wi * wi + tinyPower);
        k.unitRe[l] = wr * toQ;
        k.unitIm[l] = wi * toQ;
    }
}

/** A down voice into the lanes' sums, its root turned by the voice's tap slope times the
    detuning (small: e^{jx} to second order), at the band's heard level, through the
    voice's tap: as a real signal from real bands, complex from a region's. */
template <typename Kind>
[[gnu::always_inline]] inline void addDownVoice (BandBlock& k, int voice, const float* rootRe, const float* rootIm, VoiceLanes& sums) noexcept
{
#pragma GCC unroll 1
    for (int l = 0; l < lanes; ++l)
    {
        const auto angle = k.tapSlope[voice][l] * k.detune[l];
        const auto c = 1.0f - 0.5f * angle * angle;
        if constexpr (! Kind::complexInput)
        {
            const auto hr = rootRe[l], hi = rootIm[l];
            const auto pr = hr * c - hi * angle, pim = hr * angle + hi * c;
            sums.re[voice][l] += k.heard[l] * (pr * k.tapRe[voice][l] - pim * k.tapIm[voice][l]);
        }
        else
        {
            const auto hr = rootRe[l] * k.heard[l], hi = rootIm[l] * k.heard[l];
            const auto pr = hr * c - hi * angle, pim = hr * angle + hi * c;
            sums.re[voice][l] += pr * k.tapRe[voice][l] - pim * k.tapIm[voice][l];
            sums.im[voice][l] += pr * k.tapIm[voice][l] + pim * k.tapRe[voice][l];
        }
    }
}

/** Where a wide block that weighs its repeats sends them: its gate, the note's period in
    seconds (0: none known), and the sums of the repeating up voices. */
struct Repeats
{
    RepeatGate* gate = nullptr;
    float periodSeconds = 0.0f;
    VoiceLanes* sums = nullptr;
};

/** One block of eight bands for one sample of its rate, input (xr, xi): each band's
    cascade, instantaneous frequency and mend, how loud each voice hears it, whether it rises
    as at a note (`rising` lanes set, when it watches), and the active voices into `sums`
    (the up voices' repeating share into repeats.sums, where the block has a gate). */
template <typename Kind, int order>
[[gnu::always_inline]] inline void runBlock (BandBlock& k, float xr, float xi, const BlockWeights& weights, const ActiveVoices& active,
                                             VoiceLanes& sums, RisingLanes* rising, const Repeats& repeats = {}) noexcept
{
    for (int l = 0; l < lanes; ++l)
    {
        float re, im;
        runCascade<Kind, order> (k, l, xr, xi, re, im);
        const auto magnitude = std::sqrt (re * re + im * im + tinyPower);

        float ur, ui;
        followStep (k, l, re, im, ur, ui);
        mend<Kind, order> (k, l, re, im, magnitude, ur, ui);

        if constexpr (! Kind::complexInput)
        {
            const auto heardAt = [&] (float fade) { return magnitude * (weights.base + weights.slope * std::min (fade, 1.0f)); };
            const auto up2Fade = k.upFade[up2Voice - upVoice][l];
            k.heard[l] = heardAt (k.fade[l]);
            k.fade[l] *= k.fadeDecay[l];
            for (int u = 0; u < upVoices; ++u)
            {
                k.upHeard[u][l] = heardAt (k.upFade[u][l]);
                k.upFade[u][l] *= k.upFadeDecay[u][l];
            }

            // A new note without a new attack: the band rising well above its slow average.
            // For the up voices, the band's own build-up after an onset is none: until the
            // band has settled, that average keeps up with it.
            const auto slow = k.slowMagnitude[l] + (magnitude - k.slowMagnitude[l]) * k.slowSmoothing[l];
            const auto follow = up2Fade > settledFade ? 1.0f : k.slowSmoothing[l];
            const auto settled = k.settledMagnitude[l] + (magnitude - k.settledMagnitude[l]) * follow;
            k.slowMagnitude[l] = slow;
            k.settledMagnitude[l] = settled;
            rising->down[l] = magnitude > onsetRatio * slow + weights.risingFloor ? 1.0f : rising->down[l];
            rising->up[l] = magnitude > onsetRatio * settled + weights.risingFloor ? 1.0f : rising->up[l];
        }
        else
        {
            k.heard[l] = k.upHeard[0][l] = k.upHeard[1][l] = magnitude;
        }
    }

    if (repeats.gate != nullptr)
    {
        weighRepeats (k, *repeats.gate, repeats.periodSeconds);
        const auto* weight = repeats.gate->weight;
        auto& repeating = *repeats.sums;
        if (active.up)
            splitUpVoice<false> (k, upVoice, weight, sums.re[upVoice], sums.im[upVoice], repeating.re[upVoice], repeating.im[upVoice]);
        if (active.up2)
            splitUpVoice<true> (k, up2Voice, weight, sums.re[up2Voice], sums.im[up2Voice], repeating.re[up2Voice], repeating.im[up2Voice]);
    }
    else
    {
        if (active.up)
            addUpVoice<false> (k, upVoice, sums.re[upVoice], sums.im[upVoice]);
        if (active.up2)
            addUpVoice<true> (k, up2Voice, sums.re[up2Voice], sums.im[up2Voice]);
    }
    if (active.sub || active.sub2)
        followRoots (k);
    if (active.sub)
        addDownVoice<Kind> (k, subVoice, k.halfRe, k.halfIm, sums);
    if (active.sub2)
        addDownVoice<Kind> (k, sub2Voice, k.quarterRe, k.quarterIm, sums);
}
} // namespace live
