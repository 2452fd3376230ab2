// Sizes of a table handle's read caches: the record cache and each index's
// page cache. The file format's own sizes (about 128 KB of records, 31
// pages per index) are the minimum; the defaults are larger, sized for a
// desktop, so that a scan or a month range does not read again what it has
// just read. Change detection drops the caches whole, whatever their size.
//
// Contract: process-wide values, taken by a handle when it opens (a
// handle keeps the sizes it opened with); values below the minimum count
// as the minimum. Who may call: the application at start-up, tests and
// benchmarks; one thread, like the rest of the engine.
#pragma once

#include <algorithm>
#include <cstddef>

namespace vellora::engine {

struct TCacheSizes {
  static constexpr std::size_t kMinRecordBytes = 131070;
  static constexpr std::size_t kMinIndexPages = 31;
  // Bytes of record buffers cached per handle (the entry count is this
  // divided by the record buffer size, at most 65535 entries).
  std::size_t RecordBytes = 4u << 20;
  // Pages cached per index of a handle (4 KB each).
  std::size_t IndexPages = 256;

  std::size_t EffectiveRecordBytes() const { return std::max(RecordBytes, kMinRecordBytes); }
  std::size_t EffectiveIndexPages() const { return std::max(IndexPages, kMinIndexPages); }
};

// The values handles take when they open.
inline TCacheSizes& EngineCacheSizes() {
  static TCacheSizes sizes;
  return sizes;
}

// Sets the sizes for a scope and puts the previous ones back at its end
// (tests and benchmarks that need the format's own sizes).
class TScopedCacheSizes {
 public:
  explicit TScopedCacheSizes(const TCacheSizes& sizes) : saved_(EngineCacheSizes()) {
    EngineCacheSizes() = sizes;
  }
  ~TScopedCacheSizes() { EngineCacheSizes() = saved_; }
  TScopedCacheSizes(const TScopedCacheSizes&) = delete;
  TScopedCacheSizes& operator=(const TScopedCacheSizes&) = delete;

  // The file format's own sizes.
  static TCacheSizes Minimum() {
    return {TCacheSizes::kMinRecordBytes, TCacheSizes::kMinIndexPages};
  }

 private:
  TCacheSizes saved_;
};

}  // namespace vellora::engine
