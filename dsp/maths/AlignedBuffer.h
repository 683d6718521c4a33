#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

/** A zeroed array on a 64-byte boundary, so that vector loads and the FFT's SIMD code
    can work on it whole. Sized in prepare, never on the audio thread. */
template <typename T>
class AlignedBuffer
{
public:
    void allocate (size_t count)
    {
        const auto bytes = (count * sizeof (T) + alignment - 1) / alignment * alignment;
        data.reset (static_cast<T*> (std::aligned_alloc (alignment, bytes == 0 ? alignment : bytes)));
        if (data == nullptr)
            throw std::bad_alloc();
        size = count;
        clear();
    }

    void clear() noexcept { std::memset (static_cast<void*> (data.get()), 0, size * sizeof (T)); }

    T* get() noexcept { return data.get(); }
    const T* get() const noexcept { return data.get(); }
    T& operator[] (size_t i) noexcept { return data[i]; }
    const T& operator[] (size_t i) const noexcept { return data[i]; }
    size_t getSize() const noexcept { return size; }

private:
    static constexpr size_t alignment = 64;

    struct Free
    {
        void operator() (T* p) const noexcept { std::free (p); }
    };

    std::unique_ptr<T[], Free> data;
    size_t size = 0;
};
