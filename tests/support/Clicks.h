#pragma once

#include "HostHarness.h"

#include <functional>
#include <vector>

/** Whether a change made while a chord sounds clicks, measured as a player would hear
    it: the largest second difference of the output just after the change, against the
    largest in the settled signal before it (the half second up to it) and after it (from
    a quarter to three quarters of a second on). */
namespace clicks
{
/** How much rougher than the settled signal the output may be right after a change. */
constexpr double clickBound = 2.0;

struct Layout
{
    int inputs, outputs;
    double rate;
};

using Change = std::function<void (HostHarness&)>;

/** Plays a steady chord (G3, B3, D4, the same on every input) for `seconds` per change,
    in blocks of 333 so that a change, made at the start of the block that holds its time,
    falls anywhere in the waveform. `before` sets up the host before it is prepared.
    Returns the worst ratio over the changes, each measured over `measuredSeconds` from
    where it was made. */
double worstClick (const Layout& layout, const Change& before, const std::vector<Change>& changes, double seconds = 1.0,
                   double measuredSeconds = 0.005);
} // namespace clicks
