#include "OctaveEngine.h"

#include <algorithm>
#include <type_traits>

void OctaveEngine::prepare (double sampleRate)
{
    for (size_t v = 0; v < voices.size(); ++v)
    {
        voices[v].prepare (sampleRate);
        voices[v].setPitchRatio (pitchRatios[v]);
    }

    latencySamples = latency;

    directDelay.prepare (1, latencySamples);
    directDelay.setDelay ((float) latencySamples);

    levelGlides.prepare (sampleRate);

    reset();
}

void OctaveEngine::reset() noexcept
{
    for (auto& voice : voices)
        voice.reset();

    directDelay.reset();

    levelGlides.reset();

    // Cleared voices stream alike.
    analysisGroup = {};
    nextGroup = 1;
}

void OctaveEngine::process (const float* monoIn, float* voiceBus, int n, const Levels& levels) noexcept
{
    const auto active = levelGlides.follow (levels, n);

    // The direct voice runs at every level, so its delay always moves with the input.
    forEachRun (levelGlides.direct, n, [&] (int start, int count, auto level)
    {
        for (int i = 0; i < count; ++i)
        {
            directDelay.pushSample (0, monoIn[start + i]);
            voiceBus[start + i] = directDelay.popSample (0) * level[i];
        }
    });

    splitGroups (active);

    // The active voices in lockstep, up to the next frame any of them is due for. Each
    // sample still takes the voices in order, so the sum is the same as voice by voice.
    for (int done = 0; done < n;)
    {
        auto run = n - done;
        for (size_t v = 0; v < voices.size(); ++v)
            if (active[v])
                run = std::min (run, voices[v].samplesToFrame());

        for (size_t v = 0; v < voices.size(); ++v)
            if (active[v])
                addAtLevel (voiceBus + done, voices[v].advance (monoIn + done, run), run, levelGlides.voices[v]);

        done += run;
        runDueFrames();
    }
}

void OctaveEngine::addAtLevel (float* voiceBus, const float* voice, int n, Glide& level) noexcept
{
    forEachRun (level, n, [&] (int start, int count, auto gain)
    {
        if constexpr (std::is_same_v<decltype (gain), Glide::Constant>)
        {
            juce::FloatVectorOperations::addWithMultiply (voiceBus + start, voice + start, gain.value, count);
        }
        else
        {
            for (int i = 0; i < count; ++i)
                voiceBus[start + i] += voice[start + i] * gain[i];
        }
    });
}

// A voice that sits out a block while others of its group stream on no longer analyses
// like them; those sitting out together stay alike among themselves.
void OctaveEngine::splitGroups (const std::array<bool, 4>& active) noexcept
{
    for (size_t v = 0; v < voices.size(); ++v)
    {
        const auto group = analysisGroup[v];
        auto groupGoesOn = false;

        for (size_t w = 0; w < voices.size(); ++w)
            groupGoesOn = groupGoesOn || (active[w] && analysisGroup[w] == group);

        if (active[v] || ! groupGoesOn)
            continue;

        const auto newGroup = nextGroup++;
        for (size_t w = v; w < voices.size(); ++w)
            if (! active[w] && analysisGroup[w] == group)
                analysisGroup[w] = newGroup;
    }
}

// The first voice of a group to reach a frame analyses it; the others of the group take
// its analysis. Voices of different groups that reach a frame together may be back in
// step (after a pause of whole hops, once a frame of the same input has passed): that is
// checked before any of them runs, and such groups merge.
void OctaveEngine::runDueFrames() noexcept
{
    for (size_t v = 1; v < voices.size(); ++v)
    {
        for (size_t w = 0; w < v && voices[v].frameDue(); ++w)
        {
            if (voices[w].frameDue() && analysisGroup[w] != analysisGroup[v] && voices[v].analysesLike (voices[w]))
            {
                const auto merged = analysisGroup[v];
                for (auto& group : analysisGroup)
                    if (group == merged)
                        group = analysisGroup[w];
                break;
            }
        }
    }

    std::array<bool, 4> ran {};

    for (size_t v = 0; v < voices.size(); ++v)
    {
        if (! voices[v].frameDue())
            continue;

        const PhaseVocoder* analysedAlike = nullptr;
        for (size_t w = 0; w < v && analysedAlike == nullptr; ++w)
            if (ran[w] && analysisGroup[w] == analysisGroup[v])
                analysedAlike = &voices[w];

        voices[v].processFrame (analysedAlike);
        ran[v] = true;
    }
}
