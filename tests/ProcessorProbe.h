#pragma once

#include "plugin/PluginProcessor.h"

#include <algorithm>

/** Lets tests look at the stages inside a processor. */
struct ProcessorProbe
{
    static const FormantFilter& formant (const TovrelinProcessor& p) { return p.formantFilter; }
    static const BreathNoise& breath (const TovrelinProcessor& p) { return p.breathNoise; }
    static const juce::AudioBuffer<float>& scratch (const TovrelinProcessor& p) { return p.scratch; }
    static const ToneFilter& tone (const TovrelinProcessor& p) { return p.toneFilter; }
    static Reverb::Parameters reverbParameters (const TovrelinProcessor& p) { return p.reverb.getParameters(); }
    static void outputMix (TovrelinProcessor& p, juce::AudioBuffer<float>& buffer, int n) { p.writeOutput (buffer, n); }
    static float inGain (const TovrelinProcessor& p) { return p.inGainSmoothed.getCurrentValue(); }
    static float outGainTarget (const TovrelinProcessor& p) { return p.outGainSmoothed.getTargetValue(); }
    static float mixTarget (const TovrelinProcessor& p) { return p.mixSmoothed.getTargetValue(); }

    /** The voicing (-1 for the fallback row) whose complete set of formant, low-cut and
        breath coefficients the processor runs, designed for its current rate; -2 if the
        sets it runs belong to no single voicing. */
    static int installedVoicing (const TovrelinProcessor& p)
    {
        const auto& f = p.formantFilter;
        const auto& b = p.breathNoise;

        for (int v = -1; v < voicing::numVoicings; ++v)
        {
            const auto d = voicing::design (v, f.getSampleRate());
            bool match = f.getNumBands() == d.numBands && f.getLowCut() == d.lowCut && b.getColour() == d.colour;

            for (int i = 0; match && i < d.numBands; ++i)
                match = f.getBand (i) == d.bands[(size_t) i];

            if (match)
                return v;
        }

        return -2;
    }
};
