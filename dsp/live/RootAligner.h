#pragma once

#include "Bank.h"

#include <optional>
#include <vector>

/** Keeps the down voices of bands that carry one partial on the same root. A band's
    fourth root may stand a quarter turn (or more) from that of another band carrying the
    same partial, and they would then cancel. Two bands carry the same partial when their
    mended phasors agree, steadily: every band keeps the smoothed product of its phasor
    with the conjugate of its lower neighbour's (and of its partner's, in the other bank of
    the two-bank range), which stays near 1 for one partial and averages away for two. A
    band turns its root, by whole quarter turns, to that of its loudest such neighbour, if
    that one is louder.

    One aligner serves every bank: it sees the bands as a chain, lowest first, each one's
    lower neighbour before it, each seen in its frame (a region band's phasor and root times
    its region's carrier and the carrier's fourth root; a real band as it is). The chains
    are gathered anew at each alignment, by index, so the banks may move or be copied. */
namespace live
{
/** A band as the aligner sees it: its block and lane, its neighbours' and partner's places
    in the chain (or -1), and its region's carriers (null for a real band). */
struct ChainBand
{
    BandBlock* block = nullptr;
    int lane = 0;
    int below = -1, above = -1, partner = -1;
    const float *carrierRe = nullptr, *carrierIm = nullptr, *rootRe = nullptr, *rootIm = nullptr;
};

/** Room for the chains, made before the audio thread needs it. */
struct AlignScratch
{
    std::vector<ChainBand> chain;
    std::vector<float> targetRe, targetIm;

    /** For chains of up to `bands` bands. May allocate. */
    void prepare (int bands);
};

/** Aligns the roots of a chain's bands. */
void alignChain (ChainBand* bands, int count, float* targetRe, float* targetIm) noexcept;

/** Aligns the roots of the two-bank range's rates 0 ... deepestLevel (those that run now):
    each bank a chain across its rates, partners between the banks. */
void alignRoots (Banks& banks, int deepestLevel, AlignScratch& scratch) noexcept;

/** A band of another bank as the boundary sees it: its phasor and fourth root in the frame
    of the bank below, and its magnitude as heard. */
struct BoundaryBand
{
    float unitRe, unitIm, quarterRe, quarterIm, heard;
};

/** Where the two-bank range meets the region bank: the top band of `narrow` and the region
    bank's lowest band, `edge`, carry one partial between them near the boundary. As between
    neighbours in a bank, the quieter takes the louder one's fourth root, to the nearest
    quarter turn, while their phasors steadily agree (agreementRe / Im, smoothed here).
    Turns the narrow band itself; for the edge band, returns the quarter turns (0 ... 3) its
    root is to be turned back by. */
std::optional<float> alignBoundary (BandSet& narrow, const BoundaryBand& edge, float& agreementRe, float& agreementIm) noexcept;
} // namespace live
