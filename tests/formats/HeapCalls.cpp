/*
 * Replaces the C allocation functions so that each call first passes its return address to note
 * and then forwards to the matching __libc_ entry point. findPluginCode fills a fixed table with
 * the executable load segments of binaries whose names end in Tovrelin.so or libTovrelin.so. note
 * counts a call only while this thread's counting flag is set, and only if the caller, or a frame
 * found by walking the stack, lies in that table. Counter zeroes the shared count and sets the
 * flag, and its destructor clears the flag.
 */
#include "HeapCalls.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <link.h>
#include <unwind.h>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void* __libc_valloc (size_t);
void __libc_free (void*);
}

namespace
{
struct Range
{
    std::uintptr_t begin = 0, end = 0;
};

// Filled before counting starts, read inside the allocation functions: no heap of its own.
std::array<Range, 32> pluginCode;
std::atomic<size_t> numRanges { 0 };

thread_local bool counting = false;
thread_local bool busy = false; // the check below must not count (or recurse into) itself
std::atomic<long> calls { 0 };

bool isPluginCode (std::uintptr_t address) noexcept
{
    for (size_t i = 0, n = numRanges.load(); i < n; ++i)
        if (address >= pluginCode[i].begin && address < pluginCode[i].end)
            return true;

    return false;
}

_Unwind_Reason_Code lookForPluginFrame (_Unwind_Context* context, void* found)
{
    if (! isPluginCode ((std::uintptr_t) _Unwind_GetIP (context)))
        return _URC_NO_REASON;

    *static_cast<bool*> (found) = true;
    // Ends the walk at the first frame inside the plug-in; returning _URC_NO_REASON moves on to
    // the next frame instead.
    return _URC_END_OF_STACK;
}

void note (void* caller) noexcept
{
    if (! counting || busy)
        return;

    busy = true;
    auto fromPlugin = isPluginCode ((std::uintptr_t) caller);

    if (! fromPlugin)
        _Unwind_Backtrace (lookForPluginFrame, &fromPlugin);

    busy = false;

    if (fromPlugin)
        calls.fetch_add (1, std::memory_order_relaxed);
}

bool endsWith (const char* text, const char* end) noexcept
{
    const auto length = std::strlen (text), endLength = std::strlen (end);
    // For example, "/x/libTovrelin.so" (17 characters) ends with "/libTovrelin.so" (15), so the
    // comparison starts at offset 2; a name shorter than the suffix fails the length test before
    // strcmp runs.
    return length >= endLength && std::strcmp (text + length - endLength, end) == 0;
}

int addPluginCode (dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_name == nullptr || ! (endsWith (info->dlpi_name, "/Tovrelin.so") || endsWith (info->dlpi_name, "/libTovrelin.so")))
        return 0;

    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& segment = info->dlpi_phdr[i];

        // Only executable load segments are recorded, and segments beyond the table's 32 slots are
        // dropped.
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0 && numRanges.load() < pluginCode.size())
        {
            // dlpi_addr is the load bias, so adding p_vaddr gives the segment's run-time address;
            // the range is half-open, as isPluginCode tests it.
            const auto begin = (std::uintptr_t) (info->dlpi_addr + segment.p_vaddr);
            pluginCode[numRanges.load()] = { begin, begin + segment.p_memsz };
            ++numRanges;
        }
    }

    return 0;
}

_Unwind_Reason_Code ignoreFrame (_Unwind_Context*, void*) { return _URC_NO_REASON; }
} // namespace

namespace heapCalls
{
void findPluginCode()
{
    // Resetting first means a later call, after another plug-in is loaded, rebuilds the table
    // rather than appending to it.
    numRanges = 0;
    dl_iterate_phdr (addPluginCode, nullptr);
    _Unwind_Backtrace (ignoreFrame, nullptr); // the unwinder's first use sets itself up
}

Counter::Counter() noexcept
{
    calls = 0;
    // The count is shared by all threads, but only this thread's flag is set, so calls on other
    // threads are not counted.
    counting = true;
}

Counter::~Counter() { counting = false; }

long Counter::count() const noexcept { return calls.load(); }
} // namespace heapCalls

extern "C"
{
void* malloc (size_t size)
{
    note (__builtin_return_address (0));
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    note (__builtin_return_address (0));
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    note (__builtin_return_address (0));
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    note (__builtin_return_address (0));
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    note (__builtin_return_address (0));
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    note (__builtin_return_address (0));
    *result = __libc_memalign (alignment, size);
    // Reports ENOMEM when the allocation fails and zero otherwise.
    return *result != nullptr ? 0 : ENOMEM;
}

void* valloc (size_t size)
{
    note (__builtin_return_address (0));
    return __libc_valloc (size);
}

void free (void* p)
{
    if (p != nullptr) // freeing is as bad as allocating
        note (__builtin_return_address (0));

    __libc_free (p);
}
}

#include "../support/ReplacedNewAndDelete.h"
