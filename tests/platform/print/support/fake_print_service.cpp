/*
 * Plays the queued answers back in the order they were added. PrintDialog logs the offered range,
 * takes the oldest answer, then passes its file name to the printer and its page numbers to the
 * caller's range.
 */
#include "tests/platform/print/support/fake_print_service.h"

#include <gtest/gtest.h>

namespace vellora::print {

FakePrintService::FakePrintService(const QPageSize& paper, int resolution)
    : printer_(TPrinterOptions{true, paper, resolution}) {}

FakePrintService::~FakePrintService() {
  if (!answers_.empty()) ADD_FAILURE() << answers_.size() << " print dialog answer(s) not used";
}

void FakePrintService::AnswerPdf(const std::string& pdf_path, int from_page, int to_page) {
  answers_.push_back({true, pdf_path, from_page, to_page});
}

void FakePrintService::AnswerCancel() { answers_.push_back({}); }

bool FakePrintService::PrintDialog(TPrintRange& range, QWidget*) {
  requests_.push_back(range);
  if (answers_.empty()) {
    ADD_FAILURE() << "a print dialog came with no answer queued";
    return false;
  }
  const Answer answer = answers_.front();
  answers_.pop_front();
  if (!answer.accept) return false;
  printer_.SetOutputFileName(answer.path);
  // The chosen paper is used once. A cancelled dialog returns earlier and leaves it for the next
  // confirmed one.
  if (chosen_paper_) {
    printer_.SetPaper(*chosen_paper_);
    chosen_paper_.reset();
  }
  if (answer.from > 0) range.FromPage = answer.from;
  if (answer.to > 0) range.ToPage = answer.to;
  return true;
}

}  // namespace vellora::print
