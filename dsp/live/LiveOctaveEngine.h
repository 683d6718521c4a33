#pragma once

#include "Bank.h"
#include "NoteStarts.h"
#include "RateTree.h"
#include "RegionBank.h"
#include "dsp/engines/OctaveLevels.h"

#include <cstdint>

/** The octave stack without frames: the direct voice (the input, undelayed) plus four voices
    two and one octaves down and one and two octaves up, made sample by sample from a bank
    of complex band-pass filters (each gives its band's analytic signal directly). Per
    band, the up voices keep the magnitude and multiply the phase by 2 and 4; the down
    voices take the square and fourth roots of the phase, each chosen continuously, and
    bands that carry the same partial are kept on the same root. Before the phase is scaled
    each band's own phase response at the instantaneous frequency is taken out, so that
    bands sharing a partial add in step.

    Below about 550 to 600 Hz two banks run side by side, wide bands that build up fast and
    narrow ones that keep a chord's partials apart, each band handed over to its wide bank
    at an onset and back as the note settles; above, to 16.5 kHz, narrow bands 75 Hz apart
    in region banks heterodyned down to low rates keep even a low note's partials apart.
    Its parts, in dsp/live: the bank's layout and coefficients for a rate (BankDesign.h),
    the per-sample band work (BandRunner.h), the region banks (RegionBank.h), the root
    alignment (RootAligner.h), the half-band rate tree the lower bands run in (RateTree.h)
    and what keeps a note's start clean in the up voices (NoteStarts.h). This class
    schedules them: the note starts, the rates that run at each sample, the alignment, and
    the voice levels.

    Latency: none; the direct voice is the input as it comes. The shifted voices are as
    late as their bands are slow: half level 8 to 13 ms after a note at 110 Hz, 2 to 4 ms
    at 440 Hz, 10 to 21 ms for a note above 600 Hz (narrow bands only there). Each shifted
    voice's steady level for a sine of amplitude A is about live::voiceGain (voice) A
    (within 0.5 dB below 600 Hz; the ripple between the narrow bands above is about 0.4 dB
    either way). */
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
    static constexpr double ringSeconds = 0.9;

    /** How many notes have started since prepare or reset: how many times the up voices'
        bands have been handed over to the wide bank, by the input's attack or a band rising
        as at a new note; a hand-over within a millisecond of the last continues it. (The
        down voices' bands are also handed over at every rise of a band while a note builds
        up; those are not note starts.) */
    int notesStarted() const noexcept { return startedNotes; }

private:
    void clearBank() noexcept;
    void startCrossfade (live::Onsets onsets) noexcept;
    live::Onsets attackAt (float x) noexcept;
    live::Onsets runTwoBankRange (int depth, const float (&levelInput)[live::maxRateLevels], live::ActiveVoices active) noexcept;
    void countNoteStart (live::Onsets onsets) noexcept;
    void combRepeats (int depth, live::ActiveVoices active, float (&regionVoices)[live::maxRateLevels][live::voiceCount]) noexcept;

    double sampleRate = 44100.0;
    OctaveLevelGlides levelGlides; // the voices in live::Voice order
    int levelCount = 0;
    live::Banks banks;
    live::LevelVoices levelVoices[live::maxRateLevels];
    live::RateTree rateTree;
    std::array<live::RegionBank, 3> regionBanks; // by the voices they make (BankDesign)
    live::AlignScratch rootAlign;                 // for the two-bank range's chains
    std::uint32_t clock = 0;
    float fastLevel = 0.0f, slowLevel = 0.0f, fastCoefficient = 0.0f, slowCoefficient = 0.0f;
    bool bankRunning = false;

    // Where the two-bank range meets the region banks: the rate of its top narrow band that
    // hands over to a wide one, and how steadily the bands either side have agreed.
    int boundaryLevel = 0;
    float boundaryRe = 0.0f, boundaryIm = 0.0f;

    // A note's start (NoteStarts.h): the input's attack, the note's period, the wide bands'
    // repeating share of the up voices on a tree of its own up to the half rate and a comb
    // per up voice there; samples since the note started and since a band last rose for
    // the up voices (whose rise starts a note on the next sample).
    live::NoteStartDesign noteStarts;
    live::AttackDetector attacks;
    live::PeriodFinder periods;
    live::RateTree repeatTree;
    live::LevelVoices repeatingVoices[live::maxRateLevels];
    std::array<live::PeriodComb, live::upVoices> combs;
    bool weighsRepeats = false, bandRose = false;
    int noteAge = 0, sinceBandRise = 0, finderPushes = 0;
    int separateSamples = 0; // a millisecond: band rises or hand-overs closer than this are one

    // Notes started (up-voice hand-overs, notesStarted), and samples since the last hand-over.
    int startedNotes = 0, sinceHandOver = 0;
};
