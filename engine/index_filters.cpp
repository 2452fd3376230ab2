// Filters of the index file: the filter list, the live, range and visible
// record bitmaps, building a filter's bitmap from its condition (through
// indexes where they answer it, record by record otherwise), keeping the
// bitmaps current as this handle changes records, and the cursor moves
// that pass over records that are not visible. Part of TIndexFile.

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "engine/engine_error.h"
#include "engine/expr_image.h"
#include "engine/filter.h"
#include "engine/index_file.h"
#include "engine/key_bytes.h"
#include "engine/key_forms.h"
#include "engine/stored_bcd.h"

namespace vellora::engine {

// ---------------------------------------------------------------- the table's defaults

bool TIndexTable::FetchRecord(std::uint32_t /*n*/, std::vector<std::uint8_t>& /*record*/) {
  // Throws rather than answering false, because TFilterBuilder::Fetch takes false as a sign to
  // restart the build. A table without record access must stop the operation instead.
  throw std::logic_error("this table gives filters no record access");
}

bool TIndexTable::FindFieldByName(std::string_view /*name*/, TExprFieldInfo& /*info*/) const {
  return false;
}

namespace {

// The levels run from cheapest to dearest, and Build relies on that order: a node below
// kLevelRecords is worth trying through an index.
constexpr std::uint8_t kLevelIndexed = 0;
constexpr std::uint8_t kLevelPartly = 1;
constexpr std::uint8_t kLevelRecords = 2;

// Lets ReadExprImage resolve field names against the table. It holds a reference only, so the
// table has to outlive it.
class TTableFieldLookup : public TExprFieldLookup {
 public:
  explicit TTableFieldLookup(const TIndexTable& table) : table_(table) {}
  bool FindField(std::string_view name, TExprFieldInfo& info) const override {
    return table_.FindFieldByName(name, info);
  }

 private:
  const TIndexTable& table_;
};

// Gives ExprIndexLevel a yes or no on whether an index exists. The slot is looked up again in
// MarkLeaf when the bitmap is built, so the level found at creation is a forecast.
class TIndexFinder : public TExprIndexFinder {
 public:
  explicit TIndexFinder(const TIndexFile& file) : file_(file) {}
  bool FindIndexForField(std::uint16_t field, bool case_insensitive, bool any_case) override {
    return file_.FindIndexForField(field, case_insensitive, any_case).has_value();
  }

 private:
  const TIndexFile& file_;
};

// Field values straight from a record buffer in the physical layout.
class TRecordFieldReader : public TExprFieldReader {
 public:
  TRecordFieldReader(const TIndexTable& table, std::span<const std::uint8_t> record)
      : table_(table), record_(record) {}

  // An ordinary field is a marker byte at Offset followed by its value; the record id has no
  // marker. With Offset 30 and PhysicalSize 4 the marker is byte 30 and the value bytes 31 to 34,
  // so the record must hold at least 35 bytes.
  void ReadField(TExprNode& node) override {
    // Node is reused from record to record, so old bytes are wiped and null is assumed until a
    // value has been read.
    node.Value.fill(0);
    node.Null = 1;
    // A field without bytes in the record (a computed one) reads as null.
    const auto field = table_.Field(node.FieldNumber);
    if (!field) return;
    const bool autoinc = field->Offset == kRecordIdOffset;
    const std::size_t at = autoinc ? kRecordIdOffset : std::size_t{field->Offset} + 1;
    const std::size_t size = autoinc ? 4 : field->PhysicalSize;
    // Checked before copying, so a record shorter than the field's layout raises an error instead
    // of being read past its end.
    if (field->Offset < kRecordIdOffset || at + size > record_.size())
      RaiseEngineError(kErrRecordBuffersCorrupt, table_.DataFileName());
    // The value area keeps a terminating zero after the longest text.
    std::copy_n(record_.begin() + static_cast<std::ptrdiff_t>(at), std::min(size, kMaxExprText),
                node.Value.begin());
    // A non-zero marker means the field has a value. The record id is never null.
    node.Null = (autoinc || record_[field->Offset] != 0) ? 0 : 1;
  }

 private:
  const TIndexTable& table_;
  std::span<const std::uint8_t> record_;
};

// Relies on the comparison operators having consecutive values from kOpEq to kOpLe.
bool IsComparison(std::uint32_t op) {
  return op >= kOpEq && op <= kOpLe;
}

bool IsFieldOperand(const TExprNode* n) {
  return n != nullptr && (n->Kind == kExprField || IsUpperOfField(n));
}

// Call it only on a node that IsFieldOperand accepts: any other kind is taken to have a field as
// its Left.
const TExprNode& FieldOf(const TExprNode& n) {
  return n.Kind == kExprField ? n : *n.Left;
}

// Holds a flag true for the length of a scope, also when an exception leaves it. The destructor
// writes false, not the earlier value, so two guards on one flag must not be nested; the callers
// test the flag first.
struct TBusy {
  explicit TBusy(bool& flag) : flag_(flag) { flag_ = true; }
  ~TBusy() { flag_ = false; }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;
  bool& flag_;
};

}  // namespace

// ---------------------------------------------------------------- building one bitmap

// Narrows bitmaps by a filter's condition. Marking through an index is
// used only where the index answers exactly what record evaluation would;
// anything else (a constant of another type, a text longer than the
// field, an order test on a Boolean) is evaluated record by record, so
// both paths always select the same records.
class TFilterBuilder {
 public:
  // The record count is read once here and sizes every bitmap the builder makes itself. A
  // restarted build therefore needs a new builder.
  explicit TFilterBuilder(TIndexFile& file)
      : f_(file), physical_(file.table_.PhysicalRecordCount()) {}

  // Narrows bitmap by the tree under node and answers its level. Records
  // the caller will drop anyway may come out either way: under an AND
  // parent only the records whose bit is set are looked at.
  std::uint8_t Build(const TExprNode& node, TRecordBitmap& bitmap, std::uint32_t parent_op,
                     int depth) {
    // Bounds the recursion, so a deeply nested condition ends in an error and not in an exhausted
    // stack.
    if (depth > kMaxExprDepth) RaiseEngineError(kErrInvalidFilterExpression);
    if (node.Level < kLevelRecords) {
      if (node.Kind == kExprUnary && node.Operator == kOpNot && node.Left != nullptr) {
        // NOT works on a copy and passes kOpNot down, so a child evaluated by records looks at the
        // live records and not just those whose bit is set. Inverting may also set bits of dead
        // records; CombineFilters removes them by starting from base_.
        TRecordBitmap copy = bitmap;
        const std::uint8_t level = Build(*node.Left, copy, kOpNot, depth + 1);
        copy.Not();
        bitmap = std::move(copy);
        return level;
      }
      if (node.Kind == kExprBinary && node.Operator == kOpAnd && node.Left != nullptr &&
          node.Right != nullptr) {
        TRecordBitmap first = bitmap;
        const std::uint8_t l = Build(*node.Left, first, kOpAnd, depth + 1);
        // The right side starts from what the left side kept, so record evaluation there reads
        // only the survivors. If the left side leaves 10 of 1000 records, at most 10 are fetched.
        TRecordBitmap second = first;
        const std::uint8_t r = Build(*node.Right, second, kOpAnd, depth + 1);
        // Still needed after the narrowing above: a right side marked through an index overwrites
        // its bitmap and forgets what the left side removed.
        first.And(second);
        bitmap = std::move(first);
        return Combined(l, r);
      }
      // OR is split only if both sides are expected to come from indexes. Otherwise a side
      // evaluated by records would read the live records anyway, so one pass that evaluates the
      // whole OR is cheaper than treating the sides apart.
      if (node.Kind == kExprBinary && node.Operator == kOpOr && node.Level == kLevelIndexed &&
          node.Left != nullptr && node.Right != nullptr) {
        TRecordBitmap left = bitmap;
        const std::uint8_t l = Build(*node.Left, left, kOpOr, depth + 1);
        // The right side gets its own bitmap with all bits set, so nothing that the left side
        // ruled out is missing from its answer.
        TRecordBitmap right(physical_);
        right.SetAll();
        const std::uint8_t r = Build(*node.Right, right, kOpOr, depth + 1);
        left.Or(right);
        bitmap = std::move(left);
        return Combined(l, r);
      }
      // A refusal leaves the bitmap unchanged, so control can fall through to the records. The
      // level returned is then kLevelRecords, whatever the forecast was.
      if (MarkLeaf(node, bitmap)) return kLevelIndexed;
    }
    // Only under an AND may the bits already cleared be trusted as final; under NOT and OR the
    // evaluation has to start from all records.
    EvaluateRecords(node, bitmap, parent_op == kOpAnd);
    return kLevelRecords;
  }

  // Clears the bits of records the callback refuses.
  void NarrowByCallback(const TFilter& filter, TRecordBitmap& bitmap) {
    // Next moves n to the next set bit after it, so starting at 0 finds record 1 first, and
    // clearing the current bit does not disturb the scan.
    for (std::int64_t n = 0; bitmap.Next(n);) {
      const auto record = Fetch(static_cast<std::uint32_t>(n));
      if (!filter.Callback()(filter.CallbackData(), record, static_cast<std::uint32_t>(n)))
        bitmap.Clear(n);
    }
  }

  // Null counts as not selected: a condition that comes out unknown for a record rejects it.
  bool Evaluate(const TExprNode& tree, std::span<const std::uint8_t> record) {
    TRecordFieldReader reader(f_.table_, record);
    TExprNode result;
    EvaluateNode(tree, result, f_.table_.LanguageId(), f_.table_.SortId(), &reader);
    return result.Null == 0 && result.U16() != 0;
  }

  // The live records: from the deleted flags without a primary key, else
  // from the system index, walking the smaller of its two halves.
  void BuildBase(TRecordBitmap& base) {
    base.ClearAll();
    if (f_.NoPrimaryKey()) {
      // The first byte of a record is its deleted flag, and zero means live. Without a system
      // index each record has to be read for it.
      for (std::uint32_t n = 1; n <= physical_; ++n)
        if (Fetch(n)[0] == 0) base.Set(n);
      return;
    }
    // Four 0xFF bytes end each half, so logical id 0x7FFFFFFF belongs too.
    const std::vector<std::uint8_t> deleted_lo{1, 0, 0, 0, 0},
        deleted_hi{1, 0xFF, 0xFF, 0xFF, 0xFF};
    // A system key is a deleted flag byte, 0 for live and 1 for deleted, followed by four bytes of
    // logical id. The two halves therefore lie one after the other in the index.
    const std::vector<std::uint8_t> live_lo{0, 0, 0, 0, 0}, live_hi{0, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::uint32_t total = f_.KeyTotalOnce(kSystemSlot);
    const std::uint32_t deleted = f_.CountKeysOnce(kSystemSlot, deleted_lo, deleted_hi);
    // With 1000 keys of which 30 are deleted, 30 <= 970, so 30 entries are walked and the result
    // is inverted. The min keeps the unsigned subtraction from wrapping.
    if (deleted <= total - std::min(deleted, total)) {
      f_.MarkKeyRangeOnce(kSystemSlot, deleted_lo, deleted_hi, base);
      base.Not();
    } else {
      f_.MarkKeyRangeOnce(kSystemSlot, live_lo, live_hi, base);
    }
  }

  // The span returned points into record_, so it is valid only until the next Fetch. A record that
  // can't be had abandons the whole attempt through ERestartOperation, which Restartable answers
  // by running the build again.
  std::span<const std::uint8_t> Fetch(std::uint32_t n) {
    if (!f_.table_.FetchRecord(n, record_)) throw detail::ERestartOperation{};
    // Ensures that callers can read the deleted flag in byte 0 without a check of their own.
    if (record_.size() < kRecordHeaderSize)
      RaiseEngineError(kErrRecordBuffersCorrupt, f_.FileName());
    return record_;
  }

 private:
  // Two equal ends keep their level and any mixture is partly indexed: indexed with records gives
  // kLevelPartly, and so does partly with either.
  static std::uint8_t Combined(std::uint8_t l, std::uint8_t r) {
    if (l == kLevelIndexed && r == kLevelIndexed) return kLevelIndexed;
    if (l == kLevelRecords && r == kLevelRecords) return kLevelRecords;
    return kLevelPartly;
  }

  // Evaluates node on each candidate: with only_set the records whose bit
  // is set, else every live record after setting all bits.
  void EvaluateRecords(const TExprNode& node, TRecordBitmap& bitmap, bool only_set) {
    if (only_set) {
      for (std::int64_t n = 0; bitmap.Next(n);) {
        const auto record = Fetch(static_cast<std::uint32_t>(n));
        // A dead record is cleared before its fields are looked at, so the condition never runs on
        // its old contents.
        if (record[0] != 0 || !Evaluate(node, record)) bitmap.Clear(n);
      }
      return;
    }
    // Dead records are skipped below and so stay set. That is allowed by Build's contract, since
    // the caller drops them with base_.
    bitmap.SetAll();
    const TRecordBitmap* live = f_.base_ ? &*f_.base_ : nullptr;
    for (std::uint32_t n = 1; n <= physical_; ++n) {
      // base_ spares the fetch of dead records, but only if it has the same size as this build.
      // Otherwise the flag in the record itself decides.
      if (live != nullptr && live->RecordCount() == physical_ && !live->Test(n)) continue;
      const auto record = Fetch(n);
      if (record[0] != 0) continue;
      if (!Evaluate(node, record)) bitmap.Clear(n);
    }
  }

  // Marks a condition of one field through an index. False when no index
  // answers it exactly; the bitmap is then unchanged.
  bool MarkLeaf(const TExprNode& node, TRecordBitmap& bitmap) {
    // The null marker is the same in either case form of a text, so an index of any case will do.
    // Only a plain field qualifies; a null test on upper(field) goes to the records.
    if (node.Kind == kExprUnary && (node.Operator == kOpIsNull || node.Operator == kOpIsNotNull)) {
      if (node.Left == nullptr || node.Left->Kind != kExprField) return false;
      const auto slot = f_.FindIndexForField(node.Left->FieldNumber, false, true);
      if (!slot) return false;
      return MarkNullTest(*slot, node.Operator == kOpIsNull, bitmap);
    }
    const bool compare =
        node.Kind == kExprCompare && (node.Operator == kOpEq || node.Operator == kOpNe);
    if ((node.Kind == kExprBinary && IsComparison(node.Operator)) || compare) {
      // Expects the field on the left and a constant on the right. A comparison of two fields, or
      // one written the other way round, is evaluated by records.
      if (!IsFieldOperand(node.Left.get()) || node.Right == nullptr ||
          node.Right->Kind != kExprConst)
        return false;
      const bool upper = IsUpperOfField(node.Left.get());
      // The string comparison node compares texts only; other values are
      // left to record evaluation, which knows its rules for them.
      if (compare &&
          (FieldOf(*node.Left).DataType != kFldString || node.Right->DataType != kFldString))
        return false;
      // The index has to fold case exactly as the comparison does. One that folds can't tell "ab"
      // from "AB", and one that doesn't keeps them apart in its order.
      const bool ci = upper || (compare && node.CaseInsensitive != 0);
      const std::uint8_t partial = compare ? node.PartialLength : 0;
      const TExprNode& field = FieldOf(*node.Left);
      const auto slot = f_.FindIndexForField(field.FieldNumber, ci, false);
      if (!slot) return false;
      if (node.Operator == kOpNe) {
        // "<>" a value is "=" inverted; "<>" null is the not-null test.
        if (node.Right->Null != 0) return MarkNullTest(*slot, false, bitmap);
        // Marked in a separate bitmap, because MarkCondition may still refuse and the caller's
        // bitmap must then be unchanged.
        TRecordBitmap marked(physical_);
        if (!MarkCondition(*slot, kOpEq, field, *node.Right, partial, upper, marked)) return false;
        marked.Not();
        bitmap = std::move(marked);
        return true;
      }
      return MarkCondition(*slot, node.Operator, field, *node.Right, partial, upper, bitmap);
    }
    if (node.Kind == kExprPattern && IsFieldOperand(node.Left.get())) {
      const bool upper = IsUpperOfField(node.Left.get());
      const TExprNode& field = FieldOf(*node.Left);
      const auto slot = f_.FindIndexForField(field.FieldNumber, upper, false);
      if (!slot) return false;
      if (node.Operator == kOpIn || node.Operator == kOpNotIn) {
        // IN is an OR of equality marks. MarkCondition overwrites "one" for each list element and
        // "any" collects them, so IN (3, 7) is the records marked for 3 joined with those marked
        // for 7. A null in the list marks the null records.
        TRecordBitmap any(physical_);
        TRecordBitmap one(physical_);
        // The list runs along Right: walked in a loop, never by recursion.
        for (const TExprNode* e = node.Right.get(); e != nullptr; e = e->Right.get()) {
          if (e->Kind != kExprConst) return false;
          if (!MarkCondition(*slot, kOpEq, field, *e, 0, upper, one)) return false;
          any.Or(one);
        }
        // An empty list is left to record evaluation rather than given a meaning here.
        if (node.Right == nullptr) return false;
        if (node.Operator == kOpNotIn) any.Not();
        bitmap = std::move(any);
        return true;
      }
      if (node.Operator == kOpBetween || node.Operator == kOpNotBetween) {
        const TExprNode* low = node.Right.get();
        const TExprNode* high = low != nullptr ? low->Right.get() : nullptr;
        if (low == nullptr || high == nullptr || low->Kind != kExprConst ||
            high->Kind != kExprConst)
          return false;
        // BETWEEN is two inclusive ranges intersected. BETWEEN 5 AND 10 joins >= 5 with <= 10,
        // while BETWEEN 10 AND 5 has no record in both and comes out empty without a special case.
        TRecordBitmap above(physical_);
        TRecordBitmap below(physical_);
        if (!MarkCondition(*slot, kOpGe, field, *low, 0, upper, above) ||
            !MarkCondition(*slot, kOpLe, field, *high, 0, upper, below))
          return false;
        above.And(below);
        if (node.Operator == kOpNotBetween) above.Not();
        bitmap = std::move(above);
        return true;
      }
    }
    return false;
  }

  // A key begins with the marker of its leading field, 0 for null and 1 for a value. Fixing that
  // one byte and leaving the rest to be filled by FillAndMark covers every key with that marker.
  bool MarkNullTest(std::uint8_t slot, bool null, TRecordBitmap& bitmap) {
    const std::size_t k = f_.ShapeOf(slot).KeySize;
    std::vector<std::uint8_t> start(k, 0), end(k, 0);
    start[0] = end[0] = null ? 0 : 1;
    FillAndMark(slot, start, end, 1, bitmap);
    return true;
  }

  // The constant as the field's bytes in the index's key form. False when
  // the index cannot answer the comparison exactly.
  bool ConstKeyBytes(const TIndexFieldInfo& info, const TExprNode& field, const TExprNode& value,
                     std::uint32_t op, std::uint8_t partial, bool upper, bool index_ci,
                     std::span<std::uint8_t> out) const {
    const std::size_t size = info.PhysicalSize;
    // Constants are not converted: an integer compared with a float field, for example, goes to
    // record evaluation, which has its own rules for mixed types.
    if (value.DataType != info.Type) return false;
    // The size check keeps a key form from being cut or written past the field's bytes if the
    // field's size does not match its type.
    auto put = [&](const auto& form) {
      if (form.size() != size) return false;
      std::copy(form.begin(), form.end(), out.begin());
      return true;
    };
    switch (info.Type) {
      case kFldString: {
        if (size == 0) return false;
        const std::string_view text = value.Text();
        // The last byte of a text field is its terminating zero, so a field of 11 bytes holds at
        // most 10 characters. A longer constant can't be expressed as a key, and a partial length
        // makes sense only with equality.
        if (partial > 0 ? (op != kOpEq || partial > size - 1) : text.size() > size - 1)
          return false;
        if (partial > 0 && text.size() > partial) return false;
        // upper(field) compares against the constant as written, so a
        // small letter in it can never match an upper-cased value.
        if (upper &&
            std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
          return false;
        // The bytes after the text stay zero as the caller set them, which is how the shorter text
        // is padded in the key.
        std::copy(text.begin(), text.end(), out.begin());
        // An index that ignores case stores upper-cased text, so the constant has to be folded the
        // same way. Only a to z change, for example 97 to 65; other bytes are kept as they are.
        if (index_ci)
          for (std::size_t i = 0; i < text.size(); ++i)
            if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<std::uint8_t>(out[i] - 32);
        return true;
      }
      case kFldDate:
      case kFldInteger:
      case kFldTime:
        return put(IntegerToKey(value.I32()));
      case kFldSmallInt:
        return put(SmallIntToKey(value.I16()));
      case kFldWord:
        return put(WordToKey(value.U16()));
      case kFldBoolean:
        // Booleans are equal or not; they have no order.
        if (op != kOpEq) return false;
        // Any non-zero value means true and is looked up as 1.
        return put(WordToKey(value.U16() != 0 ? 1 : 0));
      case kFldFloat:
      case kFldDateTime: {
        const double d = value.F64();
        // NaN has no place in the order of keys, so no range could stand for it.
        if (d != d) return false;  // NaN
        return put(FloatToKey(d));
      }
      case kFldBcd: {
        // The stored form orders by value only among equal scales.
        const std::int64_t stored = value.I64();
        // The last decimal digit of the stored number is its scale: 12342 has scale 2. For -12342
        // the remainder is -2, hence the negation.
        const std::int64_t scale = stored < 0 ? -(stored % 10) : stored % 10;
        if (scale != field.Scale) return false;
        return put(Int64ToKey(stored));
      }
      default:
        return false;
    }
  }

  // Marks the records whose field compares to the constant by op (=, >,
  // <, >=, <=) through the index in slot, the field leading it.
  bool MarkCondition(std::uint8_t slot, std::uint32_t op, const TExprNode& field,
                     const TExprNode& value, std::uint8_t partial, bool upper,
                     TRecordBitmap& bitmap) {
    if (value.Null != 0) {
      // Equality with a null constant is treated as the null test, not as unknown.
      if (op == kOpEq) return MarkNullTest(slot, true, bitmap);
      // An order test with a null is false for every record.
      bitmap.ClearAll();
      return true;
    }
    const auto info = f_.table_.Field(field.FieldNumber);
    if (!info) return false;
    const TIndexDescriptor& d = f_.Descriptor(slot);
    const std::size_t k = f_.ShapeOf(slot).KeySize;
    const std::size_t size = info->PhysicalSize;
    // The key must hold the marker and the whole value. If it were cut short, different values
    // would share a key and the answer would not be exact.
    if (size + 1 > k) return false;
    std::vector<std::uint8_t> bytes(size, 0);
    if (!ConstKeyBytes(*info, field, value, op, partial, upper, d.CaseInsensitive != 0, bytes))
      return false;
    std::vector<std::uint8_t> c(k, 0);
    c[0] = 1;
    std::copy(bytes.begin(), bytes.end(), c.begin() + 1);
    // Both limits carry marker 1, so an open-ended range such as "< 5" stops before the null
    // records, whose marker is 0.
    std::vector<std::uint8_t> lowest(k, 0), highest(k, 0);
    lowest[0] = highest[0] = 1;
    std::fill(highest.begin() + 1, highest.begin() + 1 + static_cast<std::ptrdiff_t>(size), 0xFF);
    // c + 1 and c - 1 step the marker and the value as one number; a text
    // leaves its terminating byte out.
    const std::size_t step = 1 + (info->Type == kFldString ? size - 1 : size);
    std::vector<std::uint8_t> start, end;
    switch (op) {
      case kOpEq:
        start = end = c;
        break;
      case kOpGt:
        start = c;
        // Past the largest value the carry runs into the marker: 01 FF FF FF FF becomes 02 00 00
        // 00 00. That lies beyond highest, so the range is empty, as "greater than the maximum"
        // should be.
        IncrementKey(std::span(start).first(step));
        end = highest;
        break;
      case kOpGe:
        start = c;
        end = highest;
        break;
      case kOpLt:
        start = lowest;
        end = c;
        // Below the smallest value the borrow takes the marker to 0, which puts end before lowest
        // and leaves the range empty.
        DecrementKey(std::span(end).first(step));
        break;
      case kOpLe:
        start = lowest;
        end = c;
        break;
      default:
        return false;
    }
    // The length counts the marker. With a partial length of 2 only three bytes are fixed and the
    // rest is filled, so "AB" finds every text that starts with AB.
    const std::size_t len = partial > 0 ? std::size_t{partial} + 1 : size + 1;
    FillAndMark(slot, start, end, len, bitmap);
    return true;
  }

  // Completes both bounds past len, so that later key fields may hold anything. Start and end are
  // changed in place and have to be given in ascending order of value.
  void FillAndMark(std::uint8_t slot, std::vector<std::uint8_t>& start,
                   std::vector<std::uint8_t>& end, std::size_t len, TRecordBitmap& bitmap) {
    // A descending index meets the high values first, so the bounds trade places and the fills are
    // reversed to keep start ahead of end in index order.
    if (f_.Descriptor(slot).Descending != 0) {
      std::swap(start, end);
      TIndexFile::FillKeyHigh(start, len);
      TIndexFile::FillKeyLow(end, len);
    } else {
      TIndexFile::FillKeyLow(start, len);
      TIndexFile::FillKeyHigh(end, len);
    }
    f_.MarkRangeOrComplement(slot, start, end, bitmap);
  }

  TIndexFile& f_;
  // The record count at construction, which is also the size of the bitmaps made here.
  std::uint32_t physical_;
  // One buffer reused by each Fetch, which saves an allocation per record.
  std::vector<std::uint8_t> record_;
};

// ---------------------------------------------------------------- key ranges

template <class F>
void TIndexFile::WalkEntries(std::uint8_t slot, std::uint32_t from, std::uint32_t count, int dir,
                             F&& visit) {
  // Finds the entry at position from once, then follows the links between leaf pages instead of
  // descending the tree for each entry. The visitor gets the position and the physical record
  // number, and returning false ends the walk. The caller must keep from and count within the
  // index, as the walk looks for no end of its own.
  if (count == 0) return;
  auto [ref, i] = LocateNear(slot, from);
  std::uint32_t pos = from;
  // The next step starts where this walk stopped.
  struct KeepAtEnd {
    TIndexFile& file;
    std::uint8_t slot;
    TPageRef& ref;
    std::size_t& i;
    std::uint32_t& pos;
    ~KeepAtEnd() {
      // The place is kept only for the current index and only if the generation is the one the
      // walk began with. Otherwise the page and position might describe an earlier state of the
      // tree.
      if (slot == file.current_ && ref && file.generation_ == ref_generation) {
        file.KeepPlace(*ref, i, pos);
      }
    }
    std::uint64_t ref_generation;
  } keep{*this, slot, ref, i, pos, generation_};
  for (std::uint32_t k = 0;; ++k) {
    if (!visit(pos, ref->Entries.Value(i))) return;
    // Tested before stepping, so a walk that ends on the last entry of a leaf does not load a
    // neighbour, which may not exist.
    if (k + 1 == count) return;
    if (dir > 0) {
      if (i + 1 < ref->Count()) {
        ++i;
      } else {
        const std::uint32_t next = ref->Next;
        ref = MustGetPage(slot, next);
        // A linked page has to be a leaf with entries. Reading an entry of an empty or inner page
        // would yield a number that is no record.
        if (!ref->IsLeaf() || ref->Count() == 0)
          RaiseEngineError(kErrIndexPagesCorrupt, FileName());
        i = 0;
      }
      ++pos;
    } else {
      if (i > 0) {
        --i;
      } else {
        const std::uint32_t prev = ref->Prev;
        ref = MustGetPage(slot, prev);
        if (!ref->IsLeaf() || ref->Count() == 0)
          RaiseEngineError(kErrIndexPagesCorrupt, FileName());
        i = ref->Count() - 1;
      }
      --pos;
    }
  }
}

std::uint32_t TIndexFile::KeyTotalOnce(std::uint8_t slot) {
  // A root of 0 is an index without pages. Otherwise the root page's own total answers without
  // visiting the leaves.
  if (Root(slot) == 0) return 0;
  return MustGetPage(slot, Root(slot))->SubtreeCount();
}

// Counts by the positions of the two bounds, without walking between them. If the first key in
// range is at 11 and the last at 30, the count is 20; if no key lies between, hi ends up below lo
// and the count is 0.
std::uint32_t TIndexFile::CountKeysOnce(std::uint8_t slot, std::span<const std::uint8_t> start,
                                        std::span<const std::uint8_t> end) {
  const std::size_t k = ShapeOf(slot).KeySize;
  if (CompareKeys(slot, start, end, k) > 0) return 0;
  const std::uint32_t lo = BoundOnce(slot, start, k, true);
  const std::uint32_t hi = BoundOnce(slot, end, k, false);
  return hi >= lo ? hi - lo + 1 : 0;
}

void TIndexFile::MarkKeyRangeOnce(std::uint8_t slot, std::span<const std::uint8_t> start,
                                  std::span<const std::uint8_t> end, TRecordBitmap& bitmap) {
  // Cleared first, so an empty or reversed range leaves an empty bitmap and not the caller's old
  // bits.
  bitmap.ClearAll();
  const std::size_t k = ShapeOf(slot).KeySize;
  if (CompareKeys(slot, start, end, k) > 0) return;
  const std::uint32_t lo = BoundOnce(slot, start, k, true);
  const std::uint32_t hi = BoundOnce(slot, end, k, false);
  if (hi < lo) return;
  WalkEntries(slot, lo, hi - lo + 1, +1, [&](std::uint32_t, std::uint32_t record) {
    bitmap.Set(record);
    return true;
  });
}

void TIndexFile::MarkRangeOrComplement(std::uint8_t slot, std::span<const std::uint8_t> start,
                                       std::span<const std::uint8_t> end, TRecordBitmap& bitmap) {
  const std::size_t k = ShapeOf(slot).KeySize;
  // Stepping a bound by one reaches its neighbour only where keys order by their plain bytes, so a
  // table with a language id takes the direct walk below.
  if (table_.LanguageId() == 0) {
    const std::uint32_t total = KeyTotalOnce(slot);
    const std::uint32_t in_range = CountKeysOnce(slot, start, end);
    // With 900 of 1000 keys in range, the 100 outside are walked and the result inverted. On a tie
    // the range itself is walked.
    if (in_range > total - in_range) {
      // Walk the two outer parts instead. A step that saturates means the
      // range already reaches that end of the key space: no outer part
      // there (the saturated key would fall inside the range).
      const bool descending = slot != kSystemSlot && Descriptor(slot).Descending != 0;
      const std::vector<std::uint8_t> zeros(k, 0x00), ones(k, 0xFF);
      bitmap.ClearAll();
      TRecordBitmap part(bitmap.RecordCount());
      std::vector<std::uint8_t> before(start.begin(),
                                       start.begin() + static_cast<std::ptrdiff_t>(k));
      // In a descending index the key just ahead of start is the higher one, so the step goes up
      // there and down otherwise.
      if (descending ? IncrementKey(before) : DecrementKey(before)) {
        MarkKeyRangeOnce(slot, descending ? ones : zeros, before, part);
        bitmap.Or(part);
      }
      std::vector<std::uint8_t> after(end.begin(), end.begin() + static_cast<std::ptrdiff_t>(k));
      if (descending ? DecrementKey(after) : IncrementKey(after)) {
        MarkKeyRangeOnce(slot, after, descending ? zeros : ones, part);
        bitmap.Or(part);
      }
      // Inverting also sets the bits of records that have no key here, which the direct walk would
      // leave clear. Both forms give the same result once the bitmap meets base_, so don't use it
      // without that AND.
      bitmap.Not();
      return;
    }
  }
  MarkKeyRangeOnce(slot, start, end, bitmap);
}

std::optional<std::uint8_t> TIndexFile::FindIndexForField(std::uint16_t field,
                                                          bool case_insensitive,
                                                          bool any_case) const {
  if (NoPrimaryKey()) return std::nullopt;
  const auto info = table_.Field(field);
  if (!info) return std::nullopt;
  // Slots are tried in ascending order and the first that fits is taken.
  for (int s = 0; s <= header_.SecondaryCount; ++s) {
    const auto slot = static_cast<std::uint8_t>(s);
    if (!SlotUsable(slot)) continue;
    const TIndexDescriptor& d = header_.Slots[slot];
    // The field must lead the index. Further back in the key, its equal values are scattered and
    // form no single range.
    if (d.FieldCount == 0 || d.FieldNumbers[0] != field) continue;
    // A field stored complemented inside an ascending index does not sort
    // as the conditions are marked.
    if (d.Descending == 0 && d.FieldDescending[0] != 0) continue;
    // For a text the index's case rule must match the condition's, unless the caller asks only
    // about the null marker and passes any_case.
    if (info->Type == kFldString && !any_case && (d.CaseInsensitive != 0) != case_insensitive)
      continue;
    return slot;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- the filter list

TFilter* TIndexFile::AddFilter(std::unique_ptr<TFilter> filter) {
  // The list owns the filter and the raw pointer is the caller's handle. It stays valid as the
  // list grows, because only the unique_ptr moves, and ends when RemoveFilter or ResetFilterState
  // drops the filter.
  filters_.push_back(std::move(filter));
  return filters_.back().get();
}

// Compares addresses only, so a handle that is no longer in the list is reported as not found
// without being dereferenced.
std::vector<std::unique_ptr<TFilter>>::iterator TIndexFile::FindFilter(const TFilter* filter) {
  return std::find_if(filters_.begin(), filters_.end(),
                      [&](const auto& f) { return f.get() == filter; });
}

TFilter* TIndexFile::CreateFilter(std::span<const std::uint8_t> image) {
  if (image.empty()) RaiseEngineError(kErrInvalidFilterExpression, FileName());
  return CreateFilter(ReadExprImage(image, TTableFieldLookup(table_)));
}

TFilter* TIndexFile::CreateFilter(TExprTree tree) {
  if (!tree) RaiseEngineError(kErrInvalidFilterExpression, FileName());
  TIndexFinder finder(*this);
  const std::uint8_t level = ExprIndexLevel(finder, *tree);
  std::unique_ptr<TFilter> f(new TFilter(*this));
  // Taken before the move below, after which tree is empty.
  f->tree_ = tree.get();
  f->owned_tree_ = std::move(tree);
  f->level_ = level;
  return AddFilter(std::move(f));
}

// The filter keeps only a pointer, so the caller must keep the tree alive and in place for as long
// as the filter exists.
TFilter* TIndexFile::CreateFilter(TExprNode& borrowed_tree) {
  TIndexFinder finder(*this);
  const std::uint8_t level = ExprIndexLevel(finder, borrowed_tree);
  std::unique_ptr<TFilter> f(new TFilter(*this));
  f->tree_ = &borrowed_tree;
  f->level_ = level;
  return AddFilter(std::move(f));
}

// A callback can be asked only with the record in hand, hence the record level from the start. The
// callback data is passed back to it unchanged.
TFilter* TIndexFile::CreateFilter(TFilterCallback callback, std::uint32_t callback_data) {
  if (!callback) RaiseEngineError(kErrInvalidFilterExpression, FileName());
  std::unique_ptr<TFilter> f(new TFilter(*this));
  f->callback_ = std::move(callback);
  f->callback_data_ = callback_data;
  f->is_callback_ = true;
  f->level_ = kLevelRecords;
  return AddFilter(std::move(f));
}

// Null removes every filter, and an unknown handle changes nothing and returns an error. Handles
// of removed filters are dead afterwards.
TErrorCode TIndexFile::RemoveFilter(TFilter* filter) {
  if (filter == nullptr) {
    filters_.clear();
  } else {
    const auto it = FindFilter(filter);
    if (it == filters_.end()) return kErrInvalidFilterHandle;
    filters_.erase(it);
  }
  UpdateFilterOn();
  return 0;
}

// Null switches all filters at once. Only the flags change here; CombineFilters later builds what
// an active filter lacks and joins the bitmaps.
TErrorCode TIndexFile::SetFilterActive(TFilter* filter, bool active) {
  if (filter == nullptr) {
    for (auto& f : filters_) f->active_ = active;
  } else {
    const auto it = FindFilter(filter);
    if (it == filters_.end()) return kErrInvalidFilterHandle;
    (*it)->active_ = active;
  }
  UpdateFilterOn();
  return 0;
}

TErrorCode TIndexFile::ActivateFilter(TFilter* filter) {
  return SetFilterActive(filter, true);
}

TErrorCode TIndexFile::DeactivateFilter(TFilter* filter) {
  return SetFilterActive(filter, false);
}

TFilter* TIndexFile::FilterByIndex(std::size_t i) const {
  return i < filters_.size() ? filters_[i].get() : nullptr;
}

// ---------------------------------------------------------------- bitmap state

void TIndexFile::UpdateFilterOn() {
  // Physical order counts as filtering even without an active filter, because its moves run over
  // combined_.
  const bool on = PhysicalOrder() || std::any_of(filters_.begin(), filters_.end(),
                                                 [](const auto& f) { return f->active_; });
  filter_on_ = on;
  VisibilityChanged();
  if (!on) FreeFilterBitmaps();
}

void TIndexFile::FreeFilterBitmaps() {
  VisibilityChanged();
  base_.reset();
  range_bits_.reset();
  combined_.reset();
  visible_count_ = 0;
  // The filters keep their own bitmaps, so this flag is what stops BitmapsFit from accepting them
  // again.
  bitmaps_stale_ = true;
}

void TIndexFile::ResetFilterState() {
  filters_.clear();
  filter_on_ = false;
  physical_ = 0;
  FreeFilterBitmaps();
}

bool TIndexFile::IsVisible(std::uint32_t physical) const {
  // Without a combined bitmap no record counts as visible, so callers in index order need the
  // bitmaps brought up to date first.
  return combined_ && combined_->Test(physical);
}

// With "only" set, just that filter is built anew, along with base_ and the range; the other
// filters keep the bitmaps they have.
void TIndexFile::BuildFilterBitmaps(TFilter* only) {
  // The flag turns a nested call, such as one made while a callback runs, into no action instead
  // of a second build over the same bitmaps.
  if (rebuilding_filters_) return;
  VisibilityChanged();
  TBusy busy(rebuilding_filters_);
  // A change by another process found during the build starts it again
  // from the sizes on: every bitmap describes one state of the table.
  Restartable([&] {
    TFilterBuilder builder(*this);
    const std::uint32_t physical = table_.PhysicalRecordCount();
    // Dropped before anything is built, so a build that fails leaves no combined bitmap of an
    // older state behind.
    combined_.reset();
    visible_count_ = 0;
    base_.emplace(physical);
    if (RangeInEffect()) {
      range_bits_.emplace(physical);
      const std::size_t k = ShapeOf(current_).KeySize;
      MarkRangeOrComplement(current_, std::span(range_start_).first(k),
                            std::span(range_end_).first(k), *range_bits_);
    } else {
      range_bits_.reset();
    }
    builder.BuildBase(*base_);
    for (auto& f : filters_) {
      if (!f->active_ || (only != nullptr && f.get() != only)) continue;
      // Each filter starts from the live records in range, so a callback or a record evaluation
      // does not read the ones that are out anyway.
      TRecordBitmap work = *base_;
      if (range_bits_) work.And(*range_bits_);
      if (f->is_callback_) {
        builder.NarrowByCallback(*f, work);
      } else if (f->tree_ != nullptr) {
        // The whole condition narrows what is live and in range, as the
        // right-hand side of an AND would.
        f->level_ = builder.Build(*f->tree_, work, kOpAnd, 0);
      }
      f->bitmap_ = std::move(work);
    }
  });
  // Reached only if the build succeeded. An exception leaves the flag as it was.
  bitmaps_stale_ = false;
}

void TIndexFile::RebuildFilters() {
  if (!filter_on_) return;
  BuildFilterBitmaps(nullptr);
}

void TIndexFile::RefreshFilter(TFilter* filter) {
  // The list is searched before active_ is read, so a handle that is no longer known is not
  // dereferenced.
  if (filter == nullptr || FindFilter(filter) == filters_.end() || !filter->active_) return;
  // The others must still fit the table; if not, everything is rebuilt.
  const std::uint32_t physical = table_.PhysicalRecordCount();
  const bool others_fit = std::all_of(filters_.begin(), filters_.end(), [&](const auto& f) {
    return f.get() == filter || !f->active_ ||
           (f->bitmap_ && f->bitmap_->RecordCount() == physical);
  });
  BuildFilterBitmaps(others_fit ? filter : nullptr);
}

// Compares record counts, not contents. A change that keeps the count has to come through
// FilterRecordChanged, FilterRecordDeleted or bitmaps_stale_ to be noticed.
bool TIndexFile::BitmapsFit() const {
  const std::uint32_t physical = table_.PhysicalRecordCount();
  return !bitmaps_stale_ && base_ && base_->RecordCount() == physical &&
         (!RangeInEffect() || range_bits_) &&
         std::all_of(filters_.begin(), filters_.end(), [&](const auto& f) {
           return !f->active_ || (f->bitmap_ && f->bitmap_->RecordCount() == physical);
         });
}

// A callback's answer may depend on things outside the table, so its bitmap can age while the
// records stay the same. Only callback filters are asked again; conditions keep their bitmaps as
// long as these fit.
void TIndexFile::RefreshCallbackFilters() {
  if (!filter_on_ || rebuilding_filters_ || computing_range_) return;
  if (!BitmapsFit()) return BuildFilterBitmaps(nullptr);
  const std::uint64_t generation = generation_;
  {
    TBusy busy(rebuilding_filters_);
    VisibilityChanged();
    try {
      TFilterBuilder builder(*this);
      for (auto& f : filters_) {
        if (!f->active_ || !f->is_callback_) continue;
        TRecordBitmap work = *base_;
        if (range_bits_) work.And(*range_bits_);
        builder.NarrowByCallback(*f, work);
        f->bitmap_ = std::move(work);
      }
    } catch (const detail::ERestartOperation&) {
      // Another process's change met on the way: everything is built again.
    }
  }
  // Stands after the block on purpose: while the guard holds rebuilding_filters_,
  // BuildFilterBitmaps would return at once. A changed generation means that the bitmaps made
  // above may mix two states.
  if (generation != generation_) BuildFilterBitmaps(nullptr);
}

void TIndexFile::CombineFilters() {
  if (rebuilding_filters_ || computing_range_ || !filter_on_) return;
  if (!BitmapsFit()) BuildFilterBitmaps(nullptr);
  if (!base_) {
    visible_count_ = 0;
    return;
  }
  // Starting from base_ is what removes the dead records that an inverted or partly evaluated
  // condition may have left set.
  TRecordBitmap combined = *base_;
  if (RangeInEffect() && range_bits_) combined.And(*range_bits_);
  for (const auto& f : filters_)
    if (f->active_ && f->bitmap_) combined.And(*f->bitmap_);
  // Kept with the bitmap, as PhysicalLast and PhysicalGotoPosition use it as the position of the
  // last visible record.
  visible_count_ = static_cast<std::uint32_t>(combined.Count());
  combined_ = std::move(combined);
  VisibilityChanged();
}

// Does the work only when there is no combined bitmap or it is marked stale, so the moves can call
// it each time at little cost.
void TIndexFile::EnsureFilterBitmaps() {
  if (!filter_on_ || rebuilding_filters_ || computing_range_) return;
  if (!combined_ || bitmaps_stale_) CombineFilters();
}

// Updates the bits of one record instead of rebuilding. It does nothing when the bitmaps are
// stale, since the coming rebuild covers this record too. The combined bitmap is only resized
// here; CombineFilters carries the new answer into it and into the visible count.
void TIndexFile::FilterRecordChanged(std::uint32_t n, std::span<const std::uint8_t> record) {
  if (!filter_on_ || !base_ || bitmaps_stale_ || n == 0) return;
  VisibilityChanged();
  // A record just being appended may lie past the count the table reports, so n itself sets the
  // least size. The resizing has to come before any bit n is set.
  const std::int64_t physical = std::max<std::int64_t>(table_.PhysicalRecordCount(), n);
  base_->Resize(physical);
  if (range_bits_) range_bits_->Resize(physical);
  if (combined_) combined_->Resize(physical);
  for (auto& f : filters_)
    if (f->bitmap_) f->bitmap_->Resize(physical);
  if (RangeInEffect() && range_bits_) {
    // The changed record may have moved into or out of the range, so its new key is built and
    // compared with both bounds, which are inclusive.
    const std::vector<std::uint8_t> key = BuildKey(current_, record);
    const std::size_t k = key.size();
    const bool in_range = CompareKeys(current_, key, range_start_, k) >= 0 &&
                          CompareKeys(current_, key, range_end_, k) <= 0;
    if (in_range)
      range_bits_->Set(n);
    else
      range_bits_->Clear(n);
  }
  base_->Set(n);
  TFilterBuilder builder(*this);
  for (auto& f : filters_) {
    if (!f->active_ || !f->bitmap_) continue;
    // A filter without a tree passes every record, as it does in a full build.
    const bool pass = f->is_callback_
                          ? f->callback_(f->callback_data_, record, n)
                          : (f->tree_ == nullptr || builder.Evaluate(*f->tree_, record));
    if (pass)
      f->bitmap_->Set(n);
    else
      f->bitmap_->Clear(n);
  }
}

// Unlike a change, a deletion can only take a record away, so the combined bitmap and the count
// are corrected at once and no recombining is needed.
void TIndexFile::FilterRecordDeleted(std::uint32_t n) {
  if (!filter_on_ || !base_) return;
  VisibilityChanged();
  if (range_bits_) range_bits_->Clear(n);
  base_->Clear(n);
  for (auto& f : filters_)
    if (f->active_ && f->bitmap_) f->bitmap_->Clear(n);
  // Only a record that was visible leaves the visible count.
  if (combined_ && combined_->Test(n)) {
    combined_->Clear(n);
    if (visible_count_ > 0) --visible_count_;
  }
}

// ---------------------------------------------------------------- index order through a filter

std::uint32_t TIndexFile::SeekVisible(std::uint32_t pos, int dir, std::uint32_t lo,
                                      std::uint32_t hi) {
  // Finds the first visible entry from pos on, pos included, in direction dir and within lo to hi.
  // Positions start at 1, so 0 can stand for none.
  if (lo > hi || pos < lo || pos > hi) return 0;
  // Both ends count. With lo 3, hi 10 and pos 7 there are 4 entries ahead (7 to 10) and 5 going
  // back (7 to 3).
  const std::uint32_t count = dir > 0 ? hi - pos + 1 : pos - lo + 1;
  return Restartable([&] {
    // Set inside the restarted block, so a second attempt does not inherit the result of the
    // first.
    std::uint32_t found = 0;
    WalkEntries(current_, pos, count, dir, [&](std::uint32_t p, std::uint32_t record) {
      if (!IsVisible(record)) return true;
      found = p;
      return false;
    });
    return found;
  });
}

std::uint32_t TIndexFile::VisibleUpTo(std::uint32_t position) {
  // Gives the ordinal of a position among the visible entries by counting from the lower bound, so
  // the cost grows with the distance walked.
  std::uint32_t lo, hi;
  CursorBounds(lo, hi);
  if (lo > hi || position < lo) return 0;
  const std::uint32_t last = std::min(position, hi);
  return Restartable([&] {
    std::uint32_t seen = 0;
    WalkEntries(current_, lo, last - lo + 1, +1, [&](std::uint32_t, std::uint32_t record) {
      if (IsVisible(record)) ++seen;
      return true;
    });
    return seen;
  });
}

// The kept ordinal holds for one position, one index stamp and one state of the bitmaps.
// VisibilityChanged outdates it without touching ordinal_ itself.
bool TIndexFile::OrdinalValid() const {
  const TOrdinal& o = ordinal_;
  return o.Valid && o.Position == position_ && o.Stamp == Stamp() &&
         o.Visibility == visibility_version_;
}

void TIndexFile::KeepOrdinal(std::uint32_t visible) {
  ordinal_ = {true, position_, visible, Stamp(), visibility_version_};
}

std::uint32_t TIndexFile::NthVisible(std::uint32_t n, std::uint32_t lo, std::uint32_t hi) {
  // Ordinals start at 1, so 0 names no entry.
  if (lo > hi || n == 0) return 0;
  return Restartable([&] {
    std::uint32_t seen = 0, found = 0;
    WalkEntries(current_, lo, hi - lo + 1, +1, [&](std::uint32_t pos, std::uint32_t record) {
      // Only visible records reach the increment. If positions 4, 6 and 9 are visible and n is 3,
      // the walk stops at 9.
      if (!IsVisible(record) || ++seen < n) return true;
      found = pos;
      return false;
    });
    return found;
  });
}

void TIndexFile::FilteredMoveBy(std::int32_t n) {
  std::uint32_t lo, hi;
  CursorBounds(lo, hi);
  if (lo > hi) return SetNoCurrent();
  // A move by 0 leaves a current entry alone. Without one it goes to the first visible entry and
  // reports the beginning of the file.
  if (n == 0) {
    if (!has_current_) {
      First();
      if (has_current_) bof_ = true;
    }
    return;
  }
  const int dir = n >= 0 ? +1 : -1;
  // From no entry, or from off an end, the first step lands on an entry.
  // The visible ordinal follows the steps when it was known at the start.
  std::int64_t pos = position_;
  bool known = false;
  std::int64_t ordinal = 0;
  if (!has_current_) {
    // Starts one place outside the bounds, so the first step lands on the end entry itself. Going
    // forward, the ordinal is known to be 0 here; going backward, it would take a count of all
    // visible entries.
    pos = dir > 0 ? std::int64_t{lo} - 1 : std::int64_t{hi} + 1;
    known = dir > 0;
  } else if (eof_) {
    // From off the end a forward move fails its first bounds check and comes back to the last
    // entry, while a backward move begins at hi.
    pos = std::int64_t{hi} + 1;
  } else if (bof_) {
    pos = std::int64_t{lo} - 1;
    known = true;
  } else if (OrdinalValid()) {
    known = true;
    ordinal = ordinal_.Visible;
  }
  const std::uint64_t generation = generation_;
  // Widened before negating, because the smallest 32-bit number has no positive counterpart in 32
  // bits.
  std::int64_t steps = n >= 0 ? std::int64_t{n} : -std::int64_t{n};
  while (steps > 0) {
    const std::int64_t from = pos + dir;
    if (from < lo || from > hi) break;
    const std::uint32_t next = SeekVisible(static_cast<std::uint32_t>(from), dir, lo, hi);
    if (next == 0) break;
    pos = next;
    ordinal += dir;
    --steps;
  }
  // A move that can't be completed does not stop part way. From the second of three visible
  // entries, +5 ends on the third with eof_ set.
  if (steps > 0) {
    // Ran off an end: back to the nearest visible entry, with that end's flag.
    if (dir > 0) {
      Last();
      if (has_current_) eof_ = true;
    } else {
      First();
      if (has_current_) bof_ = true;
    }
    return;
  }
  position_ = static_cast<std::uint32_t>(pos);
  has_current_ = true;
  bof_ = eof_ = false;
  // The ordinal was counted step by step, so it is kept only if the index did not change
  // generation during the steps. Otherwise it could mix two states.
  if (known && ordinal >= 1 && generation == generation_)
    KeepOrdinal(static_cast<std::uint32_t>(ordinal));
}

// ---------------------------------------------------------------- physical order

void TIndexFile::PhysicalFirst() {
  EnsureFilterBitmaps();
  std::int64_t n = 0;
  if (!combined_ || !combined_->Next(n)) return SetNoCurrent();
  // In physical order physical_ names the record, and position_ is its ordinal among the visible
  // ones, so the first is 1.
  physical_ = static_cast<std::uint32_t>(n);
  position_ = 1;
  has_current_ = true;
  bof_ = eof_ = false;
}

void TIndexFile::PhysicalLast() {
  EnsureFilterBitmaps();
  // The scan starts at the physical count: nothing past it is a record.
  std::int64_t n = combined_ ? combined_->RecordCount() + 1 : 0;
  if (!combined_ || !combined_->Prior(n)) return SetNoCurrent();
  physical_ = static_cast<std::uint32_t>(n);
  // The last visible record's ordinal equals the number of visible records.
  position_ = visible_count_;
  has_current_ = true;
  bof_ = eof_ = false;
}

void TIndexFile::PhysicalMoveBy(std::int32_t n) {
  EnsureFilterBitmaps();
  if (!combined_) return SetNoCurrent();
  if (n == 0) {
    if (!has_current_) {
      PhysicalFirst();
      if (has_current_) bof_ = true;
    }
    return;
  }
  const int dir = n >= 0 ? +1 : -1;
  std::int64_t cur = physical_;
  std::int64_t pos = position_;
  if (!has_current_ || (dir > 0 && bof_) || (dir < 0 && eof_)) {
    // Starts just outside the bitmap, with the ordinal to match, so the first step lands on the
    // first or last visible record.
    cur = dir > 0 ? 0 : combined_->RecordCount() + 1;
    pos = dir > 0 ? 0 : std::int64_t{visible_count_} + 1;
  } else if ((dir > 0 && eof_) || (dir < 0 && bof_)) {
    // A negative cur skips the loop with steps left over, which leads to the end handling below.
    cur = -1;  // already past that end
  }
  std::int64_t steps = n >= 0 ? std::int64_t{n} : -std::int64_t{n};
  while (steps > 0 && cur >= 0) {
    // The search runs on a copy, so cur still names the last visible record found when there is
    // none beyond.
    std::int64_t next = cur;
    if (!(dir > 0 ? combined_->Next(next) : combined_->Prior(next))) break;
    cur = next;
    pos += dir;
    --steps;
  }
  if (steps > 0) {
    if (dir > 0) {
      PhysicalLast();
      if (has_current_) eof_ = true;
    } else {
      PhysicalFirst();
      if (has_current_) bof_ = true;
    }
    return;
  }
  physical_ = static_cast<std::uint32_t>(cur);
  position_ = static_cast<std::uint32_t>(pos);
  has_current_ = true;
  bof_ = eof_ = false;
}

// Positions outside the visible records are clamped: below 1 to the first with bof_ set, above the
// count to the last with eof_ set.
void TIndexFile::PhysicalGotoPosition(std::uint32_t n) {
  EnsureFilterBitmaps();
  if (n < 1) {
    PhysicalFirst();
    if (has_current_) bof_ = true;
    return;
  }
  if (!combined_ || n > visible_count_) {
    PhysicalLast();
    if (has_current_) eof_ = true;
    return;
  }
  // The bitmap has no ordinal index, so the nth visible record is found by n steps from the start.
  std::int64_t cur = 0;
  for (std::uint32_t i = 0; i < n; ++i)
    if (!combined_->Next(cur)) return SetNoCurrent();
  physical_ = static_cast<std::uint32_t>(cur);
  position_ = n;
  has_current_ = true;
  bof_ = eof_ = false;
}

// Goes to record n if it is visible, else to the next visible one after it, else to the nearest
// before it. With 2, 5 and 9 visible, 5 gives 5, 6 gives 9 and 10 gives 9.
void TIndexFile::GotoPhysical(std::uint32_t n) {
  if (!PhysicalOrder()) return;
  EnsureFilterBitmaps();
  if (!combined_) return SetNoCurrent();
  // Next looks past its start, so starting at n - 1 lets n itself be found.
  std::int64_t p = n == 0 ? 0 : std::int64_t{n} - 1;
  if (!combined_->Next(p)) {
    p = n;
    if (!combined_->Prior(p)) return SetNoCurrent();
  }
  physical_ = static_cast<std::uint32_t>(p);
  // The ordinal is the number of visible records up to and including this one. With 2, 5 and 9
  // visible, record 5 has position 2.
  position_ =
      static_cast<std::uint32_t>(CountBitsUpTo(p, combined_->Bytes(), combined_->RecordCount()));
  has_current_ = true;
  bof_ = eof_ = false;
}

}  // namespace vellora::engine
