#pragma once

#include "Bank.h"

#include <algorithm>
#include <vector>

/** How the Live engine keeps a note's start free of the input's own pitch in its up voices.

    A wide band that holds two neighbouring partials of one note doubles their sum into an
    odd multiple of the note's pitch, which a true octave up never holds; it is heard while
    the wide bank sounds, at a note's start. An input that repeats every period T has an
    octave up that repeats every T / 2: averaged with itself T / 2 later (the +2 octave
    voice with itself T / 4, T / 2 and 3 T / 4 later), every odd multiple cancels and every
    even one adds. So:
    - the input's attack starts a note once (AttackDetector), not again at every spike of
      a low pluck;
    - the note's period is found from the input at a low rate of the tree, afresh at every
      note (PeriodFinder);
    - each wide band weighs how well its own output repeats after that period
      (RepeatGate, Bank.h): the share that does goes to a stream of its own, the rest as
      before;
    - that stream comes up the tree to the half rate and is averaged with its delayed
      copies there (PeriodComb), heard from 2.5 periods after the note's start.
    A chord's bands repeat after the chord's common period, or not at all, and are left
    as they were. NoteStartDesign (BankDesign.h) fixes every constant for a rate. */
namespace live
{
/** The constants of the note-start parts at one rate. */
struct NoteStartDesign
{
    // The attack detector looks every lookEvery samples of the full rate; it keeps the fast
    // level every peakStride looks, compares against its peak peakLag strides back, held
    // and decaying by peakDecay per stride; no new attack within refractoryLooks, and the
    // hand-over to the wide bank is held for handOverLooks after one.
    int lookEvery = 4, peakStride = 1, peakLag = 1, refractoryLooks = 0, handOverLooks = 0; // lookEvery: a power of two
    float peakDecay = 0.0f;

    // The period finder runs at the tree's rate finderLevel (finderRate Hz), over lags
    // minLag ... maxLag samples of it, forgetting by `forget` per sample, on the input
    // low-passed twice by one-pole sections (coefficient lowPass).
    int finderLevel = 0, minLag = 2, maxLag = 2, history = 4;
    float finderRate = 0.0f, forget = 0.0f, lowPass = 0.0f;

    // Each comb's delay line, in samples of the half rate: at least the longest period.
    int combHistory = 2;
};

/** The input's attack, once per note: its fast level rising above its own peak of a few
    milliseconds before, held and decaying. The ripple within a low note's period stays
    below that peak; a new excitation, even of a string still ringing, rises above it. */
class AttackDetector
{
public:
    void prepare (const NoteStartDesign& design);
    void reset() noexcept;

    /** One look at the fast level (every lookEvery samples). Returns whether a note starts
        here; handingOver() says whether its hand-over to the wide bank is still held. */
    bool look (float fastLevel) noexcept;

    bool handingOver() const noexcept { return sinceAttack < design.handOverLooks; }

private:
    NoteStartDesign design;
    std::vector<float> past; // the fast level every peakStride looks
    float peak = 0.0f;
    int stride = 0, slot = 0, sinceAttack = 0;
    bool rising = false;
};

/** The note's period, from the input at a low rate of the tree: a normalised difference
    over every lag from 1/700 to 1/40 s, its sums started afresh at every note and
    forgetting over 50 ms; the first minimum below 0.15 (refined by a parabola), else the
    lowest below 0.3; else none is known. */
class PeriodFinder
{
public:
    static constexpr int maxLags = 128;

    void prepare (const NoteStartDesign& design);
    void reset() noexcept;

    /** A note starts: what was heard before is no guide. */
    void restart() noexcept;

    /** One sample of the tree's rate finderLevel; decides the period when `decide`. */
    void push (float x, bool decide) noexcept;

    /** The period in seconds, or 0 while none is known. */
    float periodSeconds() const noexcept { return period; }

private:
    void decidePeriod() noexcept;
    float difference (int lag) const noexcept { return energy[lag] > 0.0f ? differences[lag] / energy[lag] : 2.0f; }

    NoteStartDesign design;
    alignas (32) float differences[maxLags + 8] {}, energy[maxLags + 8] {};
    std::vector<float> input; // twice over, newest first, so that every lag reads upwards
    float lowPassed = 0.0f, lowPassedTwice = 0.0f, period = 0.0f;
    int written = 0, sinceStart = 0;
};

/** An up voice's repeating share, averaged with its copies a period apart: T / 2 back for
    the +1 octave voice, T / 4, T / 2 and 3 T / 4 for the +2 (4-point Lagrange delays,
    their weights worked out when the period changes). */
class PeriodComb
{
public:
    /** copies: 2 (+1 octave) or 4 (+2 octaves). May allocate. */
    void prepare (const NoteStartDesign& design, int copies);
    void reset() noexcept;

    /** One sample x of the half rate; `period` in samples of the half rate; how much of the
        average is heard (0 ... 1). */
    float process (float x, float period, float heard) noexcept;

private:
    void setPeriod (float samples) noexcept;

    std::vector<float> line;
    int mask = 0, written = 0, copies = 2;
    int back[3] {};
    float weights[3][4] {};
    float period = -1.0f;
};
} // namespace live
