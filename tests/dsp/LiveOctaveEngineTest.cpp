// The Live engine against what a player needs, measured from outside as the issue that
// asked for it defines (support/VoiceMeasures.h): each voice alone through the whole
// chain with every other stage neutral, 48 kHz, in the output as it comes. The Studio
// engine's figures are printed beside them; only the Live engine is held to the targets.

#include "ChainHarness.h"
#include "VoiceMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int studioEngine = 0, liveEngine = 1; // rows of octaveEngines

struct Voice
{
    float OctaveLevels::*level;
    const char* name;
    double ratio;
    double singleNotePurityDb, chordPurityDb; // the targets
};

const Voice voices[] = {
    { &OctaveLevels::sub2, "-2 oct", 0.25, 25.0, 15.0 },
    { &OctaveLevels::sub, "-1 oct", 0.5, 25.0, 15.0 },
    { &OctaveLevels::up, "+1 oct", 2.0, 15.0, 9.0 },
    { &OctaveLevels::up2, "+2 oct", 4.0, 10.0, 5.0 },
};

// One voice alone through the chain, every other stage neutral, latency included.
std::vector<float> renderVoice (int engine, const Voice& voice, const std::vector<float>& notes, double sampleRate = rate)
{
    ChainHarness chain (1, 1);
    chain.settings.levels = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    chain.settings.levels.*voice.level = 1.0f;
    chain.settings.engine = engine;
    chain.prepare (sampleRate, 512);

    juce::AudioBuffer<float> input (1, (int) notes.size());
    input.copyFrom (0, 0, notes.data(), (int) notes.size());
    const auto out = chain.run (input, { 512 });
    return { out.getReadPointer (0), out.getReadPointer (0) + out.getNumSamples() };
}

std::string figuresText (const voicemeasures::VoiceFigures& f)
{
    char text[80];
    std::snprintf (text, sizeof text, "%6.1f ms %+6.2f ct %5.1f dB", f.onsetMs, f.pitchCents, f.purityDb);
    return text;
}

/** The onset a voice must reach at a note, where the targets set one. */
double onsetTargetMs (double noteHz, const Voice& voice)
{
    if (noteHz == 110.0)
        return 15.0;
    if (noteHz == 196.0)
        return 8.0;
    if (noteHz == 440.0)
        return 5.0;
    if (noteHz == 82.4 && voice.ratio < 1.0)
        return 20.0;
    return 1e9;
}
} // namespace

TEST (LiveOctaveEngine, EachVoiceSoundsItsPitchSoonAndCleanOnSingleNotes)
{
    std::printf ("voice  note      Live: onset, pitch, purity          Studio: onset, pitch, purity\n");

    for (const auto note : { 82.4, 110.0, 196.0, 440.0, 880.0 })
    {
        const auto notes = voicemeasures::harmonicNotes ({ note }, 29, rate);

        for (const auto& voice : voices)
        {
            SCOPED_TRACE (testing::Message() << voice.name << " at " << note << " Hz");
            const auto target = note * voice.ratio;
            const auto live = voicemeasures::measureVoice (renderVoice (liveEngine, voice, notes), rate, target, { target });
            const auto studio = voicemeasures::measureVoice (renderVoice (studioEngine, voice, notes), rate, target, { target });
            std::printf ("%s %6.1f Hz   %s   %s\n", voice.name, note, figuresText (live).c_str(), figuresText (studio).c_str());

            EXPECT_LE (std::abs (live.pitchCents), 5.0);
            EXPECT_GE (live.onsetMs, 0.0);
            EXPECT_LE (live.onsetMs, onsetTargetMs (note, voice));
            EXPECT_GE (live.purityDb, voice.singleNotePurityDb);
        }
    }
}

TEST (LiveOctaveEngine, EachVoiceKeepsAChordsNotesApart)
{
    const std::vector<double> chord { 110.0, 164.81, 220.0, 277.18, 329.63 }; // A2 E3 A3 C#4 E4
    const auto notes = voicemeasures::harmonicNotes (chord, 19, rate);

    for (const auto& voice : voices)
    {
        SCOPED_TRACE (voice.name);
        std::vector<double> shifted;
        for (const auto hz : chord)
            shifted.push_back (hz * voice.ratio);

        const auto live = voicemeasures::measureVoice (renderVoice (liveEngine, voice, notes), rate, shifted.front(), shifted);
        const auto studio = voicemeasures::measureVoice (renderVoice (studioEngine, voice, notes), rate, shifted.front(), shifted);
        std::printf ("%s A major   purity: Live %5.1f dB, Studio %5.1f dB\n", voice.name, live.purityDb, studio.purityDb);
        EXPECT_GE (live.purityDb, voice.chordPurityDb);
    }
}

// The band layout follows the rate: every voice in tune from 22.05 to 192 kHz.
TEST (LiveOctaveEngine, EveryRateKeepsEveryVoiceInTune)
{
    for (const auto sampleRate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        const auto notes = voicemeasures::harmonicNotes ({ 196.0 }, 29, sampleRate);

        for (const auto& voice : voices)
        {
            SCOPED_TRACE (testing::Message() << voice.name << " at " << sampleRate << " Hz");
            const auto render = renderVoice (liveEngine, voice, notes, sampleRate);
            ASSERT_TRUE (std::all_of (render.begin(), render.end(), [] (float x) { return std::isfinite (x); }));

            const auto target = 196.0 * voice.ratio;
            const auto figures = voicemeasures::measureVoice (render, sampleRate, target, { target });
            EXPECT_LE (std::abs (figures.pitchCents), 5.0);
            EXPECT_GT (figures.purityDb, 10.0);
        }
    }
}
