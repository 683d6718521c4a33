#include "RegionBank.h"

#include "BandSteps.h"
#include "Phasors.h"
#include "RateTree.h"
#include "dsp/maths/VectorMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi" // the vector helpers are inlined

namespace live
{
namespace
{
using namespace halfband;

// The carriers' roots are re-derived every snapEvery of their turns.
constexpr int snapEvery = 64;

// Eight lanes as one vector: the full-rate steps run on every region at once.
typedef float Lanes8 __attribute__ ((vector_size (32)));

inline Lanes8 load8 (const float* p) noexcept
{
    Lanes8 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void store8 (float* p, Lanes8 v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// Eight lanes turned by their own steps.
inline void rotate8 (float* re, float* im, const float* byRe, const float* byIm) noexcept
{
    const auto r = load8 (re), i = load8 (im), br = load8 (byRe), bi = load8 (byIm);
    store8 (re, r * br - i * bi);
    store8 (im, r * bi + i * br);
}

// Eight lanes of one allpass section.
inline Lanes8 allpass8 (float a, Lanes8 x, float* lastIn, float* lastOut) noexcept
{
    const auto r = a * (x - load8 (lastOut)) + load8 (lastIn);
    store8 (lastIn, x);
    store8 (lastOut, r);
    return r;
}

/** The unit square root of (ur, ui) nearest (hr, hi), for carriers that may turn by up to a
    quarter turn per sample: the root on h's side of the line through the origin. */
inline void snapRoot (float ur, float ui, float& hr, float& hi) noexcept
{
    const auto angle = 0.5f * std::atan2 (ui, ur);
    auto rr = std::cos (angle), ri = std::sin (angle);
    if (rr * hr + ri * hi < 0.0f)
    {
        rr = -rr;
        ri = -ri;
    }
    hr = rr;
    hi = ri;
}
} // namespace

//==============================================================================
void RegionBank::prepare (const RegionDesign& layout)
{
    levels = layout.levels;
    regionHz = layout.regionHz;
    regionCount = (int) regionHz.size();
    width = std::min (regionLanes, (regionCount + lanes - 1) / lanes * lanes);
    makes.fill (false);
    for (const auto& band : layout.bands)
        for (int v = 0; v < voiceCount; ++v)
            makes[(size_t) v] = makes[(size_t) v] || band.voices[(size_t) v];
    setVoices ({ true, true, true, true });
    blocks.assign ((size_t) (regionCount * (layout.bandsPerRegion / lanes)), BandBlock {});

    for (int v = 0; v < voiceCount; ++v)
        exitLevel[v] = layout.exitLevel[(size_t) v];
    for (int k = 0; k <= maxExit; ++k)
    {
        exitMask[k] = passMask[k] = 0;
        for (int v = 0; v < voiceCount; ++v)
        {
            exitMask[k] |= exitLevel[v] == k ? 1u << v : 0u;
            passMask[k] |= exitLevel[v] <= k - 1 ? 1u << v : 0u;
        }
    }
    blockRegion.assign (blocks.size(), 0);
    alignScratch.prepare ((int) blocks.size() * lanes);

    for (size_t b = 0; b < layout.bands.size(); ++b)
    {
        const auto& band = layout.bands[b];
        load (blocks[b / lanes], (int) (b % lanes), band.coefficients);
        blockRegion[b / lanes] = band.region;
    }

    for (int r = 0; r < regionLanes; ++r)
    {
        const auto carrier = r < regionCount ? layout.carriers[(size_t) r] : RegionCarrier {};
        turnRe[r] = carrier.turnRe;
        turnIm[r] = carrier.turnIm;
        halfTurnRe[r] = carrier.halfTurnRe;
        halfTurnIm[r] = carrier.halfTurnIm;
        quarterTurnRe[r] = carrier.quarterTurnRe;
        quarterTurnIm[r] = carrier.quarterTurnIm;
    }

    reset();
}

void RegionBank::reset() noexcept
{
    for (auto& block : blocks)
        block.clear();
    for (int r = 0; r < regionLanes; ++r)
    {
        carrierRe[r] = halfRe[r] = quarterRe[r] = 1.0f;
        carrierIm[r] = halfIm[r] = quarterIm[r] = 0.0f;
    }
    std::fill (&levelIn[0][0], &levelIn[0][0] + sizeof (levelIn) / sizeof (float), 0.0f);
    decimators.fill ({});
    std::fill (sums, sums + streams, 0.0f);
    interpolators.fill ({});
    std::fill (&pending[0][0], &pending[0][0] + sizeof (pending) / sizeof (float), 0.0f);
    clock = regionClock = 0;
}

//==============================================================================
template <int chunks>
inline float RegionBank::mixUp (int v, const float* re, const float* im) const noexcept
{
    constexpr int used = chunks * lanes;
    Lanes8 total {};
    for (int c = 0; c < used; c += lanes)
    {
        Lanes8 cr, ci;
        if (v == sub2Voice || v == subVoice)
        {
            cr = load8 (v == sub2Voice ? quarterRe + c : halfRe + c);
            ci = load8 (v == sub2Voice ? quarterIm + c : halfIm + c);
        }
        else
        {
            const auto ar = load8 (carrierRe + c), ai = load8 (carrierIm + c);
            cr = ar * ar - ai * ai;
            ci = 2.0f * ar * ai;
            if (v == up2Voice)
            {
                const auto sr = cr;
                cr = sr * sr - ci * ci;
                ci = 2.0f * sr * ci;
            }
        }
        total += load8 (re + c) * cr - load8 (im + c) * ci;
    }
    alignas (32) float lanesOut[lanes];
    store8 (lanesOut, total);
    return sumLanes (lanesOut);
}

// The carriers turn on; their magnitude is pulled back to 1 now and then (the rounding
// drifts slowly). Each region's stretch of the input moved down to 0 Hz.
template <int chunks>
[[gnu::always_inline]] inline void RegionBank::moveDown (float x) noexcept
{
    constexpr int used = chunks * lanes;
    for (int c = 0; c < used; c += lanes)
        rotate8 (carrierRe + c, carrierIm + c, turnRe + c, turnIm + c);
    if ((clock & 15u) == 0)
        for (int c = 0; c < used; c += lanes)
        {
            const auto cr = load8 (carrierRe + c), ci = load8 (carrierIm + c);
            const auto fix = 1.5f - 0.5f * (cr * cr + ci * ci);
            store8 (carrierRe + c, cr * fix);
            store8 (carrierIm + c, ci * fix);
        }

    for (int r = 0; r < used; ++r)
    {
        levelIn[0][r] = x * carrierRe[r];
        levelIn[0][regionLanes + r] = -x * carrierIm[r];
    }
}

// Down the rates, as the engine's tree: level k runs when the clock's k lowest bits are
// all ones. Returns the deepest level that runs.
template <int chunks>
[[gnu::always_inline]] inline int RegionBank::descend() noexcept
{
    constexpr int used = chunks * lanes;
    int depth = 0;
    while (depth < levels)
    {
        const auto* y = levelIn[depth];
        auto& d = decimators[(size_t) depth + 1];
        const bool odd = ((clock >> depth) & 1u) != 0;
        for (int part = 0; part < 2; ++part)
            for (int c = part * regionLanes; c < part * regionLanes + used; c += lanes)
            {
                if (! odd)
                    store8 (d.even + c, allpass8 (decimatorPath1, load8 (y + c), d.in[1] + c, d.out[1] + c));
                else
                    store8 (levelIn[depth + 1] + c, 0.5f * (allpass8 (decimatorPath0, load8 (y + c), d.in[0] + c, d.out[0] + c) + load8 (d.even + c)));
            }
        if (! odd)
            break;
        ++depth;
    }
    return depth;
}

// The roots' carriers, at the levels where their voices leave; re-derived from the carrier
// now and then, so that their powers stay the carrier itself.
template <int chunks>
[[gnu::always_inline]] inline void RegionBank::turnRoots (int depth) noexcept
{
    constexpr int used = chunks * lanes;
    if (depth >= exitLevel[subVoice])
    {
        for (int c = 0; c < used; c += lanes)
            rotate8 (halfRe + c, halfIm + c, halfTurnRe + c, halfTurnIm + c);
        if (((clock >> exitLevel[subVoice]) & (snapEvery - 1)) == snapEvery - 1)
            for (int r = 0; r < regionCount; ++r)
                snapRoot (carrierRe[r], carrierIm[r], halfRe[r], halfIm[r]);
    }
    if (depth >= exitLevel[sub2Voice])
    {
        for (int c = 0; c < used; c += lanes)
            rotate8 (quarterRe + c, quarterIm + c, quarterTurnRe + c, quarterTurnIm + c);
        if (((clock >> exitLevel[sub2Voice]) & (snapEvery - 1)) == snapEvery - 1)
            for (int r = 0; r < regionCount; ++r)
            {
                // The square root as it stands at this sample: the half carrier may have
                // turned at another level.
                float sr = halfRe[r], si = halfIm[r];
                snapRoot (carrierRe[r], carrierIm[r], sr, si);
                snapRoot (sr, si, quarterRe[r], quarterIm[r]);
            }
    }
}

// Back up the rates: each level's interpolator gives this sample of the faster level and
// leaves the next one pending. A voice leaves at the slowest level that holds its output
// (moved up by its carriers there, summed over the regions, as a real signal).
template <int chunks>
[[gnu::always_inline]] inline void RegionBank::ascend (int depth, float (&out)[maxRateLevels][voiceCount]) noexcept
{
    constexpr int used = chunks * lanes;
    alignas (32) float buffers[2][streams];
    int spare = 0;
    const float* current = depth == levels ? sums : pending[depth + 1];
    for (int k = depth;; --k)
    {
        const auto leaving = activeMask & exitMask[k];
        for (int v = 0; v < voiceCount; ++v)
            if (((leaving >> v) & 1u) != 0)
                out[k][v] += mixUp<chunks> (v, current + (v * 2) * regionLanes, current + (v * 2 + 1) * regionLanes);
        if (k == 0)
            break;

        // Out of the regions' rate, the voices span up to 0.4 of it; above, a fifth of the
        // rate or less, which the plainer half-band passes.
        auto& h = interpolators[(size_t) k];
        auto* now = buffers[spare];
        const bool first = k == levels;
        const auto passing = activeMask & passMask[k];
        for (int v = 0; v < voiceCount; ++v)
        {
            if (((passing >> v) & 1u) == 0)
                continue;
            for (int part = 0; part < 2; ++part)
                for (int c = (v * 2 + part) * regionLanes; c < (v * 2 + part) * regionLanes + used; c += lanes)
                {
                    const auto lane = load8 (current + c);
                    if (first)
                    {
                        const auto path0 = allpass8 (interpolatorPath0[0], lane, h.in[0] + c, h.out[0] + c);
                        store8 (now + c, allpass8 (interpolatorPath0[1], path0, h.in[1] + c, h.out[1] + c));
                        store8 (pending[k] + c, allpass8 (interpolatorPath1, lane, h.in[2] + c, h.out[2] + c));
                    }
                    else
                    {
                        store8 (now + c, allpass8 (decimatorPath0, lane, h.in[0] + c, h.out[0] + c));
                        store8 (pending[k] + c, allpass8 (decimatorPath1, lane, h.in[2] + c, h.out[2] + c));
                    }
                }
        }
        current = now;
        spare = 1 - spare;
    }
}

template <int chunks>
TOVRELIN_WIDER_ON_AVX2 void RegionBank::run (float x, float (&out)[maxRateLevels][voiceCount]) noexcept
{
    moveDown<chunks> (x);
    const auto depth = descend<chunks>();
    turnRoots<chunks> (depth);

    if (depth == levels)
    {
        runBands();
        if ((voicesOn[sub2Voice] || voicesOn[subVoice]) && ++regionClock % regionAlignEvery == 0)
            align();
    }

    ascend<chunks> (depth, out);
    ++clock;
}

void RegionBank::setVoices (const ActiveVoices& active) noexcept
{
    // Only the voices this bank makes.
    const bool asked[voiceCount] { active.sub2, active.sub, active.up, active.up2 };
    activeMask = 0;
    for (int v = 0; v < voiceCount; ++v)
    {
        voicesOn[(size_t) v] = asked[v] && makes[(size_t) v];
        activeMask |= voicesOn[(size_t) v] ? 1u << v : 0u;
    }
}

void RegionBank::process (float x, float (&out)[maxRateLevels][voiceCount]) noexcept
{
    // The region lanes in whole vectors, known when compiled.
    switch (width / lanes)
    {
        case 1: run<1> (x, out); break;
        case 2: run<2> (x, out); break;
        case 3: run<3> (x, out); break;
        case 4: run<4> (x, out); break;
        default: break; // no regions
    }
}

//==============================================================================
TOVRELIN_WIDER_ON_AVX2 void RegionBank::runBands() noexcept
{
    const ActiveVoices active { voicesOn[sub2Voice], voicesOn[subVoice], voicesOn[upVoice], voicesOn[up2Voice] };
    const BlockWeights heardWhole; // no crossfade, no onsets to watch
    // Every region's sums of the voices that sound are written below; the lanes past the
    // last region stay 0 from reset.
    alignas (32) VoiceLanes perLane {};
    const auto* inRe = levelIn[levels];
    const auto* inIm = levelIn[levels] + regionLanes;

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto region = blockRegion[i];
        runBlock<RegionBands, maxOrder> (blocks[i], inRe[region], inIm[region], heardWhole, active, perLane, nullptr);

        // A region's last block: its lanes' sums are its voices.
        if (i + 1 == blocks.size() || blockRegion[i + 1] != region)
        {
            for (int v = 0; v < voiceCount; ++v)
                if (voicesOn[(size_t) v])
                {
                    sums[(v * 2) * regionLanes + region] = sumLanes (perLane.re[v]);
                    sums[(v * 2 + 1) * regionLanes + region] = sumLanes (perLane.im[v]);
                }
            perLane = {};
        }
    }
}

//==============================================================================
BoundaryBand RegionBank::lowestBand() const noexcept
{
    if (blocks.empty())
        return { 0.0f, 0.0f, 1.0f, 0.0f, -1.0f };
    const auto& k = blocks.front();
    const auto r = blockRegion.front();
    return { k.unitRe[0] * carrierRe[r] - k.unitIm[0] * carrierIm[r], k.unitRe[0] * carrierIm[r] + k.unitIm[0] * carrierRe[r],
             k.quarterRe[0] * quarterRe[r] - k.quarterIm[0] * quarterIm[r], k.quarterRe[0] * quarterIm[r] + k.quarterIm[0] * quarterRe[r],
             k.heard[0] };
}

void RegionBank::turnLowestBand (float k) noexcept
{
    if (blocks.empty())
        return;
    auto& b = blocks.front();
    turnBack (k, b.quarterRe[0], b.quarterIm[0]);
    b.halfRe[0] = b.quarterRe[0] * b.quarterRe[0] - b.quarterIm[0] * b.quarterIm[0];
    b.halfIm[0] = 2.0f * b.quarterRe[0] * b.quarterIm[0];
}

//==============================================================================
// As in the lower banks: one chain of every band, upwards; neighbours in two regions are
// compared as heard, each carrier's phase and fourth root put back.
void RegionBank::align() noexcept
{
    auto* chain = alignScratch.chain.data();
    const auto count = (int) alignScratch.chain.size();
    for (int b = 0; b < count; ++b)
    {
        const auto r = blockRegion[(size_t) b / lanes];
        chain[b] = { &blocks[(size_t) b / lanes], b % lanes, b - 1, b + 1 < count ? b + 1 : -1, -1,
                     &carrierRe[r], &carrierIm[r], &quarterRe[r], &quarterIm[r] };
    }
    alignChain (chain, count, alignScratch.targetRe.data(), alignScratch.targetIm.data());
}

std::complex<float> RegionBank::bandOutput (int b) const noexcept
{
    const auto& k = blocks[(size_t) (b / lanes)];
    return { k.stageRe[maxOrder - 1][b % lanes], k.stageIm[maxOrder - 1][b % lanes] };
}
} // namespace live
