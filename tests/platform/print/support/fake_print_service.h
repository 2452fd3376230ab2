// A scripted PrintService for tests: a PDF printer of a chosen paper and
// resolution (never the machine's printer), and a print dialog that takes
// the queued answers: a PDF file to print to and the pages, or a cancel.
//
// Contract: a dialog with no answer queued fails the test (ADD_FAILURE)
// and answers as cancelled; answers still queued when the fake is
// destroyed fail the test too.
//
//   FakePrintService printing(QPageSize(QPageSize::Letter));
//   print::PrintSeam::Override use(printing);
//   printing.AnswerPdf(dir + "/week.pdf");
//   preview.PrintBtnClick();
//
// Who may call: tests, on the GUI thread.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/print/print_service.h"

namespace vellora::print {

class FakePrintService : public PrintService {
 public:
  explicit FakePrintService(const QPageSize& paper = QPageSize(QPageSize::Letter),
                            int resolution = 600);
  ~FakePrintService() override;

  // The next dialog is confirmed with output to pdf_path; from and to 0
  // keep the range the dialog offered.
  void AnswerPdf(const std::string& pdf_path, int from_page = 0, int to_page = 0);
  void AnswerCancel();
  // The paper the user chooses in the next confirmed dialog.
  void ChoosePaper(const QPageSize& paper) { chosen_paper_ = paper; }

  const std::vector<TPrintRange>& Requests() const { return requests_; }

  TPrinterDevice& Printer() override { return printer_; }
  bool PrintDialog(TPrintRange& range, QWidget* parent) override;

 private:
  struct Answer {
    bool accept = false;
    std::string path;
    int from = 0;
    int to = 0;
  };
  TPrinterDevice printer_;
  std::deque<Answer> answers_;
  std::vector<TPrintRange> requests_;
  std::optional<QPageSize> chosen_paper_;
};

}  // namespace vellora::print
