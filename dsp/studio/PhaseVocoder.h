#pragma once

#include "RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <vector>

/** A single-channel pitch shifter by a fixed ratio: short-time Fourier analysis and
    resynthesis with frames of fftSize samples, overlap-fold overlap and a periodic Hann
    window on both sides (the classic phase vocoder of Dolson, and Bernsee's "pitch
    shifting using the Fourier transform").

    process() streams samples: each input sample is written into the frame and the output
    the previous frame left opposite it is read, and a frame runs every hopSize samples.
    The output is aligned with the input delayed by fftSize samples. A steady sinusoid
    passed through unshifted comes out 1.5 times louder. */
class PhaseVocoder
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int overlap = 4;
    static constexpr int hopSize = fftSize / overlap;
    static constexpr int keepSize = fftSize - hopSize; // input carried from frame to frame
    static constexpr int halfSize = fftSize / 2;       // bins 0..halfSize are analysed
    static constexpr int numBins = halfSize + 1;

    /** How far a bin's phase turns in a hop when its partial sits at the bin's centre, per
        unit of bin index: 2 pi hopSize / fftSize. */
    static constexpr float expectedAdvance = juce::MathConstants<float>::twoPi / (float) overlap;

    /** Sizes every buffer, builds the transform and ends with reset(). */
    void prepare (double sampleRate);

    /** Clears the stream without reallocating; the ratio stays. */
    void reset() noexcept;

    void setPitchRatio (float ratio) noexcept { pitchRatio = ratio; }
    float getPitchRatio() const noexcept { return pitchRatio; }

    /** Streams n samples through the shifter, running a frame whenever one fills. */
    void process (const float* input, float* output, int n) noexcept;

    /** Where the next input sample goes in the frame: keepSize .. fftSize - 1. */
    int getWritePosition() const noexcept { return writePos; }

    // The same stream in steps, for an owner that runs several vocoders over one input in
    // lockstep: advance by at most samplesToFrame() samples, and run the frame when due.
    int samplesToFrame() const noexcept { return fftSize - writePos; }

    /** Writes n input samples into the frame; returns where their n outputs are. */
    const float* advance (const float* input, int n) noexcept;

    bool frameDue() const noexcept { return writePos == fftSize; }

    /** Whether this vocoder's next frame would be analysed exactly as `other`'s: the same
        write position, input frame and previous phases. */
    bool analysesLike (const PhaseVocoder& other) const noexcept;

    /** Runs the due frame. `analysedAlike`, if given, is a vocoder that analysed exactly
        this frame (it analysed like this one before its own frame ran): its analysis is
        taken instead of being repeated, with the same result to the bit. */
    void processFrame (const PhaseVocoder* analysedAlike) noexcept;

private:
    friend struct VocoderProbe; // tests look inside a frame through this

    void applyWindow() noexcept;
    void analyse() noexcept;
    void remapBins() noexcept;
    void spreadBins (int step) noexcept;
    void mergeBins (int step) noexcept;
    void remapBinsForAnyRatio() noexcept;
    void synthesise() noexcept;
    void overlapAdd() noexcept;

    RealFft fft;
    int writePos = 0;
    float binWidth = 0.0f; // hertz
    float pitchRatio = 1.0f;
    std::vector<float> inputFrame;
    std::vector<float> outputFrame;
    std::vector<float> outputAccum;
    std::vector<float> window;
    std::vector<float> lastPhase;
    std::vector<float> sumPhase;
    std::vector<float> anaMagnitude;
    std::vector<float> anaFrequency;
    std::vector<float> synMagnitude;
    std::vector<float> synFrequency;
    AlignedBuffer<float> frame;                   // windowed input, then the resynthesised frame
    AlignedBuffer<std::complex<float>> spectrum;  // bins 0..halfSize
    std::vector<float> binPhase; // this frame's analysis phase per bin
    std::vector<int> binTarget;  // synthesis bin of each analysis bin, for binTargetRatio
    float binTargetRatio = 0.0f;
};
