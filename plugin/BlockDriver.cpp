#include "PluginProcessor.h"

#include "dsp/VectorMath.h"

#include <cmath>

namespace
{
// Input gain, output gain and mix reach a new value linearly over this time.
constexpr double smoothingSeconds = 0.02;

// Conditioning: a one-pole DC blocker, then a noise gate that closes at gateThreshold
// (about -61 dBFS) and is fully open gateOpenRange above it; the gate's level falls by
// gateRelease per sample (it does not follow the sample rate).
constexpr float dcBlockerPole = 0.9975f;
constexpr float gateRelease = 0.9995f;
constexpr float gateThreshold = 0.0009f;
constexpr float gateOpenRange = 0.0018f;

// An engine that takes over first runs this long beside the one in use: the Studio
// engine until its frames overlap fully, the Live one until its bands have built up as
// at a note's onset. Then the output crossfades over the glide time.
constexpr int studioWarmUpSamples = PhaseVocoder::fftSize + OctaveEngine::latency;
constexpr double liveWarmUpSeconds = 0.02;

// The note envelope: the level of the conditioned input.
constexpr float noteAttackSeconds = 0.005f;
constexpr float noteReleaseSeconds = 0.08f;

// The reverb's amount sets its room and wet level; damping, dry level and width stay.
constexpr float reverbOffBelow = 0.0001f;
constexpr float reverbSmallestRoom = 0.5f, reverbRoomRange = 0.45f;
constexpr float reverbDamping = 0.45f;
constexpr float reverbWetRange = 0.35f;

Reverb::Parameters reverbParametersFor (float amount) noexcept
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
} // namespace

// The dry path and host bypass take the input as it comes while the Live engine is in use.
static_assert (TovrelinProcessor::latencyOf (TovrelinProcessor::Engine::live) == 0);

void TovrelinProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;

    const auto capacity = juce::jmax (512, maximumExpectedSamplesPerBlock);
    octaveEngine.prepare (sampleRate);
    liveEngine.prepare (sampleRate);
    drive.prepare (sampleRate);

    {
        // Designs read these rates; an editor may be choosing a voicing right now.
        const std::scoped_lock designers { voicingHandOver.writerMutex() };
        formantFilter.prepare (sampleRate);
        breathNoise.prepare (sampleRate);
    }

    // Every voicing's filters depend only on the rate: designed here, picked by the block.
    for (int v = 0; v < voicing::numVoicings; ++v)
        voicingDesigns[(size_t) v] = voicing::design (v, sampleRate);

    swell.prepare (sampleRate);
    ensemble.prepare (sampleRate);
    vibrato.prepare (sampleRate);
    reverb.prepare (sampleRate);
    reverbOnOff.prepare (sampleRate);

    // The dry signal and bypass wait as long as the Studio engine; with the Live engine
    // they take the input as it comes, the lines still running for a switch back.
    for (auto [line, channels] : { std::pair { &dryDelay, 1 }, std::pair { &bypassDelay, 2 } })
    {
        line->prepare (channels, latencyOf (Engine::studio));
        line->setDelay ((float) latencyOf (Engine::studio));
    }

    switchFadeLength = juce::jmax (1, (int) std::floor (Glide::glideSeconds * sampleRate));

    toneFilter.prepare (sampleRate);

    scratch.setSize (numLanes, capacity);
    scratch.clear();

    const auto rampLength = (int) std::floor (smoothingSeconds * sampleRate);
    inGainSmoothed.reset (rampLength);
    outGainSmoothed.reset (rampLength);
    mixSmoothed.reset (rampLength);

    resetChain();

    // The voicing goes last: it replaces the default breath colour set above.
    followedVoicing = currentVoicingIndex();
    updateVoicing (followedVoicing);
    installPendingVoicing();

    setLatencySamples (latencyOf (engineInUse));
    prepared = true;
}

// Everything the chain carries from sample to sample, cleared as prepare leaves it. Sizes,
// coefficients and the smoothers stay; nothing is allocated.
void TovrelinProcessor::resetChain() noexcept
{
    // As prepare leaves it: the chosen engine in use, no switch under way.
    engineInUse = engineWanted = chosenEngine();
    switching = false;

    octaveEngine.reset();
    liveEngine.reset();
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
    dcBlockX = dcBlockY = gateLevel = inputEnvelope = 0.0f;
}

// The chain has no guard on the signal, so one NaN, infinity or overflow in the input can
// make its recursive state non-finite, after which every later block would be NaN. When
// the conditioned input or the chain's output goes non-finite, the state is cleared at
// the end of that block: a non-finite input is caught in its own block, before the delay
// lines can carry it into later ones, and the next block with a sound input comes out
// sound.
void TovrelinProcessor::recoverFromNonFiniteOutput (int n) noexcept
{
    for (const auto lane : { monoIn, dryAligned, wetLeft, wetRight })
    {
        if (! vectormath::allFinite (scratch.getReadPointer (lane), n))
        {
            resetChain();
            return;
        }
    }
}

// A host may send a longer block than it announced to prepare. It is processed as
// consecutive chunks that fit what prepare sized, so nothing is resized on the audio
// thread; the chain's output does not depend on how a stream is split.
template <typename ProcessChunk>
void TovrelinProcessor::inChunks (juce::AudioBuffer<float>& buffer, ProcessChunk&& processChunk) noexcept
{
    const auto total = buffer.getNumSamples();
    const auto capacity = scratch.getNumSamples();
    auto start = 0;

    do // once even for an empty block, which still moves the smoother targets
    {
        const auto n = juce::jmin (capacity, total - start);
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        processChunk (chunk, n);
        recoverFromNonFiniteOutput (n);
        start += n;
    } while (start < total);
}

void TovrelinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // A host that runs a block before any prepare gets silence; nothing is touched.
    if (! prepared)
    {
        buffer.clear();
        return;
    }

    inChunks (buffer, [this] (juce::AudioBuffer<float>& chunk, int n)
    {
        delayForBypass (chunk, n, false);
        runChain (chunk, n);
        writeOutput (chunk, n);
    });
}

// Host bypass keeps the reported latency: each input channel comes out delayed exactly
// as long as the engine in use is late. The chain keeps running on the input meanwhile,
// so switching bypass on or off mid-stream stays aligned in both directions.
void TovrelinProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (! prepared)
    {
        buffer.clear();
        return;
    }

    inChunks (buffer, [this] (juce::AudioBuffer<float>& chunk, int n)
    {
        runChain (chunk, n);
        delayForBypass (chunk, n, true);

        for (auto ch = getMainBusNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
            chunk.clear (ch, 0, n);

        // The output smoothers still move, as they would with bypass off.
        outGainSmoothed.skip (n);
        mixSmoothed.skip (n);
    });
}

// The input delayed as the engine in use is late (crossing from one latency to the other
// during an engine switch), written back when bypassed.
void TovrelinProcessor::delayForBypass (juce::AudioBuffer<float>& buffer, int n, bool writeBack) noexcept
{
    const auto channels = juce::jmin (getMainBusNumInputChannels(), buffer.getNumChannels(), 2);
    const auto* share = scratch.getReadPointer (liveShare);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);

        if (writeBack && liveShareLaneHoldsBlock)
        {
            for (int i = 0; i < n; ++i)
            {
                bypassDelay.pushSample (ch, samples[i]);
                const auto delayed = bypassDelay.popSample (ch);
                samples[i] = delayed + (samples[i] - delayed) * share[i];
            }
        }
        else if (writeBack && engineInUse == Engine::studio)
        {
            for (int i = 0; i < n; ++i)
            {
                bypassDelay.pushSample (ch, samples[i]);
                samples[i] = bypassDelay.popSample (ch);
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                bypassDelay.pushSample (ch, samples[i]);
                bypassDelay.popSample (ch); // the line moves on, ready for either engine
            }
        }
    }
}

void TovrelinProcessor::runChain (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    followVoicingParameter();
    installPendingVoicing();
    sumToMono (buffer, n);

    const auto& p = parameterValues;
    inGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (p.get<parameterIds::inGain>()));
    outGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (p.get<parameterIds::outGain>()));
    mixSmoothed.setTargetValue (p.get<parameterIds::mix>());

    conditionInput (n);
    followNoteEnvelope (n);

    auto* voices = scratch.getWritePointer (voiceBus);
    const auto* envelope = scratch.getReadPointer (noteEnvelope);

    runOctaveStack (n, { p.get<parameterIds::direct>(), p.get<parameterIds::sub2>(), p.get<parameterIds::sub>(),
                         p.get<parameterIds::up>(), p.get<parameterIds::up2>() });
    drive.process (voices, n, p.get<parameterIds::drive>());
    formantFilter.process (voices, n, p.get<parameterIds::body>());
    toneFilter.process (voices, envelope, n, p.get<parameterIds::tone>(), p.get<parameterIds::dynamics>());
    breathNoise.process (voices, envelope, n, p.get<parameterIds::breath>());
    vibrato.process (voices, envelope, n, p.get<parameterIds::vibrato>());
    swell.process (voices, n, p.get<parameterIds::attack>());

    ensemble.process (voices, scratch.getWritePointer (wetLeft), scratch.getWritePointer (wetRight), n, p.get<parameterIds::ensemble>());
    runReverb (n, p.get<parameterIds::reverb>());

    delayDry (n);
}

void TovrelinProcessor::sumToMono (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    auto* mono = scratch.getWritePointer (monoIn);
    const auto inputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());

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

// Input gain, the DC blocker and the noise gate.
void TovrelinProcessor::conditionInput (int n) noexcept
{
    auto* mono = scratch.getWritePointer (monoIn);

    for (int i = 0; i < n; ++i)
    {
        const auto x = mono[i] * inGainSmoothed.getNextValue();
        const auto y = x - dcBlockX + dcBlockerPole * dcBlockY;
        dcBlockX = x;
        dcBlockY = y;

        const auto level = std::abs (y);
        gateLevel = level > gateLevel ? level : level + gateRelease * (gateLevel - level);

        const auto gateGain = juce::jlimit (0.0f, 1.0f, (gateLevel - gateThreshold) / gateOpenRange);
        mono[i] = y * gateGain;
    }
}

// The level that tone, breath noise and vibrato follow.
void TovrelinProcessor::followNoteEnvelope (int n) noexcept
{
    const auto rate = (float) currentSampleRate;
    const auto attack = std::exp (-1.0f / (noteAttackSeconds * rate));
    const auto release = std::exp (-1.0f / (noteReleaseSeconds * rate));

    const auto* mono = scratch.getReadPointer (monoIn);
    auto* envelope = scratch.getWritePointer (noteEnvelope);

    for (int i = 0; i < n; ++i)
    {
        const auto level = std::abs (mono[i]);
        const auto coefficient = inputEnvelope < level ? attack : release;
        inputEnvelope = level + coefficient * (inputEnvelope - level);
        envelope[i] = inputEnvelope;
    }
}

// Switching the reverb on or off crossfades: besides its wet part, it doubles the dry part.
void TovrelinProcessor::runReverb (int n, float amount) noexcept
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

// How long the output goes on sounding after the input stops, down to tailFloorDb below
// the playing level: the latency, the ensemble's and the vibrato's longest delays, and
// the longest of what rings on: the vocoders' last frames (or the Live bank ringing
// down), the breath noise following the note envelope down, and the reverb ringing down
// from its wet level (on a held note its combs may ring up to reverbHeadroomDb above it).
// Worked out on the caller's thread from the parameters and the prepared rate; the audio
// thread does nothing for it.
double TovrelinProcessor::getTailLengthSeconds() const
{
    constexpr double tailFloorDb = 90.0;
    constexpr double reverbHeadroomDb = 6.0;
    const auto rate = currentSampleRate;
    const auto& p = parameterValues;

    // What rings on after the input: the engine, the breath noise, the reverb. They overlap
    // (the reverb rings down what the others leave it), so the longest counts.
    const auto engine = chosenEngine();
    auto ringing = engine == Engine::studio ? 2 * PhaseVocoder::fftSize / rate : LiveOctaveEngine::ringSeconds;

    if (p.get<parameterIds::breath>() > BreathNoise::offBelow)
        ringing = std::max (ringing, noteReleaseSeconds * std::log (std::pow (10.0, tailFloorDb / 20.0)));

    if (const auto amount = p.get<parameterIds::reverb>(); amount > reverbOffBelow)
    {
        const auto parameters = reverbParametersFor (amount);
        const auto startDb = juce::Decibels::gainToDecibels ((double) (Reverb::wetScaleFactor * parameters.wetLevel)) + reverbHeadroomDb;
        ringing = std::max (ringing, Reverb::secondsToFall (tailFloorDb + startDb, parameters.roomSize, rate));
    }

    return latencyOf (engine) / rate + ringing
         + Ensemble::baseDelaySeconds + 0.001 * Ensemble::depthMilliseconds + Vibrato::baseDelaySeconds + Vibrato::depthSeconds;
}

// The octave stack of the engine in use; while the engines hand over, both, crossfaded.
void TovrelinProcessor::runOctaveStack (int n, const OctaveLevels& levels) noexcept
{
    const auto* mono = scratch.getReadPointer (monoIn);
    auto* voices = scratch.getWritePointer (voiceBus);
    liveShareLaneHoldsBlock = false;
    engineWanted = chosenEngine();

    if (! switching && engineWanted != engineInUse)
        startEngineSwitch();

    if (! switching)
    {
        if (engineInUse == Engine::studio)
            octaveEngine.process (mono, voices, n, levels);
        else
            liveEngine.process (mono, voices, n, levels);
        return;
    }

    auto* live = scratch.getWritePointer (liveVoices);
    octaveEngine.process (mono, voices, n, levels);
    liveEngine.process (mono, live, n, levels);
    followEngineSwitch (n);

    const auto* share = scratch.getReadPointer (liveShare);
    for (int i = 0; i < n; ++i)
        voices[i] += (live[i] - voices[i]) * share[i];
}

// The engine not in use has not run: it starts from cleared state and warms up.
void TovrelinProcessor::startEngineSwitch() noexcept
{
    if (engineWanted == Engine::studio)
    {
        octaveEngine.reset();
        switchWarmUpLeft = studioWarmUpSamples;
    }
    else
    {
        liveEngine.reset();
        switchWarmUpLeft = (int) (liveWarmUpSeconds * currentSampleRate);
    }

    switching = true;
    switchFadePosition = 0;
}

// The Live engine's share of each of the block's samples; a switch ends, and the next
// starts, at the sample where its crossfade ends. A switch straight back needs no warm-up:
// both engines have been running.
void TovrelinProcessor::followEngineSwitch (int n) noexcept
{
    auto* share = scratch.getWritePointer (liveShare);
    liveShareLaneHoldsBlock = true;

    for (int i = 0; i < n; ++i)
    {
        const auto from = engineInUse == Engine::live ? 1.0f : 0.0f;

        if (! switching)
        {
            share[i] = from;
            continue;
        }

        if (switchWarmUpLeft > 0)
        {
            --switchWarmUpLeft;
            share[i] = from;
            continue;
        }

        const auto weight = (float) ++switchFadePosition / (float) switchFadeLength;
        share[i] = from + ((1.0f - from) - from) * weight;

        if (switchFadePosition == switchFadeLength)
        {
            engineInUse = engineInUse == Engine::live ? Engine::studio : Engine::live;
            switching = engineWanted != engineInUse;
            switchFadePosition = 0;
        }
    }
}

// The dry signal as late as the engine in use.
void TovrelinProcessor::delayDry (int n) noexcept
{
    const auto* mono = scratch.getReadPointer (monoIn);
    const auto* share = scratch.getReadPointer (liveShare);
    auto* dry = scratch.getWritePointer (dryAligned);

    for (int i = 0; i < n; ++i)
    {
        dryDelay.pushSample (0, mono[i]);
        dry[i] = dryDelay.popSample (0);
    }

    if (liveShareLaneHoldsBlock)
    {
        for (int i = 0; i < n; ++i)
            dry[i] += (mono[i] - dry[i]) * share[i];
    }
    else if (engineInUse == Engine::live)
    {
        juce::FloatVectorOperations::copy (dry, mono, n);
    }
}

// A linear crossfade between the aligned dry signal and the wet pair, then the output
// gain. A mono output gets the left wet channel only.
void TovrelinProcessor::writeOutput (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const auto outputs = getTotalNumOutputChannels();
    const auto* dry = scratch.getReadPointer (dryAligned);
    const auto* left = scratch.getReadPointer (wetLeft);
    const auto* right = scratch.getReadPointer (wetRight);
    auto* out0 = buffer.getWritePointer (0);
    auto* out1 = outputs > 1 && buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < n; ++i)
    {
        const auto m = mixSmoothed.getNextValue();
        const auto g = outGainSmoothed.getNextValue();
        const auto d = dry[i];
        out0[i] = ((1.0f - m) * d + m * left[i]) * g;

        if (out1 != nullptr)
            out1[i] = ((1.0f - m) * d + m * right[i]) * g;
    }

    for (auto ch = juce::jmax (1, outputs); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);
}
