#pragma once

/** How late the octave voices of a block are, sample by sample: an engine's latency, or,
    while the engines hand over, the lower-placed engine's latency crossfaded to the other
    one's by `share`, the other engine's share of each sample. The dry path and host bypass
    follow it, so that they always wait exactly as long as the voices. */
struct EngineLateness
{
    int latency = 0;
    int otherLatency = 0;
    const float* share = nullptr; // null when one engine runs alone
};
