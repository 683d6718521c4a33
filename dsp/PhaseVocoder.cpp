#include "PhaseVocoder.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;
} // namespace

void PhaseVocoder::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    binWidth = (float) (sampleRate * (1.0 / 2048.0));
    expectedAdvance = 1.5707964f;

    fft = std::make_unique<juce::dsp::FFT> (fftOrder);

    const auto bins = (size_t) halfSize + 1;
    inputFrame.assign ((size_t) fftSize, 0.0f);
    outputFrame.assign ((size_t) fftSize, 0.0f);
    outputAccum.assign ((size_t) fftSize * 2, 0.0f);
    fftData.assign ((size_t) fftSize, {});
    transformed.assign ((size_t) fftSize, {});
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

// The owner's side of the frame: each input sample goes in at writePos and the sample the
// previous frame left opposite it comes out; a frame runs whenever the input frame fills.
// Done in runs up to the next frame boundary; the result is the same as one sample at a
// time.
void PhaseVocoder::process (const float* input, float* output, int n) noexcept
{
    int done = 0;

    while (done < n)
    {
        const auto p = writePos;
        const auto run = std::min (n - done, fftSize - p);

        std::memcpy (inputFrame.data() + p, input + done, sizeof (float) * (size_t) run);
        std::memcpy (output + done, outputFrame.data() + (p - keepSize), sizeof (float) * (size_t) run);

        done += run;
        writePos = p + run;

        if (writePos >= fftSize)
        {
            writePos = keepSize;
            processFrame();
        }
    }
}

void PhaseVocoder::processFrame() noexcept
{
    for (int n = 0; n < fftSize; ++n)
        fftData[(size_t) n] = { inputFrame[(size_t) n] * window[(size_t) n], 0.0f };

    fft->perform (fftData.data(), transformed.data(), false);
    analyse();
    remapBins();
    synthesise();
    fft->perform (fftData.data(), transformed.data(), true);
    overlapAdd();

    std::memcpy (outputFrame.data(), outputAccum.data(), sizeof (float) * (size_t) hopSize);
    std::memmove (outputAccum.data(), outputAccum.data() + hopSize, sizeof (float) * (size_t) fftSize);
    std::fill (outputAccum.begin() + fftSize, outputAccum.end(), 0.0f);
    std::memmove (inputFrame.data(), inputFrame.data() + hopSize, sizeof (float) * (size_t) keepSize);
}

// floor() for the finite, moderate values of the frame loops, written so that the
// compiler can vectorise it on baseline x86-64 (where floorf is a library call).
static inline float floorOf (float x) noexcept
{
    const auto truncated = (float) (int) x;
    return truncated - (x < truncated ? 1.0f : 0.0f);
}

// Separate passes over contiguous arrays, with atan2 and sine/cosine as plain arithmetic,
// so that every per-bin loop vectorises.
void PhaseVocoder::analyse() noexcept
{
    const auto bins = halfSize + 1;
    const auto overlapF = (float) overlap;
    const auto* spectrum = reinterpret_cast<const float*> (transformed.data());
    auto* magnitude = anaMagnitude.data();
    auto* frequency = anaFrequency.data();
    auto* previous = lastPhase.data();
    auto* phase = binPhase.data();

    for (int k = 0; k < bins; ++k)
    {
        const auto re = spectrum[2 * k], im = spectrum[2 * k + 1];
        magnitude[k] = 2.0f * std::sqrt (re * re + im * im);
        phase[k] = fastmath::atan2 (im, re);
    }

    for (int k = 0; k < bins; ++k)
    {
        auto d = phase[k] - previous[k];
        previous[k] = phase[k];

        d = d - (float) k * expectedAdvance + pi;
        const auto deviation = d - twoPi * floorOf (d / twoPi) - pi; // wrapped into [-pi, pi)
        frequency[k] = (float) k * binWidth + (deviation * overlapF / twoPi) * binWidth;
    }
}

void PhaseVocoder::remapBins() noexcept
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
    int currentTarget = -1;
    float strongest = 0.0f;

    for (int k = 0; k <= halfSize; ++k)
    {
        const auto target = binTarget[(size_t) k];

        if (target > halfSize)
            break;

        const auto magnitude = anaMagnitude[(size_t) k];
        synMagnitude[(size_t) target] += magnitude;

        if (target != currentTarget || magnitude >= strongest)
        {
            currentTarget = target;
            strongest = magnitude;
            synFrequency[(size_t) target] = anaFrequency[(size_t) k] * pitchRatio;
        }
    }
}

void PhaseVocoder::synthesise() noexcept
{
    const auto bins = halfSize + 1;
    const auto overlapF = (float) overlap;
    constexpr float inverseTwoPi = 1.0f / twoPi;
    auto* running = sumPhase.data();
    const auto* frequency = synFrequency.data();

    // The running phase is kept within one period either side of zero: an unwrapped float
    // sum loses a radian of resolution within minutes and fills the voice with phase noise.
    for (int k = 0; k < bins; ++k)
    {
        const auto advance = (float) k * expectedAdvance
                           + twoPi * ((frequency[k] - (float) k * binWidth) / binWidth) / overlapF;
        const auto phase = running[k] + advance;
        running[k] = phase - twoPi * (float) (int) (phase * inverseTwoPi);
    }

    const auto* magnitude = synMagnitude.data();
    auto* spectrum = reinterpret_cast<float*> (fftData.data());

    for (int k = 0; k < bins; ++k)
    {
        float sine, cosine;
        fastmath::sinCos (running[k], sine, cosine);
        spectrum[2 * k] = magnitude[k] * cosine;
        spectrum[2 * k + 1] = magnitude[k] * sine;
    }

    for (int k = halfSize + 1; k < fftSize; ++k)
        fftData[(size_t) k] = std::conj (fftData[(size_t) (fftSize - k)]);
}

void PhaseVocoder::overlapAdd() noexcept
{
    const auto gain = 2.0f / (float) overlap;

    for (int n = 0; n < fftSize; ++n)
        outputAccum[(size_t) n] += window[(size_t) n] * transformed[(size_t) n].real() * gain;
}
