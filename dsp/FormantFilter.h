#pragma once

#include "Voicing.h"

/** The body stage: a low-cut section followed by the voicing's peaking sections, blended
    with the dry signal by `mix`. The sections run on every sample whatever the blend, so
    raising "body" never starts them from a stale state. Coefficients come from a voicing
    (install) and replace the old ones without touching the filter states. */
class FormantFilter
{
public:
    FormantFilter()
        : bands { voicing::makeSecondOrderSection(), voicing::makeSecondOrderSection(), voicing::makeSecondOrderSection(),
                  voicing::makeSecondOrderSection(), voicing::makeSecondOrderSection() },
          lowCut (voicing::makeSecondOrderSection())
    {
    }

    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        reset();
    }

    void reset() noexcept
    {
        for (auto& band : bands)
            band.reset();

        lowCut.reset();
    }

    /** Installs the low cut and the first numBands sections of a design; sections beyond
        them keep whatever they held. */
    void install (const VoicingDesign& design) noexcept
    {
        for (int i = 0; i < design.numBands; ++i)
            voicing::install (bands[(size_t) i], design.bands[(size_t) i]);

        voicing::install (lowCut, design.lowCut);
        numBands = design.numBands;
    }

    void process (float* samples, int n, float body) noexcept
    {
        mix = juce::jlimit (0.0f, 1.0f, body);

        for (int i = 0; i < n; ++i)
        {
            const auto x = samples[i];
            auto y = lowCut.processSample (x);

            for (int j = 0; j < numBands; ++j)
                y = bands[(size_t) j].processSample (y);

            samples[i] = x + (y - x) * mix;
        }
    }

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumBands() const noexcept { return numBands; }
    BiquadCoefficients getBand (int index) const noexcept { return voicing::installed (bands[(size_t) index]); }
    BiquadCoefficients getLowCut() const noexcept { return voicing::installed (lowCut); }
    float getMix() const noexcept { return mix; }

private:
    std::array<juce::dsp::IIR::Filter<float>, 5> bands;
    juce::dsp::IIR::Filter<float> lowCut;
    double sampleRate = 44100.0;
    int numBands = 0;
    float mix = 1.0f;
};
