// The block callback must not touch the heap once prepared. This binary interposes the
// C allocator (JUCE allocates with malloc) and the C++ one, and counts every call made
// on the current thread while a block is being processed.

#include "HostHarness.h"
#include "plugin/Voicings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <new>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
thread_local bool counting = false;
std::atomic<long> allocations { 0 };

void noteAllocation() noexcept
{
    if (counting)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

struct CountAllocations
{
    CountAllocations() { allocations = 0; counting = true; }
    ~CountAllocations() { counting = false; }
    long count() const noexcept { return allocations.load(); }
};
} // namespace

extern "C"
{
void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : ENOMEM;
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void free (void* p)
{
    if (p != nullptr && counting)
        allocations.fetch_add (1, std::memory_order_relaxed); // freeing is as bad as allocating
    __libc_free (p);
}
}

#include "ReplacedNewAndDelete.h"

namespace
{
constexpr int maximumBlock = 512;

// Hosts may send longer blocks than they announced to prepare (offline bounce,
// freewheeling, wrappers): up to eight times the prepared size here.
constexpr int longestBlock = 8 * maximumBlock;
const int longBlocks[] = { 513, 1000, 2048, 4095, longestBlock };

struct Block
{
    explicit Block (int channels) : buffer (channels, longestBlock), input (signals::noise (longestBlock, 77, 0.5f, channels)) {}

    // Counts what one block of n samples allocates.
    long process (TovrelinProcessor& p, int n, bool bypassed = false)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, input, ch, 0, n);

        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
        CountAllocations counter;

        if (bypassed)
            p.processBlockBypassed (view, midi);
        else
            p.processBlock (view, midi);

        return counter.count();
    }

    juce::AudioBuffer<float> buffer, input;
    juce::MidiBuffer midi;
};
} // namespace

TEST (RealtimeSafety, TheCounterSeesJuceAllocations)
{
    CountAllocations counter;
    juce::HeapBlock<float> block (100);
    std::vector<int> v (10);
    EXPECT_GE (counter.count(), 2);
}

TEST (RealtimeSafety, NoAllocationInAnyBlockSizeWithEveryStageActive)
{
    HostHarness host (2, 2);
    setEveryStageActive (host);
    host.prepare (48000.0, maximumBlock);

    Block block (2);
    EXPECT_EQ (block.process (host.processor(), maximumBlock), 0) << "first block after prepare";

    for (int n = 0; n <= maximumBlock; ++n)
        ASSERT_EQ (block.process (host.processor(), n), 0) << "block of " << n;

    for (const auto n : longBlocks)
        ASSERT_EQ (block.process (host.processor(), n), 0) << "block of " << n;
}

TEST (RealtimeSafety, NoAllocationForEveryLayoutAndWhenBypassed)
{
    for (const auto& [inputs, outputs] : { std::pair { 1, 1 }, std::pair { 2, 1 }, std::pair { 0, 2 }, std::pair { 1, 2 } })
    {
        SCOPED_TRACE (testing::Message() << inputs << " in, " << outputs << " out");
        HostHarness host (inputs, outputs);
        setEveryStageActive (host);
        host.prepare (44100.0, maximumBlock);

        Block block (juce::jmax (inputs, outputs));

        std::vector<int> sizes { 1, 64, 333, 512 };
        sizes.insert (sizes.end(), std::begin (longBlocks), std::end (longBlocks));

        for (const auto n : sizes)
        {
            EXPECT_EQ (block.process (host.processor(), n), 0) << "block of " << n;
            EXPECT_EQ (block.process (host.processor(), n, true), 0) << "bypassed block of " << n;
        }
    }
}

TEST (RealtimeSafety, NoAllocationAfterVoicingChanges)
{
    HostHarness host (2, 2);
    setEveryStageActive (host);
    host.prepare (48000.0, maximumBlock);
    Block block (2);

    // A voicing chosen in the editor: its knobs and "preset", then blocks.
    for (int v = 0; v < 12; ++v)
    {
        applyVoicing (host.processor(), v);
        EXPECT_EQ (block.process (host.processor(), 256), 0) << "voicing " << v;
        EXPECT_EQ (block.process (host.processor(), 77), 0) << "voicing " << v;
    }

    // A host moving "preset" on every block: the block installs that voicing's filters.
    for (int v = 0; v < 40; ++v)
    {
        host.set (parameterIds::preset, (float) ((v * 5) % 12));
        EXPECT_EQ (block.process (host.processor(), 128), 0) << "host write " << v;
    }
}

TEST (RealtimeSafety, NoAllocationWhenTheChainClearsItselfAfterANonFiniteBlock)
{
    HostHarness host (2, 2);
    setEveryStageActive (host);
    host.prepare (48000.0, maximumBlock);
    Block block (2);
    EXPECT_EQ (block.process (host.processor(), 300), 0);

    block.input.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (block.process (host.processor(), 300), 0) << "the block that clears";
    EXPECT_FALSE (std::isfinite (block.buffer.getSample (0, 299)));

    block.input.setSample (0, 10, 0.0f);
    EXPECT_EQ (block.process (host.processor(), 300), 0) << "the block after";
    EXPECT_TRUE (std::isfinite (block.buffer.getSample (0, 299)));
}

TEST (RealtimeSafety, NoAllocationWithEveryEngineNorWhileTheEnginesSwitch)
{
    for (size_t engine = 0; engine < octaveEngines.size(); ++engine)
    {
        SCOPED_TRACE (octaveEngines[engine].name);
        HostHarness host (2, 2);
        setEveryStageActive (host);
        host.set (parameterIds::engine, (float) engine);
        host.prepare (48000.0, maximumBlock);
        Block block (2);

        for (const auto n : { 1, 64, 333, 512, 4096 })
            ASSERT_EQ (block.process (host.processor(), n), 0) << "block of " << n;

        // To every engine in turn and on, including a switch asked for while one is under way.
        for (int b = 0; b < 200; ++b)
        {
            if (b % 37 == 0)
                host.set (parameterIds::engine, (float) ((engine + 1 + (size_t) b / 37) % octaveEngines.size()));
            ASSERT_EQ (block.process (host.processor(), 128, b % 5 == 0), 0) << "block " << b;
        }

        // All four shifted voices off (a bank may stop); back on (it restarts).
        host.set (parameterIds::engine, (float) engine);
        for (const auto level : { 0.0f, 0.6f })
        {
            for (const auto* id : { parameterIds::sub2, parameterIds::sub, parameterIds::up, parameterIds::up2 })
                host.set (id, level);
            for (int b = 0; b < 20; ++b)
                ASSERT_EQ (block.process (host.processor(), 256), 0) << "voices at " << level;
        }
    }
}
