#pragma once

#include "Bank.h"

/** The Live bank's per-sample work: each band's cascade, its instantaneous frequency and
    the mend (its own phase response at that frequency taken out, so that bands carrying
    one partial add in step), the up voices (the mended phasor squared, and squared again)
    and the down voices' nearest square and fourth roots, summed over a rate's bands. */
namespace live
{
/** Runs one sample x through both banks of a rate and leaves its voices in `voices`;
    fullRate: the rate is the host's (its +2 octave voice is real, not sent on). Returns
    whether a band of the two-bank range rose as at a note's onset. */
bool runLevel (LevelBanks& level, bool fullRate, float x, float inputLevel, ActiveVoices active, LevelVoices& voices) noexcept;
} // namespace live
