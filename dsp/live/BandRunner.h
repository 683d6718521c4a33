#pragma once

#include "Bank.h"

/** The two-bank range's per-sample work at one rate: both banks' blocks through the one
    runner (BandSteps.h: each band's cascade, its instantaneous frequency and the mend, its
    up voices and its down voices' roots), their voices summed over the rate's bands, and
    whether a band rose as at a note. */
namespace live
{
/** Runs one sample x through both banks of a rate and leaves its voices in `voices`, and
    the up voices' share that repeats after the note's period (periodSeconds, 0 while none
    is known) in `repeating`, where the wide bank weighs its repeats (NoteStarts.h);
    fullRate: the rate is the host's (its +2 octave voice is real, not sent on). Returns
    whether a band of the two-bank range rose as at a note's onset, for the down voices and
    for the up voices. */
Onsets runLevel (LevelBanks& level, bool fullRate, float x, float inputLevel, float periodSeconds, ActiveVoices active, LevelVoices& voices,
                 LevelVoices& repeating) noexcept;
} // namespace live
