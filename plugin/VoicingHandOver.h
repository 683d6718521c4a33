#pragma once

#include "dsp/Voicing.h"

#include <array>
#include <atomic>
#include <mutex>

/** Hands voicing designs from the threads that choose a voicing (editor, state restore,
    prepare) to the audio thread. A writer designs on its own thread and publishes a
    complete VoicingDesign; the audio thread takes the latest one at a block boundary and
    copies its numbers into the filters. The reader never blocks or allocates (a triple
    buffer: each side owns one slot, the third is swapped through one atomic); writers
    queue behind each other, so of two calls the later one always ends up installed. */
class VoicingHandOver
{
public:
    /** Runs designer() under the writers' lock and publishes what it returns. */
    template <typename Designer>
    void publish (Designer&& designer)
    {
        const std::scoped_lock lock { writers };
        slots[(size_t) back] = designer();
        back = shared.exchange (back | fresh, std::memory_order_acq_rel) & slotMask;
    }

    /** Audio thread: the newest design published since the last call, or nullptr. The
        design stays valid until the next call. */
    const VoicingDesign* takeLatest() noexcept
    {
        if ((shared.load (std::memory_order_relaxed) & fresh) == 0)
            return nullptr;

        front = shared.exchange (front, std::memory_order_acq_rel) & slotMask;
        return &slots[(size_t) front];
    }

    /** Held by prepare while it changes the rates that designs read. */
    std::mutex& writerMutex() noexcept { return writers; }

private:
    static constexpr int slotMask = 3;
    static constexpr int fresh = 4;

    std::array<VoicingDesign, 3> slots {};
    std::atomic<int> shared { 1 };
    int back = 0;  // owned by the writer holding `writers`
    int front = 2; // owned by the audio thread
    std::mutex writers;
};
