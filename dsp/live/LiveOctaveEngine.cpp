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

// The period finder decides every few samples of its rate; a band rise starts a note only
// a millisecond after the last (and a hand-over is counted anew only after one); the
// combs are heard from combStartPeriods after the note starts, fully a period later.
constexpr int decideEvery = 4;
constexpr double separateSeconds = 0.001;
constexpr float combStartPeriods = 2.5f;
constexpr int never = 1 << 30;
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

    noteStarts = design.noteStarts;
    attacks.prepare (noteStarts);
    periods.prepare (noteStarts);
    repeatTree.prepare (levelCount, hasBands);
    for (int u = 0; u < upVoices; ++u)
        combs[(size_t) u].prepare (noteStarts, u == 0 ? 2 : 4);
    separateSamples = (int) (separateSeconds * sampleRate);
    weighsRepeats = false;
    for (const auto& level : banks)
        weighsRepeats = weighsRepeats || ! level.wide.gates.empty();

    levelGlides.prepare (sampleRate);

    reset();
}

void LiveOctaveEngine::reset() noexcept
{
    clearBank();
    levelGlides.reset();
    startedNotes = 0;
    sinceHandOver = never;
}

void LiveOctaveEngine::clearBank() noexcept
{
    for (auto& level : banks)
        for (auto* set : { &level.wide, &level.narrow })
        {
            for (auto& block : set->blocks)
                block.clear();
            for (auto& gate : set->gates)
                gate.clear();
        }

    for (auto& voices : levelVoices)
        voices = {};
    for (auto& voices : repeatingVoices)
        voices = {};
    attacks.reset();
    periods.reset();
    repeatTree.reset();
    for (auto& comb : combs)
        comb.reset();
    bandRose = false;
    noteAge = sinceBandRise = never;
    finderPushes = 0;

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

        // The rates that run at this sample, each on its own input; a note's start, from the
        // input's attack or a band's rise, hands the bands over to the wide bank.
        auto onsets = attackAt (x);
        const auto depth = rateTree.descend (x, clock, levelInput);
        onsets |= runTwoBankRange (depth, levelInput, active);
        if (onsets.down || onsets.up)
            startCrossfade (onsets);
        countNoteStart (onsets);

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

        combRepeats (depth, active, regionVoices);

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

// The input's attack starts a note once, and hands the bands over to the wide bank for a
// while; so does a band's rise for the up voices (the sample after it). A note's start
// sets the period finder looking afresh.
Onsets LiveOctaveEngine::attackAt (float x) noexcept
{
    const auto rectified = std::abs (x);
    fastLevel += (rectified - fastLevel) * fastCoefficient;
    slowLevel += (rectified - slowLevel) * slowCoefficient;

    const auto attack = (clock & (std::uint32_t) (noteStarts.lookEvery - 1)) == 0 && attacks.look (fastLevel);
    if (attack || bandRose)
    {
        noteAge = 0;
        periods.restart();
    }
    else
        noteAge = std::min (noteAge + 1, never);

    const auto handingOver = attacks.handingOver();
    return { handingOver, handingOver };
}

// The two-bank range at the rates that run, with the note's period found at its rate.
Onsets LiveOctaveEngine::runTwoBankRange (int depth, const float (&levelInput)[maxRateLevels], ActiveVoices active) noexcept
{
    if (depth >= noteStarts.finderLevel)
    {
        finderPushes = (finderPushes + 1) % decideEvery;
        periods.push (levelInput[noteStarts.finderLevel], finderPushes == 0);
    }

    Onsets onsets;
    const auto period = periods.periodSeconds();
    for (int k = 0; k <= depth; ++k)
        if (banks[(size_t) k].hasBands)
            onsets |= runLevel (banks[(size_t) k], k == 0, levelInput[k], slowLevel, period, active, levelVoices[k], repeatingVoices[k]);

    sinceBandRise = std::min (sinceBandRise + 1, never);
    bandRose = onsets.up && sinceBandRise > separateSamples;
    if (onsets.up)
        sinceBandRise = 0;
    return onsets;
}

// A note's start hands the up voices over (the input's attack hands over both); a band's
// rise also hands the down voices over while a note builds up, and does not count.
void LiveOctaveEngine::countNoteStart (Onsets onsets) noexcept
{
    if (onsets.up)
    {
        if (sinceHandOver > separateSamples)
            ++startedNotes;
        sinceHandOver = 0;
    }
    else
        sinceHandOver = std::min (sinceHandOver + 1, never);
}

// The up voices' repeating share comes up to the half rate and is averaged there with its
// copies a period apart, from a few periods into the note; it joins the tree at that rate.
void LiveOctaveEngine::combRepeats (int depth, ActiveVoices active, float (&regionVoices)[maxRateLevels][voiceCount]) noexcept
{
    if (depth < 1 || ! weighsRepeats)
        return;

    static constexpr float nothingJoins[maxRateLevels][voiceCount] {};
    float repeating[voiceCount];
    repeatTree.ascend (depth, repeatingVoices, nothingJoins, repeating, 1);

    const auto period = periods.periodSeconds() * (float) sampleRate; // samples of the full rate
    const auto heard = period > 0.0f ? std::clamp ((float) noteAge / period - combStartPeriods, 0.0f, 1.0f) : 0.0f;
    const bool on[upVoices] { active.up, active.up2 };
    for (int u = 0; u < upVoices; ++u)
        if (on[u])
            regionVoices[1][upVoice + u] += combs[(size_t) u].process (repeating[upVoice + u], 0.5f * period, heard);
}
