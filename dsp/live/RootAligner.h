#pragma once

#include "Bank.h"
#include "RegionBank.h"

/** Keeps the down voices of bands that carry one partial on the same root. A band's
    fourth root may stand a quarter turn (or more) from that of another band carrying the
    same partial, and they would then cancel. Two bands carry the same partial when their
    mended phasors agree, steadily: every band keeps the smoothed product of its phasor
    with the conjugate of its lower neighbour's (in its bank) and of its partner's (in the
    other bank), which stays near 1 for one partial and averages away for two. A band
    turns its root to that of its loudest such neighbour, if that one is louder.
    Neighbours and partners are found by index, so the banks may move or be copied. */
namespace live
{
/** Aligns the roots of rates 0 ... deepestLevel (those that run now) of levelCount. */
void alignRoots (Banks& banks, int levelCount, int deepestLevel) noexcept;

/** Where the two-bank range meets the region bank: its top narrow band and the region
    bank's lowest band carry one partial between them near the boundary. As between
    neighbours in a bank, the quieter takes the louder one's fourth root, to the nearest
    quarter turn, while their phasors steadily agree (agreementRe / Im, smoothed here). */
void alignBoundary (BandSet& narrow, RegionBank& regions, float& agreementRe, float& agreementIm) noexcept;
} // namespace live
