#pragma once

#include "AlignedDelay.h"
#include "BreathNoise.h"
#include "Ensemble.h"
#include "FormantFilter.h"
#include "InputConditioner.h"
#include "NoteEnvelope.h"
#include "Reverb.h"
#include "SwellEnvelope.h"
#include "ToneShaping.h"
#include "Vibrato.h"
#include "dsp/engines/OctaveStack.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** What the chain does to one stretch of samples, in plain units: the panel's controls as
    read once for the stretch. The defaults leave every stage neutral, so that the chain
    passes the conditioned input through, as late as the engine. */
struct ChainSettings
{
    float inGain = 1.0f;  // linear
    float outGain = 1.0f; // linear
    float mix = 1.0f;     // 0 dry ... 1 wet
    OctaveLevels levels { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    float drive = 0.0f;
    float body = 0.0f;
    float tone = ToneFilter::highestCutoff; // Hz
    float dynamics = 0.0f;
    float attack = 0.0f; // seconds of swell
    float vibrato = 0.0f;
    float breath = 0.0f;
    float ensemble = 0.0f;
    float reverb = 0.0f;
    int engine = 0; // a row of octaveEngines
};

/** Tovrelin's sound: the input summed to mono and conditioned, its note envelope, the
    octave stack, drive, body, tone, breath noise, vibrato and swell on the mono voice
    lane, the ensemble into a stereo pair and the reverb on it, then the output: a linear
    crossfade between the pair and the conditioned input aligned with the engine in use,
    and the output gain. Each stage runs over the whole stretch before the next.

    Input gain, output gain and mix glide from silence (Glide::Start::fromSilence): the
    first stretch after the first prepare fades in, later prepares and resets carry on.
    Nothing here allocates or locks after prepare. When the conditioned input or the output
    goes non-finite (a NaN or infinity in, or a spectral frame overflowing), the chain
    clears itself at the end of that stretch, so the next stretch with a sound input comes
    out sound. */
class SignalChain
{
public:
    /** The longest stretch process takes is the larger of this and the prepared size. */
    static constexpr int minimumCapacity = 512;

    /** Sizes every stage for a rate and stretches of up to maximumBlockSize samples, then
        clears them, with `engine` in use. May allocate. */
    void prepare (double sampleRate, int maximumBlockSize, int engine);

    /** Clears everything the chain carries from sample to sample, as prepare leaves it,
        with `engine` in use; sizes, coefficients and the three output glides stay. */
    void reset (int engine) noexcept;

    /** The most samples one call of process or processBypassed takes. */
    int capacity() const noexcept { return scratch.getNumSamples(); }

    /** Runs buffer's n samples (n up to capacity()) in place: its first `inputs` channels
        are the input (none, one or two), its first `outputs` channels (one or two) the
        output; any further channel is cleared. */
    void process (juce::AudioBuffer<float>& buffer, int n, int inputs, int outputs, const ChainSettings& settings) noexcept;

    /** The same stretch while the host bypasses the plug-in: the chain runs on, and each
        input channel comes out as late as the voices would; output channels without an
        input are cleared. */
    void processBypassed (juce::AudioBuffer<float>& buffer, int n, int inputs, int outputs, const ChainSettings& settings) noexcept;

    /** Installs a voicing's formant, low-cut and breath-colour sets (at a block boundary). */
    void installVoicing (const VoicingDesign& design) noexcept;

    const FormantFilter& getFormantFilter() const noexcept { return formantFilter; }
    const BreathNoise& getBreathNoise() const noexcept { return breathNoise; }

    /** The reverb's room and levels at an amount of "reverb" (above its off threshold). */
    static Reverb::Parameters reverbParametersFor (float amount) noexcept;

    /** How long the output goes on sounding after the input stops, down to tailFloorDb
        below the playing level, with these settings at this rate. */
    static double tailSeconds (const ChainSettings& settings, double sampleRate) noexcept;

    static constexpr double tailFloorDb = 90.0;

private:
    // The lanes of `scratch`.
    enum Lane
    {
        monoIn,
        voiceBus,
        wetLeft,
        wetRight,
        dryAligned,
        noteEnvelope,
        spareVoices, // the other engine's voices while the engines hand over
        engineShare, // its share of each sample, meanwhile
        numLanes
    };

    void runChain (const juce::AudioBuffer<float>& buffer, int n, int inputs, const ChainSettings& settings) noexcept;
    void sumToMono (const juce::AudioBuffer<float>& buffer, int n, int inputs) noexcept;
    void runReverb (int n, float amount) noexcept;
    void writeOutput (juce::AudioBuffer<float>& buffer, int n, int outputs) noexcept;
    void recoverFromNonFiniteOutput (int n, int chosenEngine) noexcept;

    OctaveStack octaveEngine; // the octave stack: the chosen engine, and the switch between engines
    Drive drive;
    FormantFilter formantFilter;
    SwellEnvelope swell;
    Ensemble ensemble;
    Vibrato vibrato;
    BreathNoise breathNoise;
    Reverb reverb;
    SwitchFade reverbOnOff;
    ToneFilter toneFilter;
    NoteEnvelope inputEnvelope;
    AlignedDelay dryDelay;
    AlignedDelay bypassDelay;
    juce::AudioBuffer<float> scratch;
    Glide inGainSmoothed { Glide::Start::fromSilence };
    Glide outGainSmoothed { Glide::Start::fromSilence };
    Glide mixSmoothed { Glide::Start::fromSilence };
    InputConditioner inputConditioner;

    // How late this stretch's voices are, for the dry path and bypass.
    EngineLateness lateness;
};
