// Shared vocabulary of the table export: the export types with their
// display names and extensions, the option sets, the option objects, the
// cell kinds and the item lists that carry captions and row values between
// a data source and a writer.
//
// Plain values only; any layer may include this header.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellora::exporter {

// A small set over an enumeration with at most 32 members, in the spirit
// of the option sets the component publishes.
template <typename E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> members) {
    for (E m : members) bits_ |= Bit(m);
  }
  constexpr bool Has(E m) const { return (bits_ & Bit(m)) != 0; }
  constexpr TSet& Include(E m) {
    bits_ |= Bit(m);
    return *this;
  }
  constexpr TSet& Exclude(E m) {
    bits_ &= ~Bit(m);
    return *this;
  }
  constexpr TSet Minus(TSet other) const {
    TSet r;
    r.bits_ = bits_ & ~other.bits_;
    return r;
  }
  constexpr bool operator==(const TSet&) const = default;

 private:
  static constexpr std::uint32_t Bit(E m) { return std::uint32_t{1} << static_cast<unsigned>(m); }
  std::uint32_t bits_ = 0;
};

enum class TExportType {
  xHTML,
  xMicrosoft_Word,
  xMicrosoft_Excel,
  xText,
  xRichText,
  xText_Comma_Delimited,
  xText_Tab_Delimited,
  xDIF,
  xSYLK,
  xClipboard,
};
inline constexpr int kExportTypeCount = 10;
using TExportTypeSet = TSet<TExportType>;

// Every type, in declaration order (the order of the choice list).
const std::vector<TExportType>& AllExportTypes();
const TExportTypeSet& AllExportTypeSet();

// Display name ("Microsoft Excel") and file extension ("xls"; empty for
// the clipboard).
const std::string& FormatName(TExportType t);
const std::string& FileExtension(TExportType t);
// The first type whose display name equals `name`; xText when none does.
TExportType ExportTypeFromName(const std::string& name);

enum class TExportOption {
  DetailedMode,
  ExportAllWhenNoneSelected,
  ExportInvisibleCols,
  NumberRows,
  SelectedRowsOnly,
  ShowColHeaders,
  ShowClipboardMsg,
  ShowProgress,
  TimeStamp,
  TimeDisplaySeconds,
  Time24HourFormat,
};
using TExportOptions = TSet<TExportOption>;

enum class THTML_Option {
  htShowGridLines,
  htColHeadersBold,
  htAutoLink,
  htOddRowColoring,
  htDisplayTitle,
  htHorzRules,
  htIgnoreLineBreaks,
};
using THTML_Options = TSet<THTML_Option>;

enum class THTML_Template {
  htClassic,
  htSimple,
  htPlain,
  htMurky,
  htMS_Money,
  htColorful,
  htGray,
  htOlive,
  htBW,
};

struct TXL_Options {
  bool PrintGridlines = false;
  bool PrintHeadings = false;
  std::string PageHeader;
  std::string PageFooter = "Page &P of &N";
};

struct TRTF_Options {
  std::uint16_t LeftMargin = 1250;
  std::uint16_t RightMargin = 1250;
  std::uint16_t TopMargin = 1000;
  std::uint16_t BottomMargin = 1000;
};

// Cell kinds; the codes are the ones writers switch on.
enum TCellKind : std::uint8_t {
  ckText = 0,
  ckCaption = 1,
  ckNumber = 4,
  ckCurrency = 5,
  ckBoolean = 6,
  ckDate = 7,
  ckTime = 8,
  ckDateTime = 9,
  ckDatePart = 10,
  ckTimePart = 11,
};

// What a data source may attach to a caption (it then types the whole
// column) or to a value (it then supplies the raw text or the Boolean).
struct TExportItemInfo {
  std::uint8_t Kind = ckText;
  std::string RawText;
  std::uint8_t BoolState = 0;  // 0 none, 1 false, 2 true
};

// One caption or one value with its optional attachment. Lists of these
// own their attachments, so clearing a list frees them.
struct TExportItem {
  std::string Text;
  std::optional<TExportItemInfo> Info;
};
using TExportItemList = std::vector<TExportItem>;

// Failures with a clear text (template, ColWidths and source checks).
class EExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that cannot be created, written or closed.
class EExportIOError : public EExportError {
 public:
  using EExportError::EExportError;
};

// The silent abort: ends an export without a message.
class EExportAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "export aborted"; }
};

}  // namespace vellora::exporter
