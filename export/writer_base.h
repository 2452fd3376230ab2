// The base classes every export writer derives from, and the cell helpers
// that depend on the component's options and the locale settings.
//
// Contract: the driver (TExportXComponent::RunExportLoop) calls the
// constructor, WriteHeader once, WriteRow once per row (numbered from 1),
// WriteFooter once, then CloseOutput; ExportFailed instead when an
// exception interrupts them; then Finish, which opens the viewer or fills
// the clipboard only after a successful export. Every write and the close
// are checked: a failure throws and the export counts as failed.
// Callers: the driver and tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/export_component.h"
#include "export/output_file.h"

namespace vellora::exporter {

class TCustomExport {
 public:
  // Throws EExportAbort when the source cannot be exported.
  TCustomExport(TExportXComponent& component, TExportType type, std::string file_name);
  virtual ~TCustomExport();
  TCustomExport(const TCustomExport&) = delete;
  TCustomExport& operator=(const TCustomExport&) = delete;

  virtual void WriteHeader(const TExportItemList& columns);
  virtual void WriteRow(const TExportItemList& values, int row_number);
  virtual void WriteFooter();
  // Reports a failure to the user (not the exception's own text).
  virtual void ExportFailed(const std::exception& e);
  // Flushes and closes the output; throws when that fails.
  virtual void CloseOutput() {}
  // Hands the finished output on (viewer, clipboard) after a success.
  virtual void Finish() {}

  void SetSucceeded(bool ok) { succeeded_ = ok; }
  bool Succeeded() const { return succeeded_; }
  TProgressWindow* Progress() { return progress_.get(); }
  void ReleaseProgress() { progress_.reset(); }

  // --- Cell helpers ------------------------------------------------------
  // The kind of a cell: caption in the header step, a column's attached
  // kind, number for the Item column and number texts, else text.
  std::uint8_t CellKind(int col, std::string_view text) const;
  // Width in display columns of column col of the caption copy.
  int TextColumnWidth(int col);
  // Exactly width display columns (CharDisplayWidth): cut with the truncate
  // symbol, or padded with blanks.
  std::string PadCell(std::string_view text, int width, bool right_align_numbers) const;
  // "Created: " and the current date and time.
  std::string TimeStampText() const;
  bool IsNumberText(std::string_view s) const;
  // The number text to write for a number or currency cell (trimmed).
  std::string NormalizeNumberText(std::string_view text,
                                  const std::optional<TExportItemInfo>& info) const;
  std::string ToDotDecimal(std::string_view s) const;
  std::string DateFormatPattern() const;
  std::string TimeFormatPattern() const;
  std::string DateTimeFormatPattern() const;
  std::string CurrencyFormatPattern() const;
  // Throw rtl::EConvertError for texts that are no date or time.
  double ParseDateText(std::string_view text) const;
  double ParseTimeText(std::string_view text) const;
  double ParseDateTimeText(std::string_view text) const;
  // Item i's text, or the raw text of its attachment when it has a kind.
  static const std::string& GetCellText(const TExportItemList& list, std::size_t i);

 protected:
  TExportXComponent& Component() { return component_; }
  const TExportXComponent& Component() const { return component_; }
  const rtl::FormatSettings& Settings() const { return component_.Settings(); }
  bool Has(TExportOption o) const { return component_.Has(o); }
  TExportType Type() const { return type_; }
  const std::string& Extension() const { return extension_; }
  bool FileNameGiven() const { return file_name_given_; }
  const std::string& FileName() const { return file_name_; }

  // A cell whose text the format could not hold whole: `replaced` when
  // characters were written as "?", `cut` when it was cut to the format's
  // length. Counted, and told once after the export (LossNotice).
  void CountTextLoss(bool replaced, bool cut) {
    replaced_cells_ += replaced ? 1 : 0;
    cut_cells_ += cut ? 1 : 0;
  }
  // The sentences that tell how many cells were changed and how, empty
  // when none was; max_chars is the format's length limit.
  std::string LossNotice(std::size_t max_chars) const;
  // After a successful export: hides the progress window and shows one
  // warning made of the parts that are not empty, if any.
  void WarnOnce(const std::vector<std::string>& parts);

  // State shared by the writers.
  TExportItemList captions_;
  std::vector<int> column_widths_;
  int row_number_ = 0;
  int caption_line_width_ = 0;
  int longest_caption_ = 0;

 private:
  TExportXComponent& component_;
  TExportType type_;
  std::string file_name_;
  std::string extension_;
  bool succeeded_ = false;
  bool file_name_given_ = false;
  int replaced_cells_ = 0;
  int cut_cells_ = 0;
  std::unique_ptr<TProgressWindow> progress_;
};

// A writer whose output is a file: the named one, or a new temporary file
// that is opened in the viewer after a successful export.
class TCustomShellViewExport : public TCustomExport {
 public:
  // Throws EExportIOError when the file cannot be created.
  TCustomShellViewExport(TExportXComponent& component, TExportType type, std::string file_name);
  void CloseOutput() override;
  void Finish() override;
  const std::string& WrittenFile() const { return written_file_; }

 protected:
  TOutputFile& File() { return file_; }

 private:
  std::string written_file_;
  std::string viewer_failure_message_;
  TOutputFile file_;
};

// A writer of a text file (bytes as given, CR LF line ends).
class TCustomTextExport : public TCustomShellViewExport {
 public:
  using TCustomShellViewExport::TCustomShellViewExport;
  void ExportFailed(const std::exception& e) override;

 protected:
  void Write(std::string_view s) { File().Write(s); }
  void WriteLn(std::string_view s) {
    File().Write(s);
    File().Write(kCrLfBytes);
  }

 private:
  static constexpr std::string_view kCrLfBytes = "\r\n";
};

// Creates the writer of a type (the detailed text and clipboard writers
// under DetailedMode). file_name is empty for a temporary file.
std::unique_ptr<TCustomExport> CreateExportWriter(TExportXComponent& component, TExportType type,
                                                  const std::string& file_name);

}  // namespace vellora::exporter
