#include "PluginProcessor.h"

#include "dsp/ToneShaping.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
float read (const std::atomic<float>& parameterValue) noexcept
{
    return parameterValue.load (std::memory_order_relaxed);
}

// Infinity and NaN are the floats whose exponent bits are all set. Tested on the bits,
// the loop vectorises; std::isfinite would not.
bool allFinite (const float* samples, int n) noexcept
{
    std::uint32_t nonFinite = 0;

    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof bits);
        nonFinite |= (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
    }

    return nonFinite == 0;
}
} // namespace

void TovrelinProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;

    const auto capacity = juce::jmax (512, maximumExpectedSamplesPerBlock);
    octaveEngine.prepare (sampleRate);

    {
        // Designs read these rates; an editor may be choosing a voicing right now.
        const std::scoped_lock designers { voicingHandOver.writerMutex() };
        formantFilter.prepare (sampleRate);
        breathNoise.prepare (sampleRate);
    }

    // Every voicing's filters depend only on the rate: designed here, picked by the block.
    for (int v = 0; v < voicing::numVoicings; ++v)
        voicingDesigns[(size_t) v] = voicing::design (v, sampleRate, sampleRate);

    swell.prepare (sampleRate);
    ensemble.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    vibrato.prepare (sampleRate, maximumExpectedSamplesPerBlock);

    reverb.setSampleRate (sampleRate);

    const auto maximumBlock = (juce::uint32) juce::jmax (1, maximumExpectedSamplesPerBlock);
    for (auto [line, channels] : { std::pair { &dryDelay, 1u }, std::pair { &bypassDelay, 2u } })
    {
        line->setMaximumDelayInSamples (latencySamples + 8);
        line->prepare ({ sampleRate, maximumBlock, channels });
        line->setDelay ((float) latencySamples);
    }

    toneFilter.prepare (sampleRate);

    scratch.setSize (numLanes, capacity);
    scratch.clear();

    const auto rampLength = (int) std::floor (0.02 * sampleRate);
    inGainSmoothed.reset (rampLength);
    outGainSmoothed.reset (rampLength);
    mixSmoothed.reset (rampLength);

    resetChain();

    // The voicing goes last: it replaces the default breath colour set above.
    followedVoicing = currentVoicingIndex();
    updateVoicing (followedVoicing);
    installPendingVoicing();

    setLatencySamples (latencySamples);
    prepared = true;
}

// Everything the chain carries from sample to sample, cleared as prepare leaves it. Sizes,
// coefficients and the smoothers stay; nothing is allocated.
void TovrelinProcessor::resetChain() noexcept
{
    octaveEngine.reset();
    formantFilter.reset();
    swell.reset();
    ensemble.reset();
    vibrato.reset();
    breathNoise.reset();
    reverb.reset();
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
        if (! allFinite (scratch.getReadPointer (lane), n))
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

// Host bypass keeps the reported latency: each input channel comes out delayed by
// exactly 1536 samples. The chain keeps running on the input meanwhile, so switching
// bypass on or off mid-stream stays aligned in both directions.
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

void TovrelinProcessor::delayForBypass (juce::AudioBuffer<float>& buffer, int n, bool writeBack) noexcept
{
    const auto channels = juce::jmin (getMainBusNumInputChannels(), buffer.getNumChannels(), 2);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);

        for (int i = 0; i < n; ++i)
        {
            bypassDelay.pushSample (ch, samples[i]);
            const auto delayed = bypassDelay.popSample (ch);

            if (writeBack)
                samples[i] = delayed;
        }
    }
}

void TovrelinProcessor::runChain (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    followVoicingParameter();
    installPendingVoicing();
    sumToMono (buffer, n);

    inGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (read (parameterValues.inGain)));
    outGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (read (parameterValues.outGain)));
    mixSmoothed.setTargetValue (read (parameterValues.mix));

    const OctaveEngine::Levels levels { read (parameterValues.direct), read (parameterValues.sub2), read (parameterValues.sub),
                                        read (parameterValues.up),     read (parameterValues.up2) };
    const auto drive = read (parameterValues.drive);
    const auto body = juce::jlimit (0.0f, 1.0f, read (parameterValues.body));
    const auto attack = read (parameterValues.attack);
    const auto tone = read (parameterValues.tone);
    const auto dynamics = read (parameterValues.dynamics);
    const auto vibratoAmount = juce::jlimit (0.0f, 1.0f, read (parameterValues.vibrato));
    const auto breath = juce::jlimit (0.0f, 1.0f, read (parameterValues.breath));
    const auto reverbAmount = read (parameterValues.reverb);

    conditionInput (n);
    followNoteEnvelope (n);

    auto* voices = scratch.getWritePointer (voiceBus);
    const auto* envelope = scratch.getReadPointer (noteEnvelope);

    octaveEngine.process (scratch.getReadPointer (monoIn), voices, n, levels);
    applyDrive (voices, n, drive);
    formantFilter.process (voices, n, body);
    applyTone (toneFilter, voices, envelope, n, tone, dynamics, currentSampleRate);
    breathNoise.process (voices, envelope, n, breath);
    vibrato.process (voices, envelope, n, vibratoAmount);
    swell.process (voices, n, attack);

    const auto ensembleAmount = juce::jlimit (0.0f, 1.0f, read (parameterValues.ensemble));
    ensemble.process (voices, scratch.getWritePointer (wetLeft), scratch.getWritePointer (wetRight), n, ensembleAmount);
    runReverb (n, reverbAmount);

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

// Input gain, a one-pole DC blocker and a noise gate that closes at a level of 0.0009
// (about -61 dBFS) and is fully open 0.0018 above it. The gate's release is per sample
// and does not follow the sample rate.
void TovrelinProcessor::conditionInput (int n) noexcept
{
    auto* mono = scratch.getWritePointer (monoIn);

    for (int i = 0; i < n; ++i)
    {
        const auto x = mono[i] * inGainSmoothed.getNextValue();
        const auto y = x - dcBlockX + 0.9975f * dcBlockY;
        dcBlockX = x;
        dcBlockY = y;

        const auto level = std::abs (y);
        gateLevel = level > gateLevel ? level : level + 0.9995f * (gateLevel - level);

        const auto gateGain = juce::jlimit (0.0f, 1.0f, (gateLevel - 0.0009f) / 0.0018f);
        mono[i] = y * gateGain;
    }
}

// The note envelope: the level of the conditioned input, 5 ms up and 80 ms down.
void TovrelinProcessor::followNoteEnvelope (int n) noexcept
{
    const auto rate = (float) currentSampleRate;
    const auto attack = std::exp (-1.0f / (0.005f * rate));
    const auto release = std::exp (-1.0f / (0.08f * rate));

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

void TovrelinProcessor::runReverb (int n, float amount) noexcept
{
    if (amount <= 0.0001f)
        return;

    FastReverb::Parameters parameters;
    parameters.roomSize = 0.5f + 0.45f * amount;
    parameters.damping = 0.45f;
    parameters.wetLevel = 0.35f * amount;
    parameters.dryLevel = 1.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);

    if (n > 0)
        reverb.processStereo (scratch.getWritePointer (wetLeft), scratch.getWritePointer (wetRight), n);
}

void TovrelinProcessor::delayDry (int n) noexcept
{
    const auto* mono = scratch.getReadPointer (monoIn);
    auto* dry = scratch.getWritePointer (dryAligned);

    for (int i = 0; i < n; ++i)
    {
        dryDelay.pushSample (0, mono[i]);
        dry[i] = dryDelay.popSample (0);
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
