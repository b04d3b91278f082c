// The demo's whole state as a machine keeps it to go back or on in time.
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace platform {

// A part of the run's state that decides its later frames, sound and card writes, saved as a
// page is shown and put back as a later page is shown. The bytes are the part's own: the same
// size for the whole run and meaningful only to the object that saved them. The caller holds
// the audio lock around both, so the card does not move meanwhile.
class StateSource {
public:
    virtual ~StateSource() = default;
    virtual std::size_t stateBytes() const = 0;
    virtual void saveState(std::span<std::uint8_t> into) = 0;
    virtual void restoreState(std::span<const std::uint8_t> from) = 0;
};

// Fields in and out of a state's bytes. A part lists its fields once, in a function template
// that takes any of the three, so the size, the save and the restore cannot disagree on the
// order. Fields are plain values copied as they lie in memory: the bytes stay in this process.
class StateSizer {
public:
    template <typename T>
    void field(const T&) {
        static_assert(std::is_trivially_copyable_v<T>);
        size_ += sizeof(T);
    }
    template <typename T>
    void atomic(const std::atomic<T>&) {
        size_ += sizeof(T);
    }
    void bytes(std::span<const std::uint8_t> range) { size_ += range.size(); }
    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
};

class StateWriter {
public:
    explicit StateWriter(std::span<std::uint8_t> into) : into_(into) {}
    template <typename T>
    void field(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(std::span(reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)));
    }
    template <typename T>
    void atomic(const std::atomic<T>& value) {
        field(value.load());
    }
    void bytes(std::span<const std::uint8_t> range) {
        assert(range.size() <= into_.size() - used_);
        std::memcpy(into_.data() + used_, range.data(), range.size());
        used_ += range.size();
    }
    std::size_t used() const { return used_; }

private:
    std::span<std::uint8_t> into_;
    std::size_t used_ = 0;
};

class StateReader {
public:
    explicit StateReader(std::span<const std::uint8_t> from) : from_(from) {}
    template <typename T>
    void field(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(std::span(reinterpret_cast<std::uint8_t*>(&value), sizeof(T)));
    }
    template <typename T>
    void atomic(std::atomic<T>& value) {
        T plain{};
        field(plain);
        value.store(plain);
    }
    void bytes(std::span<std::uint8_t> range) {
        assert(range.size() <= from_.size() - used_);
        std::memcpy(range.data(), from_.data() + used_, range.size());
        used_ += range.size();
    }
    std::size_t used() const { return used_; }

private:
    std::span<const std::uint8_t> from_;
    std::size_t used_ = 0;
};

}  // namespace platform
