#include "LiveOctaveEngine.h"

#include "BandRunner.h"
#include "BankDesign.h"
#include "RootAligner.h"

#include <algorithm>
#include <cmath>

using namespace live;

namespace
{
// The bank sees the input within +-inputLimit (NaN as 0), plus a constant far below
// hearing that keeps its states out of the subnormal range in silence.
constexpr float inputLimit = 1.0e4f;
constexpr float antiDenormal = 1.0e-9f;

} // namespace

void LiveOctaveEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    const auto design = designBank (sampleRate);
    levelCount = design.levelCount;

    bool hasBands[maxRateLevels] {};
    for (int k = 0; k < maxRateLevels; ++k)
    {
        auto& level = banks[(size_t) k];
        const auto& designed = design.levels[(size_t) k];
        load (level.wide, designed.wide);
        load (level.narrow, designed.narrow);
        level.hasBands = hasBands[k] = designed.hasBands;
        level.upFaster = designed.upFaster;
    }
    rateTree.prepare (levelCount, hasBands);
    int twoBankBands = 0;
    for (const auto& level : banks)
        twoBankBands += level.wide.used + level.narrow.used;
    rootAlign.prepare (twoBankBands);

    for (size_t r = 0; r < regionBanks.size(); ++r)
        regionBanks[r].prepare (design.regions[r]);
    boundaryLevel = design.boundaryLevel;

    fastCoefficient = design.onsetFast;
    slowCoefficient = design.onsetSlow;

    levelGlides.prepare (sampleRate);

    reset();
}

void LiveOctaveEngine::reset() noexcept
{
    clearBank();
    levelGlides.reset();
}

void LiveOctaveEngine::clearBank() noexcept
{
    for (auto& level : banks)
        for (auto* set : { &level.wide, &level.narrow })
            for (auto& block : set->blocks)
                block.clear();

    for (auto& voices : levelVoices)
        voices = {};

    rateTree.reset();
    for (auto& bank : regionBanks)
        bank.reset();
    boundaryRe = boundaryIm = 0.0f;
    clock = 0;
    fastLevel = slowLevel = 0.0f;
    bankRunning = false;
}

// An onset hands every band of the two-bank range over to its wide bank, for a hold: for
// the down voices, for the up voices (each its own), or both.
void LiveOctaveEngine::startCrossfade (Onsets onsets) noexcept
{
    for (int k = 0; k < levelCount; ++k)
        for (auto* set : { &banks[(size_t) k].wide, &banks[(size_t) k].narrow })
            if (set->fades)
                for (auto& block : set->blocks)
                {
                    if (onsets.down)
                        std::copy (block.fadeStart, block.fadeStart + lanes, block.fade);
                    if (onsets.up)
                        std::copy (&block.upFadeStart[0][0], &block.upFadeStart[0][0] + upVoices * lanes, &block.upFade[0][0]);
                }
}

void LiveOctaveEngine::process (const float* monoIn, float* voiceBus, int n, const Levels& levels) noexcept
{
    const auto on = levelGlides.follow (levels, n);
    const ActiveVoices active { on[sub2Voice], on[subVoice], on[upVoice], on[up2Voice] };
    auto& directLevel = levelGlides.direct;

    // With every shifted voice silent the bank stops and forgets its state, so that a voice
    // that comes back starts from silence rather than replaying the note it stopped on.
    if (! (active.sub2 || active.sub || active.up || active.up2))
    {
        if (bankRunning)
            clearBank();
        for (int i = 0; i < n; ++i)
            voiceBus[i] = directLevel.next() * monoIn[i];
        return;
    }
    bankRunning = true;
    for (auto& bank : regionBanks)
        bank.setVoices (active);

    float levelInput[maxRateLevels] {};
    for (int i = 0; i < n; ++i)
    {
        const auto in = monoIn[i];
        const auto x = (std::abs (in) <= inputLimit ? in : (in > 0.0f ? inputLimit : (in < 0.0f ? -inputLimit : 0.0f)))
                     + antiDenormal;

        // Onsets: the input's fast level jumping above its slow one.
        const auto rectified = std::abs (x);
        fastLevel += (rectified - fastLevel) * fastCoefficient;
        slowLevel += (rectified - slowLevel) * slowCoefficient;
        const bool attack = fastLevel > onsetRatio * slowLevel + onsetFloor;
        Onsets onsets { attack, attack };

        // The rates that run at this sample, each on its own input.
        const auto depth = rateTree.descend (x, clock, levelInput);

        for (int k = 0; k <= depth; ++k)
            if (banks[(size_t) k].hasBands)
                onsets |= runLevel (banks[(size_t) k], k == 0, levelInput[k], slowLevel, active, levelVoices[k]);
        if (onsets.down || onsets.up)
            startCrossfade (onsets);

        // The roots: every alignEvery samples of each rate that runs now.
        if (active.sub || active.sub2)
        {
            int alignDepth = -1;
            for (int k = 0; k <= depth; ++k)
                if (((clock + 1) & (std::uint32_t) ((alignEvery << k) - 1)) == 0)
                    alignDepth = k;
            if (alignDepth >= 0)
                alignRoots (banks, alignDepth, rootAlign);
        }

        // The region banks: their voices join the tree at the rates where they leave.
        float regionVoices[maxRateLevels][voiceCount];
        for (int k = 0; k <= depth; ++k)
            std::fill (regionVoices[k], regionVoices[k] + voiceCount, 0.0f);
        for (auto& bank : regionBanks)
            bank.process (x, regionVoices);
        if ((active.sub || active.sub2) && depth >= boundaryLevel && ((clock >> boundaryLevel) & (alignEvery - 1)) == alignEvery - 1
            && ! regionBanks[0].empty())
            if (const auto turns = alignBoundary (banks[(size_t) boundaryLevel].narrow, regionBanks[0].lowestBand(), boundaryRe, boundaryIm))
                regionBanks[0].turnLowestBand (*turns);

        float voices[voiceCount];
        rateTree.ascend (depth, levelVoices, regionVoices, voices);

        // Each voice's level applies here, and only here.
        float gains[voiceCount];
        for (int v = 0; v < voiceCount; ++v)
            gains[v] = on[(size_t) v] ? levelGlides.voices[(size_t) v].next() : 0.0f;

        voiceBus[i] = directLevel.next() * in
                    + (gains[sub2Voice] * voices[sub2Voice] + gains[subVoice] * voices[subVoice])
                    + (gains[upVoice] * voices[upVoice] + gains[up2Voice] * voices[up2Voice]);
        ++clock;
    }
}
