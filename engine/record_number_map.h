// The record cache's lookup from a physical record number to its entry:
// an open-addressing table (linear probing, deletion by backward shift)
// sized to the cache, so that loading and dropping records, which a
// multi-record read does for every record of its run, allocates nothing.
//
// Contract: numbers are non-zero (0 marks an empty slot); each number
// maps to at most one value; values are not owned. Who may call: the data
// file's record cache. One thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellora::engine {

template <typename T>
class TRecordNumberMap {
 public:
  // The value of number n, or null.
  T* Find(std::uint32_t n) const {
    if (slots_.empty() || n == 0) return nullptr;
    for (std::size_t i = Home(n);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.Number == n) return s.Value;
      if (s.Number == 0) return nullptr;
    }
  }

  // Maps n to value, replacing what n mapped to.
  void Put(std::uint32_t n, T* value) {
    if (n == 0) return;
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    for (std::size_t i = Home(n);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.Number == n) {
        s.Value = value;
        return;
      }
      if (s.Number == 0) {
        s = {n, value};
        ++size_;
        return;
      }
    }
  }

  void Erase(std::uint32_t n) {
    if (slots_.empty() || n == 0) return;
    std::size_t i = Home(n);
    while (slots_[i].Number != n) {
      if (slots_[i].Number == 0) return;
      i = (i + 1) & mask_;
    }
    // Move back every later entry of the run that may sit in the hole, so
    // that no probe meets an empty slot before its number.
    for (std::size_t j = (i + 1) & mask_; slots_[j].Number != 0; j = (j + 1) & mask_) {
      const std::size_t home = Home(slots_[j].Number);
      const bool movable = ((j - home) & mask_) >= ((j - i) & mask_);
      if (movable) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = {};
    --size_;
  }

  void Clear() {
    slots_.assign(slots_.size(), Slot{});
    size_ = 0;
  }
  std::size_t Size() const { return size_; }

 private:
  struct Slot {
    std::uint32_t Number = 0;
    T* Value = nullptr;
  };

  std::size_t Home(std::uint32_t n) const {
    // Fibonacci hashing spreads runs of consecutive numbers.
    return static_cast<std::size_t>((std::uint64_t{n} * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, (size_ + 1) * 4));
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    size_ = 0;
    for (const Slot& s : old) {
      if (s.Number != 0) Put(s.Number, s.Value);
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace vellora::engine
