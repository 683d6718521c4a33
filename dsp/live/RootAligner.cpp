#include "RootAligner.h"

#include "Phasors.h"
#include "dsp/maths/VectorMath.h"

namespace live
{
namespace
{
// A phasor as heard: turned by its frame's phasor (a region's carrier, or its fourth
// root), or as it is where there is none.
inline void inFrame (float re, float im, const float* frameRe, const float* frameIm, float& heardRe, float& heardIm) noexcept
{
    if (frameRe == nullptr)
    {
        heardRe = re;
        heardIm = im;
        return;
    }
    heardRe = re * *frameRe - im * *frameIm;
    heardIm = re * *frameIm + im * *frameRe;
}

// A band's mended phasor and fourth root as heard.
inline void heardUnit (const ChainBand& b, float& re, float& im) noexcept
{
    inFrame (b.block->unitRe[b.lane], b.block->unitIm[b.lane], b.carrierRe, b.carrierIm, re, im);
}

inline void heardRoot (const ChainBand& b, float& re, float& im) noexcept
{
    inFrame (b.block->quarterRe[b.lane], b.block->quarterIm[b.lane], b.rootRe, b.rootIm, re, im);
}

inline float heard (const ChainBand& b) noexcept { return b.block->heard[b.lane]; }

// The agreement of band b with another's phasor (or, r), smoothed.
inline void agree (const ChainBand& b, float otherRe, float otherIm, float& agreementRe, float& agreementIm) noexcept
{
    float ur, ui;
    heardUnit (b, ur, ui);
    const auto rate = b.block->agreement[b.lane];
    agreementRe += rate * (ur * otherRe + ui * otherIm - agreementRe);
    agreementIm += rate * (ui * otherRe - ur * otherIm - agreementIm);
}

// Turns band b's fourth root by the whole quarter turns between it (as heard) and a target
// root; the square root follows as its square.
inline void turnTowards (const ChainBand& b, float targetRe, float targetIm) noexcept
{
    auto& k = *b.block;
    const auto l = b.lane;
    float wr, wi;
    heardRoot (b, wr, wi);
    auto qr = k.quarterRe[l], qi = k.quarterIm[l];
    turnBack (quarterTurns (wr * targetRe + wi * targetIm, wi * targetRe - wr * targetIm), qr, qi);
    k.quarterRe[l] = qr;
    k.quarterIm[l] = qi;
    k.halfRe[l] = qr * qr - qi * qi;
    k.halfIm[l] = 2.0f * qr * qi;
}

// A bank's bands of rates deepestLevel ... 0 into the chain, lowest first; a rate's lowest
// band follows the rate below's top one where both have bands.
void gatherBank (Banks& banks, int deepestLevel, bool narrow, ChainBand* chain, int& count, int (&firstAt)[maxRateLevels]) noexcept
{
    int previousEnd = -1; // one past the rate below's top band, if that rate has bands
    for (int k = deepestLevel; k >= 0; --k)
    {
        auto& set = narrow ? banks[(size_t) k].narrow : banks[(size_t) k].wide;
        firstAt[k] = count;
        if (set.used == 0)
        {
            previousEnd = -1;
            continue;
        }
        for (int b = 0; b < set.used; ++b)
        {
            auto [block, lane] = set.band (b);
            auto& band = chain[count];
            band = { block, lane };
            band.below = b > 0 ? count - 1 : previousEnd - 1;
            if (band.below >= 0)
                chain[band.below].above = count;
            ++count;
        }
        previousEnd = count;
    }
}
} // namespace

void AlignScratch::prepare (int bands)
{
    chain.assign ((size_t) bands, {});
    targetRe.assign ((size_t) bands, 0.0f);
    targetIm.assign ((size_t) bands, 0.0f);
}

TOVRELIN_WIDER_ON_AVX2 void alignChain (ChainBand* bands, int count, float* targetRe, float* targetIm) noexcept
{
    // The agreements with the band below and with the partner, smoothed.
    for (int i = 0; i < count; ++i)
    {
        auto& b = bands[i];
        auto& k = *b.block;
        float or_, oi;
        if (b.below >= 0)
        {
            heardUnit (bands[b.below], or_, oi);
            agree (b, or_, oi, k.lowerRe[b.lane], k.lowerIm[b.lane]);
        }
        if (b.partner >= 0)
        {
            heardUnit (bands[b.partner], or_, oi);
            agree (b, or_, oi, k.partnerRe[b.lane], k.partnerIm[b.lane]);
        }
    }

    // Each band's leader: the loudest louder neighbour that steadily agrees (the band above
    // keeps its agreement with this one as its `lower`); its root, from the roots as they
    // were.
    for (int i = 0; i < count; ++i)
    {
        const auto& b = bands[i];
        auto loudest = heard (b);
        auto leader = i;
        if (b.below >= 0 && heard (bands[b.below]) > loudest && b.block->lowerRe[b.lane] > sameness)
        {
            loudest = heard (bands[b.below]);
            leader = b.below;
        }
        if (b.above >= 0 && heard (bands[b.above]) > loudest && bands[b.above].block->lowerRe[bands[b.above].lane] > sameness)
        {
            loudest = heard (bands[b.above]);
            leader = b.above;
        }
        if (b.partner >= 0 && heard (bands[b.partner]) > loudest && b.block->partnerRe[b.lane] > sameness)
            leader = b.partner;
        heardRoot (bands[leader], targetRe[i], targetIm[i]);
    }

    for (int i = 0; i < count; ++i)
        turnTowards (bands[i], targetRe[i], targetIm[i]);
}

void alignRoots (Banks& banks, int deepestLevel, AlignScratch& scratch) noexcept
{
    auto* chain = scratch.chain.data();
    int count = 0;
    int firstWide[maxRateLevels] {}, firstNarrow[maxRateLevels] {};
    gatherBank (banks, deepestLevel, false, chain, count, firstWide);
    gatherBank (banks, deepestLevel, true, chain, count, firstNarrow);

    // Partners: the nearest band of the other bank at the same rate.
    for (int k = 0; k <= deepestLevel; ++k)
        for (const bool narrow : { false, true })
        {
            const auto& set = narrow ? banks[(size_t) k].narrow : banks[(size_t) k].wide;
            const auto first = narrow ? firstNarrow[k] : firstWide[k];
            const auto otherFirst = narrow ? firstWide[k] : firstNarrow[k];
            for (int b = 0; b < set.used; ++b)
                chain[first + b].partner = set.partner[(size_t) b] >= 0 ? otherFirst + set.partner[(size_t) b] : -1;
        }

    alignChain (chain, count, scratch.targetRe.data(), scratch.targetIm.data());
}

std::optional<float> alignBoundary (BandSet& narrow, const BoundaryBand& edge, float& agreementRe, float& agreementIm) noexcept
{
    if (narrow.used == 0)
        return std::nullopt;

    auto [q, l] = narrow.band (narrow.used - 1);
    const auto re = edge.unitRe * q->unitRe[l] + edge.unitIm * q->unitIm[l];
    const auto im = edge.unitIm * q->unitRe[l] - edge.unitRe * q->unitIm[l];
    agreementRe += q->agreement[l] * (re - agreementRe);
    agreementIm += q->agreement[l] * (im - agreementIm);
    if (agreementRe <= sameness)
        return std::nullopt;

    if (edge.heard < q->heard[l])
        return quarterTurns (edge.quarterRe * q->quarterRe[l] + edge.quarterIm * q->quarterIm[l],
                             edge.quarterIm * q->quarterRe[l] - edge.quarterRe * q->quarterIm[l]);

    turnTowards ({ q, l }, edge.quarterRe, edge.quarterIm);
    return std::nullopt;
}
} // namespace live
