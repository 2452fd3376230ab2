// One filter of an open table: a condition (an expression tree or a
// callback asked for every record) and the bitmap of the physical records
// that pass it.
//
// Contract: filters are made, activated, refreshed and removed only by
// their TIndexFile, which owns them and keeps their bitmaps sized for the
// table's physical record count. A filter that owns its tree frees it with
// itself; one made over a caller's tree leaves it alone (the caller keeps
// that tree alive until the filter is removed). Level says how much of the
// condition indexes answer: 0 all of it, 1 part, 2 none (records are read).
// It is first estimated from the indexes that exist and then set by each
// build from how the bitmap was really made (a comparison an index cannot
// answer exactly, such as a text longer than its field, is read from the
// records).
//
// Who may call: the index file (everything); the data file, the cursor and
// tests read the accessors.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "engine/bitmap.h"
#include "engine/expr_node.h"

namespace vellora::engine {

class TIndexFile;

// Asked for a candidate record: the callback data given at creation, the
// record buffer (physical layout, 9-byte header first) and its physical
// number. True keeps the record.
using TFilterCallback = std::function<bool(
    std::uint32_t callback_data, std::span<const std::uint8_t> record, std::uint32_t physical)>;

class TFilter {
 public:
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  TIndexFile& Owner() const { return owner_; }
  bool OwnsTree() const { return owned_tree_ != nullptr; }
  // The condition, or null for a callback filter.
  TExprNode* Tree() const { return tree_; }
  std::uint32_t CallbackData() const { return callback_data_; }
  const TFilterCallback& Callback() const { return callback_; }
  bool Active() const { return active_; }
  bool IsCallbackFilter() const { return is_callback_; }
  std::uint8_t Level() const { return level_; }
  // The records that pass; null until the filter is first built.
  const TRecordBitmap* Bitmap() const { return bitmap_ ? &*bitmap_ : nullptr; }

 private:
  friend class TIndexFile;
  friend class TFilterBuilder;
  explicit TFilter(TIndexFile& owner) : owner_(owner) {}

  TIndexFile& owner_;
  TExprTree owned_tree_;
  TExprNode* tree_ = nullptr;
  std::uint32_t callback_data_ = 0;
  TFilterCallback callback_;
  std::optional<TRecordBitmap> bitmap_;
  bool active_ = false;
  bool is_callback_ = false;
  std::uint8_t level_ = 2;
};

}  // namespace vellora::engine
