/*
 * Runs the three note-start parts sample by sample. AttackDetector flags a rising edge of the fast
 * level over its own delayed, decaying peak. PeriodFinder low-passes the input twice, keeps
 * per-lag sums of squared differences and energies that restart() clears at each note, and picks a
 * period from their ratio. PeriodComb keeps every half-rate sample in a ring and blends it towards
 * its average with copies spread evenly across that period. Each prepare sizes its buffers from
 * NoteStartDesign and then resets, so prepare must come before the other calls.
 */
#include "NoteStarts.h"

#include <cmath>

namespace live
{
namespace
{
// An attack: the fast level above attackRatio times its peak a few milliseconds before.
constexpr float attackRatio = 1.5f;
// A cap for the counters; sinceAttack starts here, so handingOver() is false until a first attack.
constexpr int never = 1 << 30;

// A lag's normalised difference: the first minimum below clearPeriod is the period; else
// the lowest, if below acceptablePeriod.
constexpr float clearPeriod = 0.15f, acceptablePeriod = 0.3f;
} // namespace

//==============================================================================
void AttackDetector::prepare (const NoteStartDesign& newDesign)
{
    design = newDesign;
    // One slot per stride; the level written into a slot comes out again peakLag strides later as
    // `old`.
    past.assign ((size_t) design.peakLag, 0.0f);
    reset();
}

void AttackDetector::reset() noexcept
{
    std::fill (past.begin(), past.end(), 0.0f);
    peak = 0.0f;
    stride = slot = 0;
    sinceAttack = never;
    rising = false;
}

bool AttackDetector::look (float fastLevel) noexcept
{
    if (++stride == design.peakStride)
    {
        stride = 0;
        const auto old = past[(size_t) slot];
        past[(size_t) slot] = fastLevel;
        slot = slot + 1 == design.peakLag ? 0 : slot + 1;
        // The peak takes in only levels peakLag strides old, so a rise now is compared with what
        // came before it, not with itself.
        peak = std::max (peak * design.peakDecay, old);
    }

    // No new attack so soon after one: the level may still climb past its own peak.
    const auto now = sinceAttack < design.refractoryLooks ? rising : fastLevel > attackRatio * peak + onsetFloor;
    // Only the rising edge counts, so a level that stays high gives one attack.
    const auto attack = now && ! rising;
    rising = now;
    sinceAttack = attack ? 0 : std::min (sinceAttack + 1, never);
    return attack;
}

//==============================================================================
void PeriodFinder::prepare (const NoteStartDesign& newDesign)
{
    design = newDesign;
    input.assign ((size_t) (2 * design.history), 0.0f);
    reset();
}

void PeriodFinder::reset() noexcept
{
    std::fill (input.begin(), input.end(), 0.0f);
    lowPassed = lowPassedTwice = 0.0f;
    written = 0;
    restart();
}

void PeriodFinder::restart() noexcept
{
    std::fill (std::begin (differences), std::end (differences), 0.0f);
    std::fill (std::begin (energy), std::end (energy), 0.0f);
    sinceStart = 0;
    period = 0.0f;
}

void PeriodFinder::push (float x, bool decide) noexcept
{
    lowPassed += (1.0f - design.lowPass) * (x - lowPassed);
    lowPassedTwice += (1.0f - design.lowPass) * (lowPassed - lowPassedTwice);
    const auto v = lowPassedTwice;

    // Newest at `newest`, older upwards: lag L reads newest + L.
    const auto newest = (design.history - 1) - (written & (design.history - 1));
    // Each value is written at newest and at newest + history, so past[lag] reads lag samples back
    // without wrapping for any lag below history. With history 4: written 0 puts the sample at 3
    // and 7, and the next at 2 and 6, where past[1] reads the 3.
    input[(size_t) newest] = v;
    input[(size_t) (newest + design.history)] = v;

    // Only lags with a whole comparison since the note started.
    const auto top = std::min (design.maxLag + 1, sinceStart);
    const float* __restrict past = input.data() + newest;
    float* __restrict d = differences;
    float* __restrict e = energy;
    const auto forget = design.forget, vv = v * v;
    // The sums run one lag either side of minLag ... maxLag because decidePeriod looks at each
    // lag's neighbours; lags not yet reached keep zero energy.
    for (int lag = design.minLag - 1; lag <= top; ++lag)
    {
        const auto old = past[lag];
        const auto step = v - old;
        d[lag] = forget * d[lag] + step * step;
        // The ratio d / e lies in 0 ... 2: 0 for a perfect repeat and about 1 for unrelated
        // samples. difference() gives 2 while e is 0.
        e[lag] = forget * e[lag] + (vv + old * old);
    }

    written = (written + 1) & (design.history - 1);
    sinceStart = std::min (sinceStart + 1, never);
    if (decide)
        decidePeriod();
}

void PeriodFinder::decidePeriod() noexcept
{
    auto chosen = -1.0f, best = -1.0f, bestValue = 2.0f;

    // A lag counts once it has been compared over half as long again as itself.
    for (int lag = design.minLag; lag <= design.maxLag; ++lag)
    {
        // Example: lag 20 needs sinceStart of at least 21 + 10 = 31. Larger lags need more, so the
        // loop ends at the first lag not yet ready.
        if (sinceStart < (lag + 1) + std::max (2, (lag + 1) / 2))
            break;

        const auto before = difference (lag - 1), here = difference (lag), after = difference (lag + 1);
        if (! (here <= before && here < after))
            continue;

        const auto curvature = before - 2.0f * here + after;
        // A parabola through the three points: before 0.3, here 0.1 and after 0.2 give curvature
        // 0.3, shift 0.167 and value about 0.096. That is below clearPeriod, so the period is lag
        // + 0.167 samples.
        const auto shift = curvature > 0.0f ? std::clamp (0.5f * (before - after) / curvature, -0.5f, 0.5f) : 0.0f;
        const auto value = here - 0.25f * (before - after) * shift;
        if (value < bestValue)
        {
            bestValue = value;
            best = (float) lag + shift;
        }
        if (value < clearPeriod)
        {
            chosen = (float) lag + shift;
            break;
        }
    }

    if (chosen < 0.0f && best > 0.0f && bestValue < acceptablePeriod)
        chosen = best;
    // Lags are in samples of finderRate; with no acceptable minimum the period stays 0.
    period = chosen > 0.0f ? chosen / design.finderRate : 0.0f;
}

//==============================================================================
void PeriodComb::prepare (const NoteStartDesign& design, int newCopies)
{
    copies = newCopies;
    line.assign ((size_t) design.combHistory, 0.0f);
    mask = design.combHistory - 1;
    reset();
}

void PeriodComb::reset() noexcept
{
    std::fill (line.begin(), line.end(), 0.0f);
    written = 0;
    // -1 never matches a period, so the first process with heard above 0 works out the weights.
    period = -1.0f;
}

void PeriodComb::setPeriod (float samples) noexcept
{
    if (samples == period)
        return;

    period = samples;
    for (int m = 1; m < copies; ++m)
    {
        // Copy m sits m / copies of a period back. Example: copies 2 and 101 samples give delay
        // 50.5, whole 50 and f 0.5, with weights -0.0625, 0.5625, 0.5625 and -0.0625 on the taps
        // 49 to 52 back; they sum to 1.
        const auto delay = (float) m * samples / (float) copies;
        const auto whole = (int) delay;
        const auto f = delay - (float) whole;
        back[m - 1] = whole;
        weights[m - 1][0] = -f * (f - 1.0f) * (f - 2.0f) * (1.0f / 6.0f);
        weights[m - 1][1] = (f + 1.0f) * (f - 1.0f) * (f - 2.0f) * 0.5f;
        weights[m - 1][2] = -(f + 1.0f) * f * (f - 2.0f) * 0.5f;
        weights[m - 1][3] = (f + 1.0f) * f * (f - 1.0f) * (1.0f / 6.0f);
    }
}

float PeriodComb::process (float x, float samples, float heard) noexcept
{
    const auto newest = written;
    written = (written + 1) & mask;
    // The line is written even when nothing is heard, so the copies are ready once heard rises.
    // The mask needs combHistory to be a power of two.
    line[(size_t) newest] = x;
    if (heard <= 0.0f)
        return x;

    setPeriod (samples);
    auto sum = x;
    for (int m = 0; m < copies - 1; ++m)
    {
        const auto at = newest - back[m];
        sum += weights[m][0] * line[(size_t) ((at + 1) & mask)] + weights[m][1] * line[(size_t) (at & mask)]
             + weights[m][2] * line[(size_t) ((at - 1) & mask)] + weights[m][3] * line[(size_t) ((at - 2) & mask)];
    }
    // Blends from x at heard 0 to the plain mean of x and its delayed copies at heard 1.
    return x + heard * (sum * (1.0f / (float) copies) - x);
}
} // namespace live
