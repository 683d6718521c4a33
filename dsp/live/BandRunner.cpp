#include "BandRunner.h"

#include "BandSteps.h"
#include "Phasors.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace live
{
namespace
{
// A band of the two-bank range counts as rising (a new note without a new attack) when
// it rises above twice its own slow average by a fair share of the input's level: wide
// bands by bandOnsetShare, narrow ones, which keep partials apart, by narrowOnsetShare.
constexpr float bandOnsetShare = 0.15f, narrowOnsetShare = 0.05f;

/** Per-lane sums of the voices over a rate's bands (the up voices complex). */
struct LaneSums
{
    float sub2[lanes], sub[lanes], upRe[lanes], upIm[lanes], up2Re[lanes], up2Im[lanes];
    bool rising;
};

template <int order>
TOVRELIN_WIDER_ON_AVX2 void runBands (BandSet& set, float x, float inputLevel, ActiveVoices active, LaneSums& sums) noexcept
{
    static_assert (order % 2 == 0, "the mend's magnitude is taken without a square root");

    // The bank's crossfade weight is base + slope min (fade, 1): the narrow bank 1 - fade,
    // the wide one fade where a narrow one runs beside it, else 1 (fade above 1 holds).
    const float weightBase = set.narrow || ! set.fades ? 1.0f : 0.0f;
    const float weightSlope = ! set.fades ? 0.0f : (set.narrow ? -1.0f : 1.0f);
    // Both banks of the two-bank range watch for onsets: the wide one for louder notes, the
    // narrow one (which keeps partials apart) also for a new pitch at the same level. A band
    // counts only while it carries a fair share of the input's level: bands between
    // partials swing as those beat.
    const bool watchesOnsets = set.fades;
    const auto risingFloor = (set.narrow ? narrowOnsetShare : bandOnsetShare) * inputLevel + onsetFloor;
    float rising[lanes] {};

    for (auto& k : set.blocks)
    {
        for (int l = 0; l < lanes; ++l)
        {
            const auto pr = k.poleRe[0][l], pim = k.poleIm[0][l]; // every section's

            // The cascade: each section s <- input + pole s.
            auto re = k.stageRe[0][l] * pr - k.stageIm[0][l] * pim + x * k.inputGainRe[l];
            auto im = k.stageRe[0][l] * pim + k.stageIm[0][l] * pr + x * k.inputGainIm[l];
            k.stageRe[0][l] = re;
            k.stageIm[0][l] = im;
            for (int s = 1; s < order; ++s)
            {
                const auto r = k.stageRe[s][l] * pr - k.stageIm[s][l] * pim + re;
                const auto i = k.stageRe[s][l] * pim + k.stageIm[s][l] * pr + im;
                k.stageRe[s][l] = re = r;
                k.stageIm[s][l] = im = i;
            }
            const auto magnitude = std::sqrt (re * re + im * im + tinyPower);

            float ur, ui;
            followStep (k, l, re, im, ur, ui);

            // The mend: the band's phase at omega is -order arg (1 - pole e^{-j omega}), so
            // z (1 - pole e^{-j omega})^order carries the partial's own phase. Its magnitude
            // is |z| |d|^order.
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

            const auto fade = k.fade[l];
            k.heard[l] = magnitude * (weightBase + weightSlope * std::min (fade, 1.0f));
            k.fade[l] = fade * k.fadeDecay[l];

            // A new note without a new attack: the band rising well above its slow average.
            const auto slow = k.slowMagnitude[l] + (magnitude - k.slowMagnitude[l]) * k.slowSmoothing[l];
            k.slowMagnitude[l] = slow;
            rising[l] = magnitude > onsetRatio * slow + risingFloor ? 1.0f : rising[l];
        }

        if (active.up)
            addUpVoice<false> (k, upVoice, sums.upRe, sums.upIm);
        if (active.up2)
            addUpVoice<true> (k, up2Voice, sums.up2Re, sums.up2Im);
        if (active.sub || active.sub2)
            followRoots (k);

        // The down voices' turns are small (slopes below one): e^{jx} to second order.
        auto addDownVoice = [&k] (int voice, const float* rootRe, const float* rootIm, float* sum)
        {
#pragma GCC unroll 1
            for (int l = 0; l < lanes; ++l)
            {
                const auto angle = k.tapSlope[voice][l] * k.detune[l];
                const auto c = 1.0f - 0.5f * angle * angle;
                const auto hr = rootRe[l], hi = rootIm[l];
                const auto pr = hr * c - hi * angle, pim = hr * angle + hi * c;
                sum[l] += k.heard[l] * (pr * k.tapRe[voice][l] - pim * k.tapIm[voice][l]);
            }
        };

        if (active.sub)
            addDownVoice (subVoice, k.halfRe, k.halfIm, sums.sub);
        if (active.sub2)
            addDownVoice (sub2Voice, k.quarterRe, k.quarterIm, sums.sub2);
    }

    if (watchesOnsets)
        sums.rising = sums.rising || sumLanes (rising) > 0.0f;
}

} // namespace

void BandBlock::clear() noexcept
{
    for (int l = 0; l < lanes; ++l)
    {
        for (int k = 0; k < maxOrder; ++k)
            stageRe[k][l] = stageIm[k][l] = 0.0f;
        lastRe[l] = lastIm[l] = stepRe[l] = stepIm[l] = slowMagnitude[l] = 0.0f;
        halfRe[l] = quarterRe[l] = 1.0f;
        halfIm[l] = quarterIm[l] = 0.0f;
        fade[l] = 0.0f;
        lowerRe[l] = lowerIm[l] = partnerRe[l] = partnerIm[l] = 0.0f;
        unitRe[l] = unitIm[l] = heard[l] = detune[l] = 0.0f;
    }
}

bool runLevel (LevelBanks& level, bool fullRate, float x, float inputLevel, ActiveVoices active, LevelVoices& voices) noexcept
{
    LaneSums perLane {};
    for (auto* set : { &level.wide, &level.narrow })
        switch (set->order)
        {
            case 2: runBands<2> (*set, x, inputLevel, active, perLane); break;
            case 4: runBands<4> (*set, x, inputLevel, active, perLane); break;
            default: break; // no bands here
        }

    voices.sums[sub2Voice] = sumLanes (perLane.sub2);
    voices.sums[subVoice] = sumLanes (perLane.sub);
    const auto upRe = sumLanes (perLane.upRe), upIm = sumLanes (perLane.upIm);
    const auto up2Re = sumLanes (perLane.up2Re), up2Im = sumLanes (perLane.up2Im);
    voices.sums[upVoice] = level.upFaster ? 0.0f : upRe;
    voices.fasterRe[0] = level.upFaster ? upRe : 0.0f;
    voices.fasterIm[0] = level.upFaster ? upIm : 0.0f;

    // At the full rate there is no faster rate: a +2 octave voice there is real.
    voices.sums[up2Voice] = fullRate ? up2Re : 0.0f;
    voices.fasterRe[1] = fullRate ? 0.0f : up2Re;
    voices.fasterIm[1] = fullRate ? 0.0f : up2Im;
    return perLane.rising;
}

} // namespace live
