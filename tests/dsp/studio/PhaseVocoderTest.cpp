#include "SignalAnalysis.h"
#include "VocoderProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace
{
using Probe = VocoderProbe;

float streamSample (PhaseVocoder& v, float x)
{
    float y;
    v.process (&x, &y, 1);
    return y;
}

std::vector<float> stream (PhaseVocoder& v, const std::vector<float>& input)
{
    std::vector<float> out (input.size());
    for (size_t i = 0; i < input.size(); ++i)
        out[i] = streamSample (v, input[i]);
    return out;
}

std::vector<float> sine (int n, double hz, double rate, float amplitude = 0.5f, double phase = 0.0)
{
    std::vector<float> s ((size_t) n);
    for (int i = 0; i < n; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + phase);
    return s;
}

PhaseVocoder prepared (double rate, float ratio)
{
    PhaseVocoder v;
    v.prepare (rate);
    v.setPitchRatio (ratio);
    return v;
}
} // namespace

// The frame timing and the latency it makes are checked by the streams below; here, what
// prepare leaves: an empty stream waiting for its first hop, and a periodic Hann window.
TEST (PhaseVocoder, PrepareLeavesAnEmptyStreamAndAPeriodicHannWindow)
{
    PhaseVocoder v;
    EXPECT_TRUE (Probe::inputFrame (v).empty());

    v.prepare (48000.0);
    EXPECT_EQ (v.getWritePosition(), 1536);
    EXPECT_EQ (Probe::binWidth (v), (float) (48000.0 / 2048.0));
    EXPECT_EQ (v.getPitchRatio(), 1.0f);

    for (const auto* buffer : { &Probe::inputFrame (v), &Probe::outputAccum (v), &Probe::lastPhase (v), &Probe::sumPhase (v) })
        EXPECT_TRUE (std::all_of (buffer->begin(), buffer->end(), [] (float x) { return x == 0.0f; }));

    const auto& window = Probe::window (v);
    ASSERT_EQ (window.size(), 2048u);
    for (size_t n = 0; n < window.size(); ++n)
        ASSERT_NEAR (window[n], 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) n / 2048.0), 1e-7) << n;
}

TEST (PhaseVocoder, SilenceGivesExactZeros)
{
    for (const auto ratio : { 0.25f, 0.5f, 1.0f, 2.0f, 4.0f })
    {
        auto v = prepared (48000.0, ratio);
        const auto out = stream (v, std::vector<float> (10000, 0.0f));
        for (const auto y : out)
            ASSERT_EQ (y, 0.0f);
    }
}

TEST (PhaseVocoder, FirstFrameRunsAfterExactly512InputsAndItsOutputsAreZero)
{
    auto v = prepared (44100.0, 2.0f);
    const auto input = sine (2048, 1000.0, 44100.0);

    for (int i = 0; i < 512; ++i)
    {
        EXPECT_EQ (v.getWritePosition(), 1536 + i);
        EXPECT_EQ (streamSample (v, input[(size_t) i]), 0.0f) << i;
    }

    EXPECT_EQ (v.getWritePosition(), 1536); // the frame has run
    EXPECT_GT (std::abs (Probe::outputFrame (v)[300]) + std::abs (Probe::outputFrame (v)[511]), 0.0f);
}

TEST (PhaseVocoder, TransformIsTheMathematicalOne)
{
    // A frame of two partials: its analysis magnitudes must match a direct DFT, which an
    // in-place run of the framework's out-of-place transform would corrupt.
    auto v = prepared (48000.0, 1.0f);
    const auto input = sine (2048, 1234.5, 48000.0, 0.4f);
    const auto other = sine (2048, 7777.0, 48000.0, 0.1f, 1.0);
    std::vector<float> frame (2048);
    for (int i = 0; i < 2048; ++i)
        frame[(size_t) i] = input[(size_t) i] + other[(size_t) i];

    Probe::processFrame (v, frame);

    double largest = 0.0;
    std::vector<double> expected (1025);

    for (int k = 0; k <= 1024; ++k)
    {
        std::complex<double> sum;
        for (int n = 0; n < 2048; ++n)
            sum += (double) frame[(size_t) n] * (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * n / 2048.0))
                 * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * k * n / 2048.0);
        expected[(size_t) k] = 2.0 * std::abs (sum);
        largest = std::max (largest, expected[(size_t) k]);
    }

    for (int k = 0; k <= 1024; ++k)
        ASSERT_NEAR (Probe::anaMagnitude (v)[(size_t) k], expected[(size_t) k], largest * 1e-5) << "bin " << k;
}

TEST (PhaseVocoder, BinCentredSineAtUnityRatioComesBackOneAndAHalfTimesLouderAndAFrameLate)
{
    const auto rate = 48000.0;
    auto v = prepared (rate, 1.0f);
    const auto input = sine (12000, 20.0 * rate / 2048.0, rate, 0.4f);
    const auto out = stream (v, input);

    // From the fourth frame on, every output sample is the input of 2048 samples before.
    for (size_t n = 2048 + 2048; n < out.size(); ++n)
        ASSERT_NEAR (out[n], 1.5f * input[n - 2048], 2e-5f) << n;
}

TEST (PhaseVocoder, OctaveRatiosMoveA440HzSine)
{
    const auto rate = 48000.0;

    for (const auto ratio : { 0.25f, 0.5f, 2.0f, 4.0f })
    {
        SCOPED_TRACE (ratio);
        auto v = prepared (rate, ratio);
        const auto out = stream (v, sine (48000, 440.0, rate));
        const auto measured = analysis::dominantFrequency (out.data() + 8192, (int) out.size() - 8192, rate);
        EXPECT_LT (std::abs (analysis::cents (440.0 * ratio, measured)), 5.0) << measured << " Hz";
    }
}

TEST (PhaseVocoder, MergedBinsSumMagnitudesAndTakeTheStrongestSourcesFrequency)
{
    const auto rate = 48000.0;

    struct Case
    {
        float ratio;
        int target, firstSource, lastSource;
    };

    // 440 Hz sits at bin 18.8: one octave down bins 1 and 2 also meet in target 1;
    // two octaves down target 5 collects bins 18 to 21.
    for (const auto& c : { Case { 0.5f, 1, 1, 2 }, Case { 0.5f, 9, 17, 18 }, Case { 0.25f, 5, 18, 21 }, Case { 0.25f, 1, 2, 5 } })
    {
        SCOPED_TRACE (testing::Message() << "ratio " << c.ratio << ", target " << c.target);
        auto v = prepared (rate, c.ratio);
        stream (v, sine (4096, 440.0, rate));

        float sum = 0.0f;
        int strongest = c.firstSource;
        for (int k = c.firstSource; k <= c.lastSource; ++k)
        {
            sum += Probe::anaMagnitude (v)[(size_t) k];
            if (Probe::anaMagnitude (v)[(size_t) k] >= Probe::anaMagnitude (v)[(size_t) strongest])
                strongest = k;
        }

        EXPECT_EQ (Probe::synMagnitude (v)[(size_t) c.target], sum);
        EXPECT_EQ (Probe::synFrequency (v)[(size_t) c.target], Probe::anaFrequency (v)[(size_t) strongest] * c.ratio);
        if (c.target == 5)
        {
            EXPECT_EQ (strongest, 19);
        }
    }
}

TEST (PhaseVocoder, EqualSourcesGiveTheHighestBinsFrequency)
{
    // In silence every magnitude is zero: the tie goes to the highest source bin.
    for (const auto ratio : { 0.25f, 0.5f })
    {
        auto v = prepared (48000.0, ratio);
        stream (v, std::vector<float> (1024, 0.0f));

        for (int t = 1; t < (ratio == 0.5f ? 512 : 256); ++t)
        {
            const auto highest = ratio == 0.5f ? 2 * t : 4 * t + 1;
            ASSERT_EQ (Probe::synFrequency (v)[(size_t) t], Probe::anaFrequency (v)[(size_t) highest] * ratio) << t;
        }
    }
}

TEST (PhaseVocoder, TwoOctavesUpDropsEverythingAboveAnEighthOfTheRate)
{
    const auto rate = 48000.0;
    auto v = prepared (rate, 4.0f);
    const auto out = stream (v, sine (24000, 7000.0, rate)); // bin 299, above 256

    EXPECT_LT (analysis::rms (out.data() + 4096, 24000 - 4096), 1e-5);

    // Just below, a partial does come through.
    auto w = prepared (rate, 4.0f);
    const auto kept = stream (w, sine (24000, 5000.0, rate));
    EXPECT_GT (analysis::rms (kept.data() + 4096, 24000 - 4096), 0.1);
}

TEST (PhaseVocoder, AccumulatorUpperHalfIsZeroAroundEveryFrame)
{
    auto v = prepared (44100.0, 2.0f);
    juce::Random random (3);

    for (int i = 0; i < 20 * 512; ++i)
    {
        streamSample (v, random.nextFloat() - 0.5f);

        if (v.getWritePosition() == PhaseVocoder::keepSize)
        {
            for (int n = 2048; n < 4096; ++n)
                ASSERT_EQ (Probe::outputAccum (v)[(size_t) n], 0.0f);
        }
    }
}

TEST (PhaseVocoder, ResetReturnsToThePreparedStateWithoutTouchingTheRatio)
{
    auto v = prepared (48000.0, 4.0f);
    const auto input = sine (6000, 500.0, 48000.0);
    const auto first = stream (v, input);

    v.reset();
    EXPECT_EQ (v.getWritePosition(), 1536);
    EXPECT_EQ (v.getPitchRatio(), 4.0f);
    EXPECT_EQ (stream (v, input), first);
}

// Sub-octave voices used to take a merged target's frequency from its highest source
// bin, up to three bins from the peak, which put a third of all notes between 200 Hz and
// 1 kHz more than half a semitone off.
TEST (PhaseVocoder, SubOctavesStayInTuneAcrossTheGuitarsRange)
{
    const auto rate = 48000.0;

    for (int i = 0; i < 25; ++i)
    {
        const auto hz = 200.0 * std::pow (5.0, (i + 0.37) / 25.0); // 200 .. 1000 Hz, off bin centres
        const auto input = sine (3 * 48000 / 2, hz, rate);

        for (const auto ratio : { 0.25f, 0.5f })
        {
            auto v = prepared (rate, ratio);
            const auto out = stream (v, input);
            const auto measured = analysis::dominantFrequency (out.data() + 8192, (int) out.size() - 8192, rate);
            EXPECT_LT (std::abs (analysis::cents (hz * ratio, measured)), 5.0)
                << hz << " Hz at ratio " << ratio << " came out at " << measured << " Hz";
        }
    }
}

// The running synthesis phase used to grow without bound; within minutes a float could
// no longer resolve it and the shifted voices filled with phase noise.
TEST (PhaseVocoder, OctaveUpStaysCleanAfterTenMinutes)
{
    const auto rate = 48000.0;
    auto v = prepared (rate, 2.0f);

    // 2 kHz at 48 kHz repeats every 24 samples exactly.
    std::vector<float> period (24);
    for (int i = 0; i < 24; ++i)
        period[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / 24.0);

    const int span = 1 << 18, total = 10 * 60 * 48000;
    std::vector<float> early, late;

    for (int i = 0; i < total; ++i)
    {
        const auto y = streamSample (v, period[(size_t) (i % 24)]);

        if (i >= 2 * 48000 && (int) early.size() < span)
            early.push_back (y);
        if (i >= total - span)
            late.push_back (y);
    }

    // Within 1 Hz of the line (a few bins of a 5.5 s spectrum) against the rest of its
    // neighbourhood, where phase noise spreads.
    const auto earlyPurity = analysis::purityDb (early.data(), span, rate, 4000.0, 1.0, 45.0);
    const auto latePurity = analysis::purityDb (late.data(), span, rate, 4000.0, 1.0, 45.0);
    EXPECT_GT (earlyPurity, 40.0);
    EXPECT_NEAR (latePurity, earlyPurity, 1.0);
    EXPECT_NEAR (analysis::dominantFrequency (late.data(), span, rate), 4000.0, 0.05);
}

// The octave ratios take a short way through the bin remapping; it must give the loop
// for any ratio's sums and frequencies bit for bit, on noise, a chord and silence.
TEST (PhaseVocoder, OctaveRatiosRemapAsTheLoopForAnyRatio)
{
    juce::Random random (21);
    std::vector<float> noiseAndChord (6144);
    for (size_t i = 0; i < noiseAndChord.size(); ++i)
        noiseAndChord[i] = i < 4096 ? random.nextFloat() - 0.5f : 0.3f * std::sin (0.0577f * (float) i) + 0.2f * std::sin (0.0913f * (float) i);

    for (const auto ratio : { 0.25f, 0.5f, 2.0f, 4.0f })
    {
        SCOPED_TRACE (ratio);
        auto v = prepared (48000.0, ratio);

        for (int frame = 0; frame < 13; ++frame)
        {
            const auto silent = frame == 12;
            std::vector<float> block (512, 0.0f);
            if (! silent)
                std::copy_n (noiseAndChord.begin() + frame * 512, 512, block.begin());
            stream (v, block);

            const auto r = Probe::remapBothWays (v);
            ASSERT_EQ (std::memcmp (r.magnitude.data(), r.magnitudeAnyRatio.data(), r.magnitude.size() * sizeof (float)), 0) << frame;
            ASSERT_EQ (std::memcmp (r.frequency.data(), r.frequencyAnyRatio.data(), r.frequency.size() * sizeof (float)), 0) << frame;
        }
    }
}
