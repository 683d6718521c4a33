#include "RootAligner.h"

#include "Phasors.h"
#include "dsp/VectorMath.h"

namespace live
{
TOVRELIN_WIDER_ON_AVX2 void alignRoots (Banks& banks, int levelCount, int deepestLevel) noexcept
{
    // The same bank at another rate, if it has bands there.
    auto sameBank = [&banks, levelCount] (const BandSet& set, int level) -> BandSet*
    {
        if (level < 0 || level >= levelCount)
            return nullptr;
        auto& other = set.narrow ? banks[(size_t) level].narrow : banks[(size_t) level].wide;
        return other.used > 0 ? &other : nullptr;
    };

    // Band c of a set, or none.
    auto bandOf = [] (BandSet& set, int c) { return c >= 0 ? set.band (c) : std::pair<BandBlock*, int> { nullptr, 0 }; };

    // The agreements, smoothed. Neighbours at another rate count only when that rate runs
    // now (deepestLevel and up).
    for (int k = 0; k <= deepestLevel; ++k)
        for (auto* set : { &banks[(size_t) k].wide, &banks[(size_t) k].narrow })
        {
            if (set->used == 0)
                continue;
            auto* deeper = k < deepestLevel ? sameBank (*set, k + 1) : nullptr;
            auto [lastBlock, lastLane] = deeper != nullptr ? deeper->band (deeper->used - 1) : std::pair<BandBlock*, int> { nullptr, 0 };

            for (size_t i = 0; i < set->blocks.size(); ++i)
            {
                auto& q = set->blocks[i];
                // The lower neighbours' unit phasors and loudness: the lane below, or the top
                // of the block (or rate) below.
                q.belowRe[0] = lastBlock != nullptr ? lastBlock->unitRe[lastLane] : 0.0f;
                q.belowIm[0] = lastBlock != nullptr ? lastBlock->unitIm[lastLane] : 0.0f;
                q.belowHeard[0] = lastBlock != nullptr ? lastBlock->heard[lastLane] : -1.0f;
                for (int l = 1; l < lanes; ++l)
                {
                    q.belowRe[l] = q.unitRe[l - 1];
                    q.belowIm[l] = q.unitIm[l - 1];
                    q.belowHeard[l] = q.heard[l - 1];
                }
                lastBlock = &q;
                lastLane = lanes - 1;

                for (int l = 0; l < lanes; ++l)
                {
                    const auto [partner, lane] = bandOf (banks[(size_t) k].otherThan (*set), set->partner[i * lanes + (size_t) l]);
                    q.otherRe[l] = partner != nullptr ? partner->unitRe[lane] : 0.0f;
                    q.otherIm[l] = partner != nullptr ? partner->unitIm[lane] : 0.0f;
                    q.otherHeard[l] = partner != nullptr ? partner->heard[lane] : -1.0f;
                }

                // Smooth the agreements (one with no neighbour stays as it was).
                for (int l = 0; l < lanes; ++l)
                {
                    const auto ur = q.unitRe[l], ui = q.unitIm[l];
                    const auto hasBelow = q.belowHeard[l] >= 0.0f ? q.agreement[l] : 0.0f;
                    const auto hasOther = q.otherHeard[l] >= 0.0f ? q.agreement[l] : 0.0f;
                    q.lowerRe[l] += hasBelow * (ur * q.belowRe[l] + ui * q.belowIm[l] - q.lowerRe[l]);
                    q.lowerIm[l] += hasBelow * (ui * q.belowRe[l] - ur * q.belowIm[l] - q.lowerIm[l]);
                    q.partnerRe[l] += hasOther * (ur * q.otherRe[l] + ui * q.otherIm[l] - q.partnerRe[l]);
                    q.partnerIm[l] += hasOther * (ui * q.otherRe[l] - ur * q.otherIm[l] - q.partnerIm[l]);
                }
            }
        }

    // Pick the loudest louder neighbour that agrees, and fetch its root.
    for (int k = 0; k <= deepestLevel; ++k)
        for (auto* set : { &banks[(size_t) k].wide, &banks[(size_t) k].narrow })
        {
            if (set->used == 0)
                continue;
            auto* deeper = k < deepestLevel ? sameBank (*set, k + 1) : nullptr;
            auto* higher = sameBank (*set, k - 1);
            auto bandAt = [&] (int b) -> std::pair<BandBlock*, int>
            {
                if (b < 0)
                    return deeper != nullptr ? deeper->band (deeper->used - 1) : std::pair<BandBlock*, int> { nullptr, 0 };
                if (b >= set->used)
                    return higher != nullptr ? higher->band (0) : std::pair<BandBlock*, int> { nullptr, 0 };
                return set->band (b);
            };

            for (int b = 0; b < set->used; ++b)
            {
                auto [q, l] = bandAt (b);
                auto loudest = q->heard[l];
                const BandBlock* leader = nullptr;
                int leaderLane = 0;

                const auto below = bandAt (b - 1);
                if (below.first != nullptr && q->belowHeard[l] > loudest && q->lowerRe[l] > sameness)
                {
                    loudest = q->belowHeard[l];
                    leader = below.first;
                    leaderLane = below.second;
                }
                // The upper neighbour's agreement with this band is its `lower`; at another rate
                // only when that rate runs now (always, for the faster one).
                const auto above = bandAt (b + 1);
                if (above.first != nullptr && above.first->heard[above.second] > loudest && above.first->lowerRe[above.second] > sameness)
                {
                    loudest = above.first->heard[above.second];
                    leader = above.first;
                    leaderLane = above.second;
                }
                const auto [partner, partnerLane] = bandOf (banks[(size_t) k].otherThan (*set), set->partner[(size_t) b]);
                if (partner != nullptr && q->otherHeard[l] > loudest && q->partnerRe[l] > sameness)
                {
                    leader = partner;
                    leaderLane = partnerLane;
                }

                q->otherRe[l] = leader != nullptr ? leader->quarterRe[leaderLane] : q->quarterRe[l];
                q->otherIm[l] = leader != nullptr ? leader->quarterIm[leaderLane] : q->quarterIm[l];
            }
        }

    // Turn each root by the whole quarter turns between it and its leader's; the square
    // root follows as its square.
    for (int k = 0; k <= deepestLevel; ++k)
        for (auto* set : { &banks[(size_t) k].wide, &banks[(size_t) k].narrow })
            for (auto& q : set->blocks)
                for (int l = 0; l < lanes; ++l)
                {
                    auto wr = q.quarterRe[l], wi = q.quarterIm[l];
                    const auto re = wr * q.otherRe[l] + wi * q.otherIm[l];
                    const auto im = wi * q.otherRe[l] - wr * q.otherIm[l];
                    turnBack (quarterTurns (re, im), wr, wi);
                    q.quarterRe[l] = wr;
                    q.quarterIm[l] = wi;
                    q.halfRe[l] = wr * wr - wi * wi;
                    q.halfIm[l] = 2.0f * wr * wi;
                }
}


void alignBoundary (BandSet& narrow, RegionBank& regions, float& agreementRe, float& agreementIm) noexcept
{
    if (narrow.used == 0 || regions.empty())
        return;

    auto [q, l] = narrow.band (narrow.used - 1);
    const auto edge = regions.lowestBand();
    const auto re = edge.unitRe * q->unitRe[l] + edge.unitIm * q->unitIm[l];
    const auto im = edge.unitIm * q->unitRe[l] - edge.unitRe * q->unitIm[l];
    agreementRe += q->agreement[l] * (re - agreementRe);
    agreementIm += q->agreement[l] * (im - agreementIm);
    if (agreementRe <= sameness)
        return;

    if (edge.heard < q->heard[l])
    {
        regions.turnLowestBand (quarterTurns (edge.quarterRe * q->quarterRe[l] + edge.quarterIm * q->quarterIm[l],
                                              edge.quarterIm * q->quarterRe[l] - edge.quarterRe * q->quarterIm[l]));
        return;
    }

    auto wr = q->quarterRe[l], wi = q->quarterIm[l];
    turnBack (quarterTurns (wr * edge.quarterRe + wi * edge.quarterIm, wi * edge.quarterRe - wr * edge.quarterIm), wr, wi);
    q->quarterRe[l] = wr;
    q->quarterIm[l] = wi;
    q->halfRe[l] = wr * wr - wi * wi;
    q->halfIm[l] = 2.0f * wr * wi;
}
} // namespace live
