#pragma once
// A growable array of plain values on malloc and realloc, shared by the compact lists of targets and
// of lines.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace sweepfold {

// A growable array of plain values on malloc and realloc: a large buffer grows by remapping its pages
// instead of copying them, so a list being loaded never needs twice its size for a moment.
template <typename T> class PodBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    PodBuffer() = default;
    PodBuffer(const PodBuffer& other) { append(other.m_data, other.m_size); }
    PodBuffer(PodBuffer&& other) noexcept { swap(other); }
    PodBuffer& operator=(PodBuffer other) noexcept {
        swap(other);
        return *this;
    }
    ~PodBuffer() { std::free(m_data); }
    void swap(PodBuffer& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    std::size_t size() const { return m_size; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }

    void append(const T* values, std::size_t count) {
        if (count == 0)
            return;
        if (m_size + count > m_capacity)
            reserve(std::max(m_size + count, m_capacity + m_capacity / 2 + 64));
        std::memcpy(m_data + m_size, values, count * sizeof(T));
        m_size += count;
    }
    void push_back(const T& value) { append(&value, 1); }
    // Only ever shrinks; the memory stays for the next growth.
    void truncate(std::size_t size) { m_size = std::min(size, m_size); }
    void clear() {
        std::free(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
    }

  private:
    void reserve(std::size_t capacity) {
        void* grown = std::realloc(m_data, capacity * sizeof(T));
        if (!grown)
            throw std::bad_alloc();
        m_data = static_cast<T*>(grown);
        m_capacity = capacity;
    }

    T* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace sweepfold
