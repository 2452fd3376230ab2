// The filter expression parser: turns a dataset's Filter text into the
// packed expression image (engine/expr_image.h) that the filter code reads,
// and the builder with which Locate makes the same image without text.
//
// TExprParser reads the text into builder nodes; TFilterExpr checks them
// against the dataset's fields and writes the image, converting every
// constant to the stored form of the field it is compared with.
//
// Contract: every failure raises db::EDatabaseError with one of the fixed
// texts below (conversion errors of platform/rtl and the dataset's own
// field-lookup error pass through unchanged) and leaves no image behind.
// Nesting is capped at kMaxExprDepth levels and the image at 65,535 bytes.
//
// Who may call: the dataset layer (Filter, Locate), tests and fuzz targets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_types.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace vellora::engine {

// Messages of the parser.
inline constexpr std::string_view kMsgExprTermination = "Filter expression incorrectly terminated";
inline constexpr std::string_view kMsgExprStringTerm = "Unterminated string constant";
inline constexpr std::string_view kMsgExprNameTerm = "Unterminated field name";
inline constexpr std::string_view kMsgExprInvalidChar = "Invalid filter expression character: '%s'";
inline constexpr std::string_view kMsgExprNoRParen = "')' expected but %s found";
inline constexpr std::string_view kMsgExprExpected = "Expression expected but %s found";
inline constexpr std::string_view kMsgExprBadField =
    "Field '%s' cannot be used in a filter expression";
inline constexpr std::string_view kMsgExprBadNullTest = "NULL only allowed with '=' and '<>'";
inline constexpr std::string_view kMsgExprRangeError = "Constant out of range";
inline constexpr std::string_view kMsgExprNotBoolean = "Field '%s' is not of type Boolean";
inline constexpr std::string_view kMsgExprIncorrect = "Incorrectly formed filter expression";
inline constexpr std::string_view kMsgExprTooDeep = "Filter expression nested too deeply";
inline constexpr std::string_view kMsgExprTooLarge = "Filter expression too large";

// The framework's words for true, false and the end of the text.
inline constexpr std::string_view kTextTrue = "True";
inline constexpr std::string_view kTextFalse = "False";
inline constexpr std::string_view kTextNothing = "nothing";

// A field of the dataset as the parser needs it.
struct TFilterField {
  std::string Name;
  std::uint16_t FieldNo = 0;
  db::TFieldType DataType = db::TFieldType::ftUnknown;
  db::TFieldKind FieldKind = db::TFieldKind::fkData;
  int Size = 0;  // characters of a string, decimals of a BCD field
};

// The dataset the parser works for.
class TFilterDataSet {
 public:
  virtual ~TFilterDataSet() = default;
  // The framework's field lookup: raises its own error when no field has
  // the name.
  virtual TFilterField FieldByName(std::string_view name) const = 0;
  // The dataset's character translation of names and texts.
  virtual std::string Translate(std::string_view text) const { return std::string(text); }
  // The settings under which constant texts are turned into values.
  virtual const rtl::FormatSettings& FormatSettings() const = 0;
};

// The value of a builder constant (and of a Locate key).
struct TFilterValue {
  enum class TKind : std::uint8_t { Null, String, Integer, Float, Boolean, Currency, DateTime };
  TKind Kind = TKind::Null;
  std::string Str;
  std::int64_t Int = 0;  // Integer, Boolean (0/1), Currency (scaled)
  double Dbl = 0;        // Float, DateTime

  static TFilterValue Null() { return {}; }
  static TFilterValue String(std::string_view s) { return {TKind::String, std::string(s), 0, 0}; }
  static TFilterValue Integer(std::int64_t v) { return {TKind::Integer, {}, v, 0}; }
  static TFilterValue Float(double v) { return {TKind::Float, {}, 0, v}; }
  static TFilterValue Boolean(bool v) { return {TKind::Boolean, {}, v ? 1 : 0, 0}; }
  static TFilterValue Currency(rtl::Currency v) { return {TKind::Currency, {}, v.scaled, 0}; }
  static TFilterValue DateTime(rtl::TDateTime v) { return {TKind::DateTime, {}, 0, v}; }
};

enum class TExprNodeKind : std::uint8_t { enField = 0, enConst = 1, enOperator = 2 };

// A builder node; owned by its TFilterExpr, linked by plain pointers.
struct TBuilderNode {
  TExprNodeKind Kind = TExprNodeKind::enConst;
  bool Partial = false;
  std::uint32_t Operator = 0;
  TFilterValue Data;  // field name (String) for a field node
  TBuilderNode* Left = nullptr;
  TBuilderNode* Right = nullptr;
  int Depth = 0;  // operator levels from here down
};

class TFilterExpr {
 public:
  TFilterExpr(const TFilterDataSet& dataset, db::TFilterOptions options);
  TFilterExpr(const TFilterExpr&) = delete;
  TFilterExpr& operator=(const TFilterExpr&) = delete;
  ~TFilterExpr();

  // A new node; raises kMsgExprTooDeep when it would nest too deeply.
  TBuilderNode* NewNode(TExprNodeKind kind, std::uint32_t op, TFilterValue data, TBuilderNode* left,
                        TBuilderNode* right);
  // An operator node comparing the named field with a constant value.
  TBuilderNode* NewCompareNode(std::string_view field_name, std::uint32_t op, TFilterValue value);
  // Writes the tree under root as an image and returns it (owned here).
  const std::vector<std::uint8_t>& GetFilterData(TBuilderNode* root);

 private:
  struct Writer;
  const TFilterDataSet& dataset_;
  db::TFilterOptions options_;
  std::vector<std::unique_ptr<TBuilderNode>> nodes_;
  std::vector<std::uint8_t> image_;
};

class TExprParser {
 public:
  // Parses the whole text; afterwards FilterData holds the image.
  TExprParser(const TFilterDataSet& dataset, std::string_view text, db::TFilterOptions options);
  TExprParser(const TExprParser&) = delete;
  TExprParser& operator=(const TExprParser&) = delete;
  ~TExprParser();

  const std::vector<std::uint8_t>& FilterData() const { return *data_; }
  std::size_t DataSize() const { return data_->size(); }

 private:
  enum class TToken : std::uint8_t {
    etEnd,
    etSymbol,
    etName,
    etLiteral,
    etLParen,
    etRParen,
    etEQ,
    etNE,
    etGE,
    etLE,
    etGT,
    etLT
  };
  void NextToken();
  bool TokenSymbolIs(std::string_view word) const;
  TBuilderNode* ParseExpr();
  TBuilderNode* ParseExpr2();
  TBuilderNode* ParseExpr3();
  TBuilderNode* ParseExpr4();
  TBuilderNode* ParseExpr5();
  [[noreturn]] void Expected(std::string_view message) const;

  std::unique_ptr<TFilterExpr> filter_;
  std::string text_;
  std::size_t pos_ = 0;
  std::size_t token_start_ = 0;
  std::string token_string_;
  TToken token_ = TToken::etEnd;
  int nesting_ = 0;
  const std::vector<std::uint8_t>* data_ = nullptr;
};

// The expression Locate uses when no index serves it: each field compared
// with its value ("="), joined by AND from left to right; with partial_key
// the last comparison compares a string prefix. Returns the image.
std::vector<std::uint8_t> BuildLocateFilter(const TFilterDataSet& dataset,
                                            const std::vector<std::string>& field_names,
                                            const std::vector<TFilterValue>& values,
                                            bool case_insensitive, bool partial_key);

}  // namespace vellora::engine
