#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <memory>
#include <vector>

/** A single-channel pitch shifter by a fixed ratio: short-time Fourier analysis and
    resynthesis with 2048-sample frames, a hop of 512 (four-fold overlap) and a periodic
    Hann window on both sides (the classic phase vocoder of Dolson, and Bernsee's
    "pitch shifting using the Fourier transform").

    The owner streams samples itself: it writes input at `writePos` into `inputFrame`,
    reads output from `outputFrame[writePos - keepSize]`, and calls processFrame() every
    hopSize samples. The output is aligned with the input delayed by fftSize samples.
    A steady sinusoid passed through unshifted comes out 1.5 times louder. */
class PhaseVocoder
{
public:
    PhaseVocoder() = default;

    /** Sizes every buffer, builds the FFT and ends with reset(). The two integer
        arguments are ignored: the frame geometry is fixed. */
    void prepare (int, int, double newSampleRate);

    /** Clears the streaming state without reallocating. */
    void reset() noexcept;

    /** Analyses inputFrame, leaves hopSize finished samples in outputFrame and
        advances the frame. */
    void processFrame() noexcept;

    std::unique_ptr<juce::dsp::FFT> fft;
    int fftOrder = 11;
    int fftSize = 2048;
    int overlap = 4;
    int hopSize = 512;
    int keepSize = 1536;
    int halfSize = 1024;
    int writePos = 0;
    double sampleRate = 44100.0;
    float binWidth = 0.0f;
    float expectedAdvance = 0.0f;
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
    std::vector<std::complex<float>> fftData;

    /** Where each transform writes: juce::dsp::FFT::perform is out of place, and its
        engines corrupt the result when input and output are the same buffer. */
    std::vector<std::complex<float>> transformed;

private:
    std::vector<float> binPhase;  // this frame's analysis phase per bin
    std::vector<int> binTarget;   // synthesis bin of each analysis bin, for binTargetRatio
    float binTargetRatio = 0.0f;

    void analyse() noexcept;
    void remapBins() noexcept;
    void synthesise() noexcept;
    void overlapAdd() noexcept;
};
