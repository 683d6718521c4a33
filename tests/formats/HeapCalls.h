#pragma once

// Counts the heap calls a loaded plug-in binary makes. This executable replaces malloc, free
// and their kin, and the global operator new and delete; a plug-in it loads calls these too,
// because the executable's definitions come first in the process's symbol lookup. A call is
// counted when it happens on the counting thread while a Counter is alive, and the plug-in's
// binary has a frame on that thread's stack: the plug-in, or the C or C++ library on its
// behalf, made it. The host's own calls around the plug-in's (JUCE's hosting code preparing
// and reading a block) have no such frame and are not counted.

namespace heapCalls
{
// Finds the code of the Tovrelin binaries loaded in this process (Tovrelin.so inside the VST3
// bundle, libTovrelin.so inside the LV2 one). Call it after loading a plug-in.
void findPluginCode();

// Counts, on this thread, the plug-in's heap calls while it is alive.
class Counter
{
public:
    Counter() noexcept;
    ~Counter();
    long count() const noexcept;

    Counter (const Counter&) = delete;
    Counter& operator= (const Counter&) = delete;
};
} // namespace heapCalls
