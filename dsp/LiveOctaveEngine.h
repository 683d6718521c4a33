#pragma once

#include "OctaveLevels.h"
#include "live/Bank.h"
#include "live/RateTree.h"

#include <cstdint>

/** The octave stack without frames: the direct voice (the input, undelayed) plus four voices
    two and one octaves down and one and two octaves up, made sample by sample from a bank
    of complex band-pass filters (cascades of complex one-pole sections, which give each
    band's analytic signal directly). Per band, the up voices keep the magnitude and
    multiply the phase by 2 and 4; the down voices take the square and fourth roots of the
    phase, each chosen continuously, and bands that carry the same partial are kept on the
    same root. Before the phase is scaled each band's own phase response at the
    instantaneous frequency is taken out, so that bands sharing a partial add in step.

    Its parts, in dsp/live: the bank's layout and coefficients for a rate (BankDesign.h),
    the per-sample band work (BandRunner.h), the root alignment (RootAligner.h) and the
    half-band rate tree the lower bands run in (RateTree.h). This class schedules them:
    the onset detector that hands each band of the two-bank range between its wide and its
    narrow bank, the rates that run at each sample, the alignment, and the voice levels.

    Latency: none; the direct voice is the input as it comes. The shifted voices are as
    late as their bands are slow: half level 11 to 14 ms after a note at 110 Hz, 2 to 4 ms
    at 440 Hz. Each shifted voice's steady level for a sine of amplitude A is about
    live::voiceGain A (within 0.3 dB from 65 Hz to 1 kHz). */
class LiveOctaveEngine
{
public:
    using Levels = OctaveLevels;

    /** Designs the bank for the rate (22050 ... 192000 Hz) and resets. May allocate. */
    void prepare (double sampleRate);

    /** Clears all running state; allocates nothing. Call it after a non-finite input. */
    void reset() noexcept;

    /** voiceBus[i] = direct monoIn[i] + the active voices at their levels, which glide;
        any n >= 0. The output does not depend on how the stream is cut into blocks. */
    void process (const float* monoIn, float* voiceBus, int n, const Levels& levels) noexcept;

    /** The direct voice is the input as it comes. */
    static constexpr int latency = 0;

    /** How long the shifted voices ring on after the input stops, until they are 90 dB
        below their own peak (measured; the narrow low bands decay slowest). */
    static constexpr double ringSeconds = 0.6;

private:
    void clearBank() noexcept;
    void startCrossfade() noexcept;

    double sampleRate = 44100.0;
    OctaveLevelGlides levelGlides; // the voices in live::Voice order
    int levelCount = 0;
    live::Banks banks;
    live::LevelVoices levelVoices[live::maxRateLevels];
    live::RateTree rateTree;
    std::uint32_t clock = 0;
    float fastLevel = 0.0f, slowLevel = 0.0f, fastCoefficient = 0.0f, slowCoefficient = 0.0f;
    bool bankRunning = false;
};
