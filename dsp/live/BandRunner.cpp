#include "BandRunner.h"

#include "BandSteps.h"
#include "Phasors.h"
#include "dsp/maths/VectorMath.h"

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

template <int order>
TOVRELIN_WIDER_ON_AVX2 Onsets runBands (BandSet& set, float x, float inputLevel, float periodSeconds, ActiveVoices active, VoiceLanes& sums,
                                        VoiceLanes& repeating) noexcept
{
    // Both banks of the two-bank range watch for onsets: the wide one for louder notes, the
    // narrow one (which keeps partials apart) also for a new pitch at the same level. A band
    // counts only while it carries a fair share of the input's level: bands between
    // partials swing as those beat.
    BlockWeights weights;
    weights.base = set.narrow || ! set.fades ? 1.0f : 0.0f;
    weights.slope = ! set.fades ? 0.0f : (set.narrow ? -1.0f : 1.0f);
    weights.risingFloor = (set.narrow ? narrowOnsetShare : bandOnsetShare) * inputLevel + onsetFloor;
    RisingLanes rising;

    if (set.gates.empty())
        for (auto& k : set.blocks)
            runBlock<RealBands, order> (k, x, 0.0f, weights, active, sums, &rising);
    else
        for (size_t b = 0; b < set.blocks.size(); ++b)
            runBlock<RealBands, order> (set.blocks[b], x, 0.0f, weights, active, sums, &rising, { &set.gates[b], periodSeconds, &repeating });

    if (! set.fades) // only a bank with another beside it hands over
        return {};
    return { sumLanes (rising.down) > 0.0f, sumLanes (rising.up) > 0.0f };
}

// A rate's voices from its lanes: the down voices real; the up voices real, or as complex
// for the faster rate where this rate's interpolators would not pass them (the +1 octave
// voice where upFaster, the +2 octave voice everywhere but at the full rate).
void gatherVoices (const VoiceLanes& lanesOf, bool upFaster, bool fullRate, LevelVoices& voices) noexcept
{
    voices.sums[sub2Voice] = sumLanes (lanesOf.re[sub2Voice]);
    voices.sums[subVoice] = sumLanes (lanesOf.re[subVoice]);
    const auto upRe = sumLanes (lanesOf.re[upVoice]), upIm = sumLanes (lanesOf.im[upVoice]);
    const auto up2Re = sumLanes (lanesOf.re[up2Voice]), up2Im = sumLanes (lanesOf.im[up2Voice]);
    voices.sums[upVoice] = upFaster ? 0.0f : upRe;
    voices.fasterRe[0] = upFaster ? upRe : 0.0f;
    voices.fasterIm[0] = upFaster ? upIm : 0.0f;
    voices.sums[up2Voice] = fullRate ? up2Re : 0.0f;
    voices.fasterRe[1] = fullRate ? 0.0f : up2Re;
    voices.fasterIm[1] = fullRate ? 0.0f : up2Im;
}
} // namespace

void BandBlock::clear() noexcept
{
    for (int l = 0; l < lanes; ++l)
    {
        for (int k = 0; k < maxOrder; ++k)
            stageRe[k][l] = stageIm[k][l] = 0.0f;
        lastRe[l] = lastIm[l] = stepRe[l] = stepIm[l] = slowMagnitude[l] = settledMagnitude[l] = 0.0f;
        halfRe[l] = quarterRe[l] = 1.0f;
        halfIm[l] = quarterIm[l] = 0.0f;
        fade[l] = upFade[0][l] = upFade[1][l] = 0.0f;
        lowerRe[l] = lowerIm[l] = partnerRe[l] = partnerIm[l] = 0.0f;
        unitRe[l] = unitIm[l] = heard[l] = upHeard[0][l] = upHeard[1][l] = detune[l] = 0.0f;
    }
}

void RepeatGate::clear() noexcept
{
    for (int i = 0; i < history; ++i)
    {
        std::fill (pastRe[i], pastRe[i] + lanes, 0.0f);
        std::fill (pastIm[i], pastIm[i] + lanes, 0.0f);
    }
    std::fill (mismatch, mismatch + lanes, 0.0f);
    std::fill (power, power + lanes, 0.0f);
    std::fill (weight, weight + lanes, 0.0f);
    written = 0;
}

Onsets runLevel (LevelBanks& level, bool fullRate, float x, float inputLevel, float periodSeconds, ActiveVoices active, LevelVoices& voices,
                 LevelVoices& repeating) noexcept
{
    const auto weighsRepeats = ! level.wide.gates.empty();
    VoiceLanes perLane {}, repeatingLanes;
    if (weighsRepeats)
        repeatingLanes = {};
    Onsets rising;
    for (auto* set : { &level.wide, &level.narrow })
        switch (set->order)
        {
            case 2: rising |= runBands<2> (*set, x, inputLevel, periodSeconds, active, perLane, repeatingLanes); break;
            case 4: rising |= runBands<4> (*set, x, inputLevel, periodSeconds, active, perLane, repeatingLanes); break;
            default: break; // no bands here
        }

    gatherVoices (perLane, level.upFaster, fullRate, voices);
    if (weighsRepeats)
        gatherVoices (repeatingLanes, level.upFaster, fullRate, repeating);
    return rising;
}

} // namespace live
