// TSystemList: the engine's list of pages, blocks, records, filters, locks
// and the like, with the engine's growth steps, limits and quicksort.
//
// Contract: a typed list over std::vector. Count and capacity never exceed
// kMaxListCapacity; an index, count or capacity out of range raises
// EListError with the offending number, and leaves the list unchanged.
// The list owns its items as values (use std::unique_ptr<T> for objects):
// Delete and Clear destroy them. Sort is the engine's quicksort, so equal
// items end up in the same order as before on every platform.
//
// Who may call: any engine unit.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vellora::engine {

class EListError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

inline constexpr std::int32_t kMaxListCapacity = 262140;

[[noreturn]] inline void ListError(const char* what, std::int64_t number) {
  throw EListError(std::string("List ") + what + " out of bounds (" + std::to_string(number) + ")");
}

// The engine's quicksort over a range of pointers; compare answers
// negative, zero or positive. Items equal to each other keep no particular
// order, but the order is the same wherever it runs.
template <typename P, typename Compare>
void QuickSort(P* items, std::int32_t low, std::int32_t high, Compare& compare) {
  for (;;) {
    std::int32_t i = low;
    std::int32_t j = high;
    P pivot = items[(low + high) / 2];
    do {
      while (compare(items[i], pivot) < 0) ++i;
      while (compare(items[j], pivot) > 0) --j;
      if (i <= j) {
        std::swap(items[i], items[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (low < j) QuickSort(items, low, j, compare);
    low = i;
    if (i >= high) return;
  }
}

template <typename T>
class TSystemList {
 public:
  TSystemList() = default;

  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  std::int32_t Capacity() const { return capacity_; }
  bool Empty() const { return items_.empty(); }

  std::int32_t Add(T item) {
    if (Count() == capacity_) Grow();
    items_.push_back(std::move(item));
    return Count() - 1;
  }

  void Insert(std::int32_t index, T item) {
    if (index < 0 || index > Count()) ListError("index", index);
    if (Count() == capacity_) Grow();
    items_.insert(items_.begin() + index, std::move(item));
  }

  void Delete(std::int32_t index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
  }

  // Removes the item at index and hands it to the caller.
  T Take(std::int32_t index) {
    CheckIndex(index);
    T item = std::move(items_[index]);
    items_.erase(items_.begin() + index);
    return item;
  }

  T& Get(std::int32_t index) {
    CheckIndex(index);
    return items_[index];
  }
  const T& Get(std::int32_t index) const {
    CheckIndex(index);
    return items_[index];
  }
  T& operator[](std::int32_t index) { return Get(index); }
  const T& operator[](std::int32_t index) const { return Get(index); }
  T& First() { return Get(0); }
  T& Last() { return Get(Count() - 1); }

  void Move(std::int32_t current, std::int32_t new_index) {
    if (current == new_index) return;
    CheckIndex(current);
    CheckIndex(new_index);
    T item = std::move(items_[current]);
    items_.erase(items_.begin() + current);
    items_.insert(items_.begin() + new_index, std::move(item));
  }

  void SetCapacity(std::int32_t n) {
    if (n < Count() || n > kMaxListCapacity) ListError("capacity", n);
    if (n == 0) {
      std::vector<T>().swap(items_);
    } else {
      items_.reserve(static_cast<std::size_t>(n));
    }
    capacity_ = n;
  }

  // New slots are value-initialised (null for pointers).
  void SetCount(std::int32_t n) {
    if (n < 0 || n > kMaxListCapacity) ListError("count", n);
    if (n > capacity_) SetCapacity(n);
    items_.resize(static_cast<std::size_t>(n));
  }

  void Clear() {
    items_.clear();
    SetCapacity(0);
  }

  // compare(const T&, const T&) answers negative, zero or positive.
  template <typename Compare>
  void Sort(Compare compare) {
    if (items_.size() < 2) return;
    std::vector<T*> order;
    order.reserve(items_.size());
    for (T& item : items_) order.push_back(&item);
    auto by_item = [&compare](const T* a, const T* b) { return compare(*a, *b); };
    QuickSort(order.data(), 0, Count() - 1, by_item);
    std::vector<T> sorted;
    sorted.reserve(static_cast<std::size_t>(capacity_));
    for (T* p : order) sorted.push_back(std::move(*p));
    items_.swap(sorted);
  }

  // Capacity + 4 up to 8, + 16 from 9 to 64, + a quarter above 64.
  void Grow() {
    std::int32_t delta = 4;
    if (capacity_ > 64) {
      delta = capacity_ / 4;
    } else if (capacity_ > 8) {
      delta = 16;
    }
    SetCapacity(capacity_ + delta);
  }

  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  void CheckIndex(std::int32_t index) const {
    if (index < 0 || index >= Count()) ListError("index", index);
  }

  std::vector<T> items_;
  std::int32_t capacity_ = 0;
};

}  // namespace vellora::engine
