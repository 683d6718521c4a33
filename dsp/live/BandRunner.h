#pragma once

#include "Bank.h"

/** The two-bank range's per-sample work at one rate: both banks' blocks through the one
    runner (BandSteps.h: each band's cascade, its instantaneous frequency and the mend, its
    up voices and its down voices' roots), their voices summed over the rate's bands, and
    whether a band rose as at a note. */
namespace live
{
/** Runs one sample x through both banks of a rate and leaves its voices in `voices`;
    fullRate: the rate is the host's (its +2 octave voice is real, not sent on). Returns
    whether a band of the two-bank range rose as at a note's onset, for the down voices and
    for the up voices. */
Onsets runLevel (LevelBanks& level, bool fullRate, float x, float inputLevel, ActiveVoices active, LevelVoices& voices) noexcept;
} // namespace live
