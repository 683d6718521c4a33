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
TOVRELIN_WIDER_ON_AVX2 Onsets runBands (BandSet& set, float x, float inputLevel, ActiveVoices active, VoiceLanes& sums) noexcept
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

    for (auto& k : set.blocks)
        runBlock<RealBands, order> (k, x, 0.0f, weights, active, sums, &rising);

    if (! set.fades) // only a bank with another beside it hands over
        return {};
    return { sumLanes (rising.down) > 0.0f, sumLanes (rising.up) > 0.0f };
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

Onsets runLevel (LevelBanks& level, bool fullRate, float x, float inputLevel, ActiveVoices active, LevelVoices& voices) noexcept
{
    VoiceLanes perLane {};
    Onsets rising;
    for (auto* set : { &level.wide, &level.narrow })
        switch (set->order)
        {
            case 2: rising |= runBands<2> (*set, x, inputLevel, active, perLane); break;
            case 4: rising |= runBands<4> (*set, x, inputLevel, active, perLane); break;
            default: break; // no bands here
        }

    voices.sums[sub2Voice] = sumLanes (perLane.re[sub2Voice]);
    voices.sums[subVoice] = sumLanes (perLane.re[subVoice]);
    const auto upRe = sumLanes (perLane.re[upVoice]), upIm = sumLanes (perLane.im[upVoice]);
    const auto up2Re = sumLanes (perLane.re[up2Voice]), up2Im = sumLanes (perLane.im[up2Voice]);
    voices.sums[upVoice] = level.upFaster ? 0.0f : upRe;
    voices.fasterRe[0] = level.upFaster ? upRe : 0.0f;
    voices.fasterIm[0] = level.upFaster ? upIm : 0.0f;

    // At the full rate there is no faster rate: a +2 octave voice there is real.
    voices.sums[up2Voice] = fullRate ? up2Re : 0.0f;
    voices.fasterRe[1] = fullRate ? 0.0f : up2Re;
    voices.fasterIm[1] = fullRate ? 0.0f : up2Im;
    return rising;
}

} // namespace live
