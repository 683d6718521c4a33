#pragma once

#include "plugin/PluginProcessor.h"

/** Lets tests look at the stages inside a processor. */
struct ProcessorProbe
{
    static const FormantFilter& formant (const TovrelinProcessor& p) { return p.formantFilter; }
    static const BreathNoise& breath (const TovrelinProcessor& p) { return p.breathNoise; }
    static const OctaveEngine& octaves (const TovrelinProcessor& p) { return p.octaveEngine; }
    static const Vibrato& vibrato (const TovrelinProcessor& p) { return p.vibrato; }
    static const SwellEnvelope& swell (const TovrelinProcessor& p) { return p.swell; }
    static const Ensemble& ensemble (const TovrelinProcessor& p) { return p.ensemble; }
    static const juce::AudioBuffer<float>& scratch (const TovrelinProcessor& p) { return p.scratch; }
    static const juce::dsp::StateVariableTPTFilter<float>& tone (const TovrelinProcessor& p) { return p.toneFilter; }
    static juce::Reverb::Parameters reverbParameters (const TovrelinProcessor& p) { return p.reverb.getParameters(); }
    static void outputMix (TovrelinProcessor& p, juce::AudioBuffer<float>& buffer, int n) { p.writeOutput (buffer, n); }
    static float inGain (const TovrelinProcessor& p) { return p.inGainSmoothed.getCurrentValue(); }
    static float outGainTarget (const TovrelinProcessor& p) { return p.outGainSmoothed.getTargetValue(); }
    static float mixTarget (const TovrelinProcessor& p) { return p.mixSmoothed.getTargetValue(); }
};
