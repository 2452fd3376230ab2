// Test support for expressions: a dataset with a field of every type, and
// a decoder that prints an expression image as text without using the
// engine's reader, so tests check the layout independently.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/expr_image.h"
#include "engine/filter_parser.h"
#include "platform/db/database_error.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::engine::testing {

using db::TFieldKind;
using db::TFieldType;

// Engine type and physical size of a dataset field type.
inline void EngineTypeOf(const TFilterField& f, std::uint8_t& type, std::uint8_t& size) {
  // The type numbers must match the cases in ImageDumper::Const, which decodes constants by the
  // same numbers. The size is that of the field in the record, not of a constant: a BCD field
  // takes 8 bytes here, while its constant in an image takes 18.
  switch (f.DataType) {
    case TFieldType::ftString:
      type = 1;
      // One byte is added for the terminating zero, so Name with size 20 gives 21 and Code with
      // size 250 gives 251. The result must fit in eight bits, which limits string fields to 254.
      size = static_cast<std::uint8_t>(f.Size + 1);
      break;
    case TFieldType::ftDate:
      type = 2;
      size = 4;
      break;
    case TFieldType::ftBoolean:
      type = 4;
      size = 2;
      break;
    case TFieldType::ftSmallint:
      type = 5;
      size = 2;
      break;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
      type = 6;
      size = 4;
      break;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
      type = 7;
      size = 8;
      break;
    case TFieldType::ftBCD:
      type = 8;
      size = 8;
      break;
    case TFieldType::ftTime:
      type = 10;
      size = 4;
      break;
    case TFieldType::ftDateTime:
      type = 11;
      size = 8;
      break;
    case TFieldType::ftWord:
      type = 12;
      size = 2;
      break;
    default:
      // Memo and bytes fields end up here. Const has no case for type 3, so a constant of this
      // type would be dumped as a bad type.
      type = 3;
      size = 4;
      break;
  }
}

// Serves as both the data set the parser reads field definitions from and the lookup for engine
// field numbers and types. Both views search the same vector, so a name resolves to the same field
// in either.
class FakeDataSet : public TFilterDataSet, public TExprFieldLookup {
 public:
  FakeDataSet() {
    // The order of these calls fixes the field numbers, which the tests spell out as in Name#1 or
    // Rate#23. Append new fields at the end, or the later numbers shift and the expected dumps no
    // longer match.
    Add("Name", TFieldType::ftString, 20);
    Add("Small", TFieldType::ftSmallint);
    Add("Int", TFieldType::ftInteger);
    Add("Word", TFieldType::ftWord);
    Add("Active", TFieldType::ftBoolean);
    Add("Amount", TFieldType::ftFloat);
    Add("Money", TFieldType::ftCurrency);
    Add("Price", TFieldType::ftBCD, 2);
    Add("Day", TFieldType::ftDate);
    Add("At", TFieldType::ftTime);
    Add("Stamp", TFieldType::ftDateTime);
    Add("Auto", TFieldType::ftAutoInc);
    Add("Memo", TFieldType::ftMemo);
    Add("Calc", TFieldType::ftInteger, 0, TFieldKind::fkCalculated);
    Add("Inner", TFieldType::ftInteger, 0, TFieldKind::fkInternalCalc);
    Add("Raw", TFieldType::ftBytes, 8);
    Add("Order Date", TFieldType::ftDate);
    // These three names equal keywords of the filter language, so a filter can reach them only in
    // brackets, as in [And].
    Add("And", TFieldType::ftBoolean);
    Add("Null", TFieldType::ftBoolean);
    Add("True", TFieldType::ftBoolean);
    Add("Größe", TFieldType::ftInteger);
    Add("Code", TFieldType::ftString, 250);
    Add("Rate", TFieldType::ftBCD, 4);
  }

  void Add(std::string name, TFieldType type, int size = 0, TFieldKind kind = TFieldKind::fkData) {
    TFilterField f;
    f.Name = std::move(name);
    // Numbers start at 1 because the size is taken before the field is appended: the first field
    // gets 1, the third gets 3.
    f.FieldNo = static_cast<std::uint16_t>(fields_.size() + 1);
    f.DataType = type;
    f.FieldKind = kind;
    f.Size = size;
    fields_.push_back(f);
  }

  const std::vector<TFilterField>& Fields() const { return fields_; }

  // Matches without regard to ASCII case and returns the definition with its declared spelling,
  // which is why a filter on calc reports 'Calc'. An unknown name throws; FindField reports the
  // same situation by returning false.
  TFilterField FieldByName(std::string_view name) const override {
    for (const auto& f : fields_)
      if (rtl::AsciiCompareText(f.Name, name) == 0) return f;
    throw db::EDatabaseError("Field '" + std::string(name) + "' not found");
  }
  const rtl::FormatSettings& FormatSettings() const override { return rtl::UsFormatSettings(); }

  bool FindField(std::string_view name, TExprFieldInfo& info) const override {
    for (const auto& f : fields_) {
      if (rtl::AsciiCompareText(f.Name, name) != 0) continue;
      info.Number = f.FieldNo;
      EngineTypeOf(f, info.Type, info.Size);
      // Decimals matter only for BCD, where the field size holds the scale: 2 for Price and 4 for
      // Rate. Other types report 0.
      info.Decimals = f.DataType == TFieldType::ftBCD ? static_cast<std::uint8_t>(f.Size) : 0;
      return true;
    }
    return false;
  }

 private:
  std::vector<TFilterField> fields_;
};

// Prints an image as an S-expression; "<bad ...>" for anything unexpected.
class ImageDumper {
 public:
  // Keeps only a view of the bytes, so the image must stay alive until Dump returns.
  explicit ImageDumper(std::span<const std::uint8_t> image) : img_(image) {}

  std::string Dump() {
    if (img_.size() < 10) return "<bad short>";
    // The ten-byte header holds five 16-bit words: zero, the total size, 0xFFFF, the start of the
    // nodes, and the start of the literals. The nodes must start right behind the header, at 10.
    if (U16(0) != 0 || U16(2) != img_.size() || U16(4) != 0xFFFF || U16(6) != 10)
      return "<bad header>";
    nodes_ = U16(6);
    lits_ = U16(8);
    return Node(0);
  }

 private:
  std::uint16_t U16(std::size_t at) const {
    // Builds the value from single bytes, low byte first, so the result depends neither on the
    // host's byte order nor on alignment. Bytes 0A 00 give 10.
    return static_cast<std::uint16_t>(img_[at] | img_[at + 1] << 8);
  }
  std::uint32_t U32(std::size_t at) const { return U16(at) | (std::uint32_t{U16(at + 2)} << 16); }

  static std::string OpName(std::uint32_t op) {
    static const char* kNames[] = {"?", "isnull", "notnull", "=",   "<>",  ">",
                                   "<", ">=",     "<=",      "not", "and", "or"};
    return op < 12 ? kNames[op] : "op" + std::to_string(op);
  }

  std::string Node(std::size_t off) {
    // Node offsets count from the start of the node area, and the root sits at offset 0. The class
    // and operator take four bytes each; the operands behind them are 16-bit words whose meaning
    // depends on the class.
    const std::size_t at = nodes_ + off;
    if (at + 8 > lits_) return "<bad node>";
    const std::uint32_t cls = U32(at), op = U32(at + 4);
    switch (cls) {
      case 1:
        return "(" + OpName(op) + " " + Node(U16(at + 8)) + ")";
      case 2:
        return "(" + OpName(op) + " " + Node(U16(at + 8)) + " " + Node(U16(at + 10)) + ")";
      // A string comparison carries a case flag and a partial length before its two operands. Name
      // = 'Smith*' dumps as (str= ci0 p5 Name#1 s'Smith'), where p5 is the length without the
      // asterisk and p0 means the whole text is compared.
      case 3:
        return "(str" + OpName(op) + " ci" + std::to_string(U16(at + 8)) + " p" +
               std::to_string(U16(at + 10)) + " " + Node(U16(at + 12)) + " " + Node(U16(at + 14)) +
               ")";
      case 4: {
        if (op != 13) return "<bad field op>";
        const char* name = reinterpret_cast<const char*>(img_.data() + lits_ + U16(at + 10));
        return std::string(name) + "#" + std::to_string(U16(at + 8));
      }
      case 5:
        return Const(op, U16(at + 8), U16(at + 10), lits_ + U16(at + 12));
      default:
        return "<bad class>";
    }
  }

  std::string Const(std::uint32_t op, std::uint16_t type, std::uint16_t size, std::size_t at) {
    if (op != 14 || at + size > img_.size()) return "<bad const>";
    const std::uint8_t* p = img_.data() + at;
    auto le = [p](int n) {
      std::uint64_t v = 0;
      for (int i = 0; i < n; ++i) v |= std::uint64_t{p[i]} << (8 * i);
      return v;
    };
    // Returns a marker that is put before the value rather than replacing it, so a wrong size
    // makes the comparison fail while the decoded value still shows in the output.
    auto sz = [&](std::size_t want) { return size == want ? "" : "<bad size>"; };
    switch (type) {
      case 1:
        // A string constant of size 1 holds nothing but its terminator. It prints as null without
        // quotes, which is how an empty literal appears in the expected dumps.
        if (size == 1) return "null";
        if (p[size - 1] != 0 || std::strlen(reinterpret_cast<const char*>(p)) + 1 != size)
          return "<bad text>";
        return "s'" + std::string(reinterpret_cast<const char*>(p)) + "'";
      case 2:
        return sz(4) + std::string("d:") + std::to_string(static_cast<std::int32_t>(le(4)));
      case 4:
        return sz(2) + std::string("b:") + std::to_string(le(2));
      case 5:
        return sz(2) + std::string("i16:") + std::to_string(static_cast<std::int16_t>(le(2)));
      case 6:
        return sz(4) + std::string("i32:") + std::to_string(static_cast<std::int32_t>(le(4)));
      case 12:
        return sz(2) + std::string("u16:") + std::to_string(le(2));
      case 10:
        return sz(4) + std::string("t:") + std::to_string(static_cast<std::int32_t>(le(4)));
      case 8:
        // Only the first 8 of the 18 bytes carry the value; the remaining ten must be zero.
        for (int i = 8; i < 18 && size == 18; ++i)
          if (p[i] != 0) return "<bad bcd tail>";
        return sz(18) + std::string("bcd:") + std::to_string(static_cast<std::int64_t>(le(8)));
      case 7:
      case 11: {
        const std::uint64_t bits = le(8);
        double d;
        std::memcpy(&d, &bits, 8);
        char buf[64];
        // Seventeen significant digits are enough to tell any two different doubles apart, so
        // rounding in the print cannot hide a wrong value.
        std::snprintf(buf, sizeof buf, "%.17g", d);
        return sz(8) + std::string(type == 7 ? "f:" : "dt:") + buf;
      }
      default:
        return "<bad type " + std::to_string(type) + ">";
    }
  }

  std::span<const std::uint8_t> img_;
  std::size_t nodes_ = 0, lits_ = 0;
};

inline std::string DumpImage(std::span<const std::uint8_t> image) {
  return ImageDumper(image).Dump();
}

}  // namespace vellora::engine::testing
