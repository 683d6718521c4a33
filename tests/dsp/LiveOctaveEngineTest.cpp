// The Live engine against what a player needs, measured from outside as the issue that
// asked for it defines (tests/VoiceMeasures.h): each voice alone through the whole chain
// with every other stage neutral, 48 kHz, in the output as it comes. The Studio engine's
// figures are printed beside them; only the Live engine is held to the targets. Then the
// two engines side by side: latency, the aligned dry path, bypass, and switching.

#include "Clicks.h"
#include "HostHarness.h"
#include "VoiceMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace juce
{
// JUCE's own step of its message loop (juce_events), for a test that must let the message
// thread run where modal loops are not compiled in.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Engine = TovrelinProcessor::Engine;

void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

constexpr double rate = 48000.0;

struct Voice
{
    const char* id;
    const char* name;
    double ratio;
    double singleNotePurityDb, chordPurityDb; // the targets
};

const Voice voices[] = {
    { parameterIds::sub2, "-2 oct", 0.25, 25.0, 15.0 },
    { parameterIds::sub, "-1 oct", 0.5, 25.0, 15.0 },
    { parameterIds::up, "+1 oct", 2.0, 15.0, 9.0 },
    { parameterIds::up2, "+2 oct", 4.0, 10.0, 5.0 },
};

void setNeutral (HostHarness& host)
{
    for (const auto* id : { parameterIds::direct, parameterIds::sub2, parameterIds::sub, parameterIds::up, parameterIds::up2, parameterIds::drive,
                            parameterIds::body, parameterIds::dynamics, parameterIds::attack, parameterIds::vibrato, parameterIds::breath,
                            parameterIds::ensemble, parameterIds::reverb })
        host.set (id, 0.0f);

    host.set (parameterIds::tone, 18000.0f);
}

// One voice alone, one output channel, latency included.
std::vector<float> renderVoice (Engine engine, const char* voiceId, const std::vector<float>& notes, double sampleRate = rate)
{
    HostHarness host (1, 1);
    setNeutral (host);
    host.set (voiceId, 1.0f);
    host.set (parameterIds::engine, engine == Engine::live ? 1.0f : 0.0f);
    host.prepare (sampleRate, 512);

    juce::AudioBuffer<float> input (1, (int) notes.size());
    input.copyFrom (0, 0, notes.data(), (int) notes.size());
    const auto out = host.run (input, { 512 });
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

TEST (LiveEngine, EachVoiceSoundsItsPitchSoonAndCleanOnSingleNotes)
{
    std::printf ("voice  note      Live: onset, pitch, purity          Studio: onset, pitch, purity\n");

    for (const auto note : { 82.4, 110.0, 196.0, 440.0, 880.0 })
    {
        const auto notes = voicemeasures::harmonicNotes ({ note }, 29, rate);

        for (const auto& voice : voices)
        {
            SCOPED_TRACE (testing::Message() << voice.name << " at " << note << " Hz");
            const auto target = note * voice.ratio;
            const auto live = voicemeasures::measureVoice (renderVoice (Engine::live, voice.id, notes), rate, target, { target });
            const auto studio = voicemeasures::measureVoice (renderVoice (Engine::studio, voice.id, notes), rate, target, { target });
            std::printf ("%s %6.1f Hz   %s   %s\n", voice.name, note, figuresText (live).c_str(), figuresText (studio).c_str());

            EXPECT_LE (std::abs (live.pitchCents), 5.0);
            EXPECT_GE (live.onsetMs, 0.0);
            EXPECT_LE (live.onsetMs, onsetTargetMs (note, voice));
            EXPECT_GE (live.purityDb, voice.singleNotePurityDb);
        }
    }
}

TEST (LiveEngine, EachVoiceKeepsAChordsNotesApart)
{
    const std::vector<double> chord { 110.0, 164.81, 220.0, 277.18, 329.63 }; // A2 E3 A3 C#4 E4
    const auto notes = voicemeasures::harmonicNotes (chord, 19, rate);

    for (const auto& voice : voices)
    {
        SCOPED_TRACE (voice.name);
        std::vector<double> shifted;
        for (const auto hz : chord)
            shifted.push_back (hz * voice.ratio);

        const auto live = voicemeasures::measureVoice (renderVoice (Engine::live, voice.id, notes), rate, shifted.front(), shifted);
        const auto studio = voicemeasures::measureVoice (renderVoice (Engine::studio, voice.id, notes), rate, shifted.front(), shifted);
        std::printf ("%s A major   purity: Live %5.1f dB, Studio %5.1f dB\n", voice.name, live.purityDb, studio.purityDb);
        EXPECT_GE (live.purityDb, voice.chordPurityDb);
    }
}

// The band layout follows the rate: every voice in tune from 22.05 to 192 kHz.
TEST (LiveEngine, EveryRateKeepsEveryVoiceInTune)
{
    for (const auto sampleRate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        const auto notes = voicemeasures::harmonicNotes ({ 196.0 }, 29, sampleRate);

        for (const auto& voice : voices)
        {
            SCOPED_TRACE (testing::Message() << voice.name << " at " << sampleRate << " Hz");
            const auto render = renderVoice (Engine::live, voice.id, notes, sampleRate);
            ASSERT_TRUE (std::all_of (render.begin(), render.end(), [] (float x) { return std::isfinite (x); }));

            const auto target = 196.0 * voice.ratio;
            const auto figures = voicemeasures::measureVoice (render, sampleRate, target, { target });
            EXPECT_LE (std::abs (figures.pitchCents), 5.0);
            EXPECT_GT (figures.purityDb, 10.0);
        }
    }
}

// The dry signal, the direct voice and host bypass come exactly as late as the engine
// that runs, and the plug-in reports exactly that.
TEST (LiveEngine, DryDirectAndBypassAreAsLateAsTheEngine)
{
    for (const auto engine : { Engine::studio, Engine::live })
    {
        const auto latency = TovrelinProcessor::latencyOf (engine);
        SCOPED_TRACE (latency);
        const auto impulse = signals::impulse (4096, 1000, 0.5f);

        auto arrival = [&] (const std::function<void (HostHarness&)>& settings, bool bypassed)
        {
            HostHarness host (1, 1);
            setNeutral (host);
            settings (host);
            host.set (parameterIds::engine, engine == Engine::live ? 1.0f : 0.0f);
            host.prepare (rate, 512);
            EXPECT_EQ (host.processor().getLatencySamples(), latency);

            // The first sample to carry the impulse (the tone filter spreads it a little).
            const auto out = host.run (impulse, { 256 }, bypassed);
            const auto peak = out.getMagnitude (0, 0, out.getNumSamples());
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (std::abs (out.getSample (0, i)) > 0.1f * peak)
                    return i;
            return -1;
        };

        EXPECT_EQ (arrival ([] (HostHarness& h) { h.set (parameterIds::mix, 0.0f); }, false), 1000 + latency) << "dry";
        EXPECT_EQ (arrival ([] (HostHarness& h) { h.set (parameterIds::direct, 1.0f); }, false), 1000 + latency) << "direct voice";
        EXPECT_EQ (arrival ([] (HostHarness&) {}, true), 1000 + latency) << "bypassed";
    }
}

// A switch while a chord plays: the engine taking over warms up beside the other, then
// the output crossfades; nothing in the 150 ms after the switch (warm-up and crossfade)
// is rougher than twice the settled sound before and after it.
TEST (LiveEngine, SwitchingWhilePlayingCrossfadesWithoutAClick)
{
    for (const auto inputs : { 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << inputs << " in");
        auto engine = [] (float index) { return [index] (HostHarness& h) { h.set (parameterIds::engine, index); }; };
        EXPECT_LE (clicks::worstClick ({ inputs, 2, rate }, engine (0.0f), { engine (1.0f), engine (0.0f) }, 1.0, 0.15), clicks::clickBound);
    }
}

// JUCE's latency report takes a lock and calls the host's listeners: it must come from
// the message thread, however the switch reached the processor.
TEST (LiveEngine, TheNewLatencyReachesTheHostFromTheMessageThread)
{
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
            {
                ++reports;
                offMessageThread = offMessageThread || ! juce::MessageManager::existsAndIsCurrentThread();
            }
        }

        std::atomic<int> reports { 0 };
        std::atomic<bool> offMessageThread { false };
    } listener;

    HostHarness host (2, 2);
    host.prepare (rate, 256);
    host.processor().addListener (&listener);

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        while (! stop)
        {
            block.clear();
            host.processor().processBlock (block, midi);
        }
    });

    for (const auto& [engine, latency] : { std::pair { 1.0f, 0 }, std::pair { 0.0f, 1536 } })
    {
        // As a VST3 host delivers it: the parameter changes on the audio thread's side.
        host.set (parameterIds::engine, engine);
        for (int wait = 0; wait < 100 && host.processor().getLatencySamples() != latency; ++wait)
            runMessageLoopFor (10);

        EXPECT_EQ (host.processor().getLatencySamples(), latency);
    }

    stop = true;
    audio.join();
    host.processor().removeListener (&listener);
    EXPECT_EQ (listener.reports.load(), 2);
    EXPECT_FALSE (listener.offMessageThread.load());
}
