#include "SignalChain.h"

#include "dsp/maths/VectorMath.h"

#include <cmath>

namespace
{
// The reverb's amount sets its room and wet level; damping, dry level and width stay.
constexpr float reverbOffBelow = 0.0001f;
constexpr float reverbSmallestRoom = 0.5f, reverbRoomRange = 0.45f;
constexpr float reverbDamping = 0.45f;
constexpr float reverbWetRange = 0.35f;
} // namespace

Reverb::Parameters SignalChain::reverbParametersFor (float amount) noexcept
{
    Reverb::Parameters parameters;
    parameters.roomSize = reverbSmallestRoom + reverbRoomRange * amount;
    parameters.damping = reverbDamping;
    parameters.wetLevel = reverbWetRange * amount;
    parameters.dryLevel = 1.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    return parameters;
}

void SignalChain::prepare (double sampleRate, int maximumBlockSize, int engine)
{
    octaveEngine.prepare (sampleRate, engine);
    drive.prepare (sampleRate);
    formantFilter.prepare (sampleRate);
    breathNoise.prepare (sampleRate);
    swell.prepare (sampleRate);
    ensemble.prepare (sampleRate);
    vibrato.prepare (sampleRate);
    reverb.prepare (sampleRate);
    reverbOnOff.prepare (sampleRate);
    dryDelay.prepare (1, longestEngineLatency);
    bypassDelay.prepare (2, longestEngineLatency);
    toneFilter.prepare (sampleRate);
    inputEnvelope.prepare (sampleRate);

    scratch.setSize (numLanes, juce::jmax (minimumCapacity, maximumBlockSize));
    scratch.clear();

    inGainSmoothed.prepare (sampleRate);
    outGainSmoothed.prepare (sampleRate);
    mixSmoothed.prepare (sampleRate);

    reset (engine);
}

void SignalChain::reset (int engine) noexcept
{
    octaveEngine.reset (engine);
    drive.reset();
    formantFilter.reset();
    swell.reset();
    ensemble.reset();
    vibrato.reset();
    breathNoise.reset();
    reverb.reset();
    reverbOnOff.reset();
    toneFilter.reset();
    dryDelay.reset();
    bypassDelay.reset();
    inputConditioner.reset();
    inputEnvelope.reset();
}

void SignalChain::installVoicing (const VoicingDesign& design) noexcept
{
    formantFilter.install (design);
    breathNoise.installColour (design.colour);
}

void SignalChain::process (juce::AudioBuffer<float>& buffer, int n, int inputs, int outputs, const ChainSettings& settings) noexcept
{
    // The input, before the chain writes the output over it: the bypass line moves on
    // with it, ready for the host to bypass at any block.
    for (int ch = 0; ch < juce::jmin (inputs, buffer.getNumChannels(), 2); ++ch)
        bypassDelay.advance (ch, buffer.getReadPointer (ch), n);

    runChain (buffer, n, inputs, settings);
    writeOutput (buffer, n, outputs);
    recoverFromNonFiniteOutput (n, settings.engine);
}

// Host bypass keeps the reported latency, and the chain keeps running on the input, so
// that switching bypass on or off mid-stream stays aligned in both directions.
void SignalChain::processBypassed (juce::AudioBuffer<float>& buffer, int n, int inputs, int outputs, const ChainSettings& settings) noexcept
{
    runChain (buffer, n, inputs, settings);

    for (int ch = 0; ch < juce::jmin (inputs, buffer.getNumChannels(), 2); ++ch)
        bypassDelay.process (ch, buffer.getReadPointer (ch), buffer.getWritePointer (ch), n, lateness);

    for (auto ch = inputs; ch < outputs; ++ch)
        buffer.clear (ch, 0, n);

    // The output glides still move, as they would with bypass off.
    outGainSmoothed.skip (n);
    mixSmoothed.skip (n);

    recoverFromNonFiniteOutput (n, settings.engine);
}

void SignalChain::runChain (const juce::AudioBuffer<float>& buffer, int n, int inputs, const ChainSettings& settings) noexcept
{
    sumToMono (buffer, n, inputs);

    inGainSmoothed.setTarget (settings.inGain);
    outGainSmoothed.setTarget (settings.outGain);
    mixSmoothed.setTarget (settings.mix);

    auto* mono = scratch.getWritePointer (monoIn);
    auto* voices = scratch.getWritePointer (voiceBus);
    auto* envelope = scratch.getWritePointer (noteEnvelope);

    inputConditioner.process (mono, n, inGainSmoothed);
    inputEnvelope.process (mono, envelope, n);

    lateness = octaveEngine.process (mono, voices, n, settings.levels, settings.engine, scratch.getWritePointer (spareVoices),
                                    scratch.getWritePointer (engineShare));
    drive.process (voices, n, settings.drive);
    formantFilter.process (voices, n, settings.body);
    toneFilter.process (voices, envelope, n, settings.tone, settings.dynamics);
    breathNoise.process (voices, envelope, n, settings.breath);
    vibrato.process (voices, envelope, n, settings.vibrato);
    swell.process (voices, n, settings.attack);

    ensemble.process (voices, scratch.getWritePointer (wetLeft), scratch.getWritePointer (wetRight), n, settings.ensemble);
    runReverb (n, settings.reverb);

    dryDelay.process (0, mono, scratch.getWritePointer (dryAligned), n, lateness);
}

void SignalChain::sumToMono (const juce::AudioBuffer<float>& buffer, int n, int inputs) noexcept
{
    auto* mono = scratch.getWritePointer (monoIn);
    inputs = juce::jmin (inputs, buffer.getNumChannels());

    if (inputs >= 2)
    {
        juce::FloatVectorOperations::add (mono, buffer.getReadPointer (0), buffer.getReadPointer (1), n);
        juce::FloatVectorOperations::multiply (mono, 0.5f, n);
    }
    else if (inputs == 1)
    {
        juce::FloatVectorOperations::copy (mono, buffer.getReadPointer (0), n);
    }
    else
    {
        juce::FloatVectorOperations::clear (mono, n);
    }
}

// Switching the reverb on or off crossfades: besides its wet part, it doubles the dry part.
void SignalChain::runReverb (int n, float amount) noexcept
{
    const auto on = amount > reverbOffBelow;
    reverbOnOff.set (on);

    if (on)
        reverb.setParameters (reverbParametersFor (amount));

    auto* left = scratch.getWritePointer (wetLeft);
    auto* right = scratch.getWritePointer (wetRight);

    for (int start = 0; start < n && reverbOnOff.isRunning();)
    {
        if (! reverbOnOff.isFading())
        {
            reverb.process (left + start, right + start, n - start);
            return;
        }

        // Up to the end of the crossfade at most, so that the reverb stops exactly there.
        constexpr int stretch = 64;
        const auto m = juce::jmin (stretch, n - start, reverbOnOff.samplesLeft());
        float inLeft[stretch], inRight[stretch];
        std::copy (left + start, left + start + m, inLeft);
        std::copy (right + start, right + start + m, inRight);
        reverb.process (left + start, right + start, m);

        for (int i = 0; i < m; ++i)
        {
            const auto share = reverbOnOff.nextShare();
            left[start + i] = inLeft[i] + (left[start + i] - inLeft[i]) * share;
            right[start + i] = inRight[i] + (right[start + i] - inRight[i]) * share;
        }

        start += m;
    }
}

// A linear crossfade between the aligned dry signal and the wet pair, then the output
// gain. A mono output gets the left wet channel only.
void SignalChain::writeOutput (juce::AudioBuffer<float>& buffer, int n, int outputs) noexcept
{
    const auto* dry = scratch.getReadPointer (dryAligned);
    const auto* left = scratch.getReadPointer (wetLeft);
    const auto* right = scratch.getReadPointer (wetRight);
    auto* out0 = buffer.getWritePointer (0);
    auto* out1 = outputs > 1 && buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < n; ++i)
    {
        const auto m = mixSmoothed.next();
        const auto g = outGainSmoothed.next();
        const auto d = dry[i];
        out0[i] = ((1.0f - m) * d + m * left[i]) * g;

        if (out1 != nullptr)
            out1[i] = ((1.0f - m) * d + m * right[i]) * g;
    }

    for (auto ch = juce::jmax (1, outputs); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);
}

// The chain has no guard on the signal, so one NaN, infinity or overflow in the input can
// make its recursive state non-finite, after which every later stretch would be NaN. A
// non-finite input is caught in its own stretch, before the delay lines can carry it into
// later ones. The chosen engine takes over at once, as after prepare.
void SignalChain::recoverFromNonFiniteOutput (int n, int chosenEngine) noexcept
{
    for (const auto lane : { monoIn, dryAligned, wetLeft, wetRight })
    {
        if (! vectormath::allFinite (scratch.getReadPointer (lane), n))
        {
            reset (chosenEngine);
            return;
        }
    }
}

// The latency, the ensemble's and the vibrato's longest delays, and the longest of what
// rings on: the engine's voices, the breath noise following the note envelope down, and
// the reverb ringing down from its wet level (on a held note its combs may ring up to
// reverbHeadroomDb above it). They overlap (the reverb rings down what the others leave
// it), so the longest counts.
double SignalChain::tailSeconds (const ChainSettings& settings, double sampleRate) noexcept
{
    constexpr double reverbHeadroomDb = 6.0;
    const auto& engine = octaveEngines[(size_t) settings.engine];
    auto ringing = engine.ring (sampleRate);

    if (settings.breath > BreathNoise::offBelow)
        ringing = std::max (ringing, NoteEnvelope::releaseSeconds * std::log (std::pow (10.0, tailFloorDb / 20.0)));

    if (const auto amount = settings.reverb; amount > reverbOffBelow)
    {
        const auto parameters = reverbParametersFor (amount);
        const auto startDb = juce::Decibels::gainToDecibels ((double) (Reverb::wetScaleFactor * parameters.wetLevel)) + reverbHeadroomDb;
        ringing = std::max (ringing, Reverb::secondsToFall (tailFloorDb + startDb, parameters.roomSize, sampleRate));
    }

    return engine.latency / sampleRate + ringing + Ensemble::baseDelaySeconds + 0.001 * Ensemble::depthMilliseconds + Vibrato::baseDelaySeconds
         + Vibrato::depthSeconds;
}
