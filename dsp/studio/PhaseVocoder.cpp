#include "PhaseVocoder.h"

#include "dsp/maths/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;
} // namespace

void PhaseVocoder::prepare (double sampleRate)
{
    binWidth = (float) (sampleRate * (1.0 / fftSize));

    fft.prepare (fftOrder);

    const auto bins = (size_t) numBins;
    inputFrame.assign ((size_t) fftSize, 0.0f);
    outputFrame.assign ((size_t) fftSize, 0.0f);
    outputAccum.assign ((size_t) fftSize * 2, 0.0f);
    frame.allocate ((size_t) fftSize);
    spectrum.allocate (bins);
    lastPhase.assign (bins, 0.0f);
    sumPhase.assign (bins, 0.0f);
    anaMagnitude.assign (bins, 0.0f);
    anaFrequency.assign (bins, 0.0f);
    synMagnitude.assign (bins, 0.0f);
    synFrequency.assign (bins, 0.0f);
    binPhase.assign (bins, 0.0f);
    binTarget.assign (bins, 0);
    binTargetRatio = 0.0f;

    // Periodic Hann: divided by N, so the four overlapping squares sum to a constant.
    window.resize ((size_t) fftSize);
    for (size_t n = 0; n < window.size(); ++n)
        window[n] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) n / (double) fftSize));

    reset();
}

void PhaseVocoder::reset() noexcept
{
    std::fill (inputFrame.begin(), inputFrame.end(), 0.0f);
    std::fill (outputFrame.begin(), outputFrame.end(), 0.0f);
    std::fill (outputAccum.begin(), outputAccum.end(), 0.0f);
    std::fill (lastPhase.begin(), lastPhase.end(), 0.0f);
    std::fill (sumPhase.begin(), sumPhase.end(), 0.0f);
    writePos = keepSize;
}

void PhaseVocoder::process (const float* input, float* output, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        const auto run = std::min (n - done, samplesToFrame());
        std::memcpy (output + done, advance (input + done, run), sizeof (float) * (size_t) run);
        done += run;

        if (frameDue())
            processFrame (nullptr);
    }
}

// Each input sample goes in at writePos; the sample the previous frame left opposite it
// is the output.
const float* PhaseVocoder::advance (const float* input, int n) noexcept
{
    jassert (n <= samplesToFrame());
    const auto p = writePos;
    std::memcpy (inputFrame.data() + p, input, sizeof (float) * (size_t) n);
    writePos = p + n;
    return outputFrame.data() + (p - keepSize);
}

// Compared bit for bit: -0 and +0 are equal floats but can send a bin's phase to the
// other side of the branch cut.
bool PhaseVocoder::analysesLike (const PhaseVocoder& other) const noexcept
{
    auto sameBits = [] (const std::vector<float>& a, const std::vector<float>& b)
    { return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0; };

    return writePos == other.writePos && sameBits (inputFrame, other.inputFrame) && sameBits (lastPhase, other.lastPhase);
}

void PhaseVocoder::processFrame (const PhaseVocoder* analysedAlike) noexcept
{
    jassert (frameDue());
    writePos = keepSize;

    if (analysedAlike != nullptr)
    {
        // The same input frame and the same previous phases: the analysis would be the
        // same, bit for bit.
        std::copy (analysedAlike->anaMagnitude.begin(), analysedAlike->anaMagnitude.end(), anaMagnitude.begin());
        std::copy (analysedAlike->anaFrequency.begin(), analysedAlike->anaFrequency.end(), anaFrequency.begin());
        std::copy (analysedAlike->lastPhase.begin(), analysedAlike->lastPhase.end(), lastPhase.begin());
    }
    else
    {
        applyWindow();
        fft.forward (frame.get(), spectrum.get());
        analyse();
    }

    remapBins();
    synthesise();
    fft.inverse (spectrum.get(), frame.get());
    overlapAdd();

    std::memcpy (outputFrame.data(), outputAccum.data(), sizeof (float) * (size_t) hopSize);
    std::memmove (outputAccum.data(), outputAccum.data() + hopSize, sizeof (float) * (size_t) fftSize);
    std::fill (outputAccum.begin() + fftSize, outputAccum.end(), 0.0f);
    std::memmove (inputFrame.data(), inputFrame.data() + hopSize, sizeof (float) * (size_t) keepSize);
}

// Separate passes over contiguous arrays, with atan2 and sine/cosine as plain arithmetic,
// so that every per-bin loop vectorises.
TOVRELIN_WIDER_ON_AVX2 void PhaseVocoder::applyWindow() noexcept
{
    auto* windowed = frame.get();
    for (int n = 0; n < fftSize; ++n)
        windowed[n] = inputFrame[(size_t) n] * window[(size_t) n];
}

TOVRELIN_WIDER_ON_AVX2 void PhaseVocoder::analyse() noexcept
{
    const auto overlapF = (float) overlap;
    const auto* bin = reinterpret_cast<const float*> (spectrum.get());
    auto* magnitude = anaMagnitude.data();
    auto* frequency = anaFrequency.data();
    auto* previous = lastPhase.data();
    auto* phase = binPhase.data();

    for (int k = 0; k < numBins; ++k)
    {
        const auto re = bin[2 * k], im = bin[2 * k + 1];
        magnitude[k] = 2.0f * std::sqrt (re * re + im * im);
        phase[k] = vectormath::atan2 (im, re);
    }

    for (int k = 0; k < numBins; ++k)
    {
        auto d = phase[k] - previous[k];
        previous[k] = phase[k];

        d = d - (float) k * expectedAdvance + pi;
        const auto deviation = d - twoPi * vectormath::floorOf (d / twoPi) - pi; // wrapped into [-pi, pi)
        frequency[k] = (float) k * binWidth + (deviation * overlapF / twoPi) * binWidth;
    }
}

// The octave ratios have a fixed pattern of sources per target; those take a short way to
// the same sums and frequencies as the loop for any ratio.
void PhaseVocoder::remapBins() noexcept
{
    if (pitchRatio == 2.0f || pitchRatio == 4.0f)
        spreadBins ((int) pitchRatio);
    else if (pitchRatio == 0.5f || pitchRatio == 0.25f)
        mergeBins (pitchRatio == 0.5f ? 2 : 4);
    else
        remapBinsForAnyRatio();
}

// Ratio `step` (2 or 4): bin k goes to k x step on its own; the targets between stay empty.
TOVRELIN_WIDER_ON_AVX2 void PhaseVocoder::spreadBins (int step) noexcept
{
    std::fill (synMagnitude.begin(), synMagnitude.end(), 0.0f);
    std::fill (synFrequency.begin(), synFrequency.end(), 0.0f);

    for (int k = 0; k * step <= halfSize; ++k)
    {
        synMagnitude[(size_t) (k * step)] = 0.0f + anaMagnitude[(size_t) k];
        synFrequency[(size_t) (k * step)] = anaFrequency[(size_t) k] * pitchRatio;
    }
}

// Ratio 1 / step (step 2 or 4): target t collects the bins that round to it, from
// t x step - step / 2 on, summed in ascending order; the strongest (the higher on a tie)
// gives the frequency. Written out for each step, so that the loops over the targets
// vectorise.
TOVRELIN_WIDER_ON_AVX2 void PhaseVocoder::mergeBins (int step) noexcept
{
    const auto* m = anaMagnitude.data();
    const auto* f = anaFrequency.data();
    auto* sum = synMagnitude.data();
    auto* frequency = synFrequency.data();
    const auto ratio = pitchRatio;

    std::fill (synMagnitude.begin(), synMagnitude.end(), 0.0f);
    std::fill (synFrequency.begin(), synFrequency.end(), 0.0f);

    if (step == 2)
    {
        // Target 0 has bin 0 alone; 1..512 have 2t - 1 and 2t.
        sum[0] = 0.0f + m[0];
        frequency[0] = f[0] * ratio;

        for (int t = 1; t <= halfSize / 2; ++t)
        {
            const auto a = m[2 * t - 1], b = m[2 * t];
            sum[t] = (0.0f + a) + b;
            frequency[t] = (b >= a ? f[2 * t] : f[2 * t - 1]) * ratio;
        }
    }
    else
    {
        // Target 0 has bins 0 and 1; 1..255 have 4t - 2 .. 4t + 1; 256 has 1022 .. 1024.
        sum[0] = (0.0f + m[0]) + m[1];
        frequency[0] = (m[1] >= m[0] ? f[1] : f[0]) * ratio;

        for (int t = 1; t < halfSize / 4; ++t)
        {
            const auto k = 4 * t - 2;
            const auto a = m[k], b = m[k + 1], c = m[k + 2], d = m[k + 3];
            sum[t] = (((0.0f + a) + b) + c) + d;

            auto strongest = a;
            auto from = f[k];
            from = b >= strongest ? f[k + 1] : from;
            strongest = b >= strongest ? b : strongest;
            from = c >= strongest ? f[k + 2] : from;
            strongest = c >= strongest ? c : strongest;
            from = d >= strongest ? f[k + 3] : from;
            frequency[t] = from * ratio;
        }

        const auto last = halfSize / 4, k = 4 * last - 2;
        sum[last] = ((0.0f + m[k]) + m[k + 1]) + m[k + 2];
        auto strongest = m[k];
        auto from = f[k];
        for (int j = 1; j < 3; ++j)
        {
            from = m[k + j] >= strongest ? f[k + j] : from;
            strongest = m[k + j] >= strongest ? m[k + j] : strongest;
        }
        frequency[last] = from * ratio;
    }
}

void PhaseVocoder::remapBinsForAnyRatio() noexcept
{
    std::fill (synMagnitude.begin(), synMagnitude.end(), 0.0f);
    std::fill (synFrequency.begin(), synFrequency.end(), 0.0f);

    // Where each analysis bin goes: its frequency times the ratio, to the nearest bin with
    // halves away from zero. Rebuilt only when the ratio changes.
    if (binTargetRatio != pitchRatio)
    {
        binTargetRatio = pitchRatio;
        for (size_t k = 0; k < binTarget.size(); ++k)
            binTarget[k] = (int) std::round ((float) k * pitchRatio);
    }

    // Several source bins can land on one target (ratios below 1). The target sums their
    // magnitudes and takes the frequency of the strongest: a weak neighbour outside the
    // window's main lobe carries an aliased frequency estimate. Targets rise with k, so
    // the strongest source of the current target is tracked as we go; on a tie the
    // higher bin wins.
    // Written with selects rather than branches: which source is stronger is noise-like.
    int currentTarget = -1;
    float strongest = 0.0f;
    auto* sumOfMagnitudes = synMagnitude.data();
    auto* frequencyOfStrongest = synFrequency.data();

    for (int k = 0; k <= halfSize; ++k)
    {
        const auto target = binTarget[(size_t) k];

        if (target > halfSize)
            break;

        const auto magnitude = anaMagnitude[(size_t) k];
        const auto shifted = anaFrequency[(size_t) k] * pitchRatio;
        const auto takes = target != currentTarget || magnitude >= strongest;

        sumOfMagnitudes[target] += magnitude;
        frequencyOfStrongest[target] = takes ? shifted : frequencyOfStrongest[target];
        strongest = takes ? magnitude : strongest;
        currentTarget = target;
    }
}

TOVRELIN_WIDER_ON_AVX2 void PhaseVocoder::synthesise() noexcept
{
    const auto overlapF = (float) overlap;
    constexpr float inverseTwoPi = 1.0f / twoPi;
    auto* running = sumPhase.data();
    const auto* frequency = synFrequency.data();

    // The running phase is kept within one period either side of zero: an unwrapped float
    // sum loses a radian of resolution within minutes and fills the voice with phase noise.
    for (int k = 0; k < numBins; ++k)
    {
        const auto advance = (float) k * expectedAdvance
                           + twoPi * ((frequency[k] - (float) k * binWidth) / binWidth) / overlapF;
        const auto phase = running[k] + advance;
        const auto wrapped = phase - twoPi * (float) vectormath::truncateWithin (phase * inverseTwoPi, vectormath::largestTruncation);
        running[k] = std::abs (wrapped) < twoPi ? wrapped : 0.0f; // a frame gone non-finite keeps the sines defined
    }

    // Bins 0..N/2 of a real frame: the inverse takes the upper half as their mirror.
    const auto* magnitude = synMagnitude.data();
    auto* bin = reinterpret_cast<float*> (spectrum.get());

    for (int k = 0; k < numBins; ++k)
    {
        float sine, cosine;
        vectormath::sinCos (running[k], sine, cosine);
        bin[2 * k] = magnitude[k] * cosine;
        bin[2 * k + 1] = magnitude[k] * sine;
    }
}

// The inverse transform leaves the frame N times too loud; 2 / overlap / N is a power of
// two, so folding the 1/N in here rounds exactly as dividing first would.
TOVRELIN_WIDER_ON_AVX2 void PhaseVocoder::overlapAdd() noexcept
{
    constexpr auto gain = 2.0f / (float) overlap / (float) fftSize;
    const auto* resynthesised = frame.get();

    for (int n = 0; n < fftSize; ++n)
        outputAccum[(size_t) n] += window[(size_t) n] * resynthesised[n] * gain;
}
