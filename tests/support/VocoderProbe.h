#pragma once

#include "dsp/studio/OctaveEngine.h"

#include <vector>

/** Lets tests and benchmarks look inside a vocoder's frame and the octave stack,
    read-only, and run a single frame. */
struct VocoderProbe
{
    static const std::vector<float>& inputFrame (const PhaseVocoder& v) { return v.inputFrame; }
    static const std::vector<float>& outputFrame (const PhaseVocoder& v) { return v.outputFrame; }
    static const std::vector<float>& outputAccum (const PhaseVocoder& v) { return v.outputAccum; }
    static const std::vector<float>& window (const PhaseVocoder& v) { return v.window; }
    static const std::vector<float>& lastPhase (const PhaseVocoder& v) { return v.lastPhase; }
    static const std::vector<float>& sumPhase (const PhaseVocoder& v) { return v.sumPhase; }
    static const std::vector<float>& anaMagnitude (const PhaseVocoder& v) { return v.anaMagnitude; }
    static const std::vector<float>& anaFrequency (const PhaseVocoder& v) { return v.anaFrequency; }
    static const std::vector<float>& synMagnitude (const PhaseVocoder& v) { return v.synMagnitude; }
    static const std::vector<float>& synFrequency (const PhaseVocoder& v) { return v.synFrequency; }
    static float binWidth (const PhaseVocoder& v) { return v.binWidth; }

    /** The synthesis bins the last analysis gives, by the octave ratios' short way and by
        the loop for any ratio: magnitudes then frequencies, each way. */
    struct Remapped
    {
        std::vector<float> magnitude, frequency, magnitudeAnyRatio, frequencyAnyRatio;
    };

    static Remapped remapBothWays (PhaseVocoder& v)
    {
        Remapped r;
        v.remapBins();
        r.magnitude = v.synMagnitude;
        r.frequency = v.synFrequency;
        v.remapBinsForAnyRatio();
        r.magnitudeAnyRatio = v.synMagnitude;
        r.frequencyAnyRatio = v.synFrequency;
        return r;
    }

    /** Fills the whole input frame and runs one frame on it. */
    static void processFrame (PhaseVocoder& v, const std::vector<float>& frame)
    {
        v.inputFrame = frame;
        v.writePos = PhaseVocoder::fftSize;
        v.processFrame (nullptr);
    }

    /** Everything a stream carries from one frame to the next. */
    struct StreamState
    {
        explicit StreamState (const PhaseVocoder& v)
            : writePos (v.writePos), inputFrame (v.inputFrame), outputFrame (v.outputFrame), outputAccum (v.outputAccum),
              sumPhase (v.sumPhase), lastPhase (v.lastPhase)
        {
        }

        bool operator== (const StreamState& o) const
        {
            return writePos == o.writePos && inputFrame == o.inputFrame && outputFrame == o.outputFrame && outputAccum == o.outputAccum
                && sumPhase == o.sumPhase && lastPhase == o.lastPhase;
        }

        int writePos;
        std::vector<float> inputFrame, outputFrame, outputAccum, sumPhase, lastPhase;
    };

    /** Whether the stack would hand voice b the analysis of voice a. */
    static bool shareAnalysis (const OctaveEngine& e, size_t a, size_t b) { return e.analysisGroup[a] == e.analysisGroup[b]; }
};
