#pragma once

#include "Voicing.h"
#include "dsp/maths/Glide.h"

/** The body stage: a low-cut section followed by the voicing's peaking sections, blended
    with the dry signal by the "body" amount, which glides. The sections run on every
    sample whatever the blend, so raising "body" never starts them from a stale state.
    Coefficients come from a voicing (install) and replace the old ones without touching
    the filter states. */
class FormantFilter
{
public:
    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        amount.prepare (sampleRate);
        reset();
    }

    void reset() noexcept
    {
        for (auto& band : bands)
            band.reset();

        lowCut.reset();
        amount.reset();
    }

    /** Installs the low cut and the first numBands sections of a design; sections beyond
        them keep whatever they held. */
    void install (const VoicingDesign& design) noexcept
    {
        for (int i = 0; i < design.numBands; ++i)
            bands[(size_t) i].c = design.bands[(size_t) i];

        lowCut.c = design.lowCut;
        numBands = design.numBands;
    }

    void process (float* samples, int n, float body) noexcept
    {
        amount.setTarget (juce::jlimit (0.0f, 1.0f, body));
        forEachRun (amount, n, [&] (int start, int count, auto mix) { run (samples + start, count, mix); });
    }

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumBands() const noexcept { return numBands; }
    BiquadCoefficients getBand (int index) const noexcept { return bands[(size_t) index].c; }
    BiquadCoefficients getLowCut() const noexcept { return lowCut.c; }

private:
    template <typename Control>
    void run (float* samples, int n, Control mix) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const auto x = samples[i];
            auto y = lowCut.processSample (x);

            for (int j = 0; j < numBands; ++j)
                y = bands[(size_t) j].processSample (y);

            samples[i] = x + (y - x) * mix[i];
        }
    }

    std::array<Biquad, 5> bands;
    Biquad lowCut;
    double sampleRate = 44100.0;
    int numBands = 0;
    Glide amount;
};
