// Pages and rich text printed to PDF through the fake print seam, read back
// with poppler-utils.
#include <gtest/gtest.h>

#include <QFile>
#include <QTextDocument>
#include <filesystem>
#include <set>

#include "platform/print/page_printer.h"
#include "platform/print/rich_text_print.h"
#include "tests/platform/print/support/fake_print_service.h"
#include "tests/platform/print/support/pdf_tools.h"
#include "tests/platform/ui/support/test_application.h"

namespace vellora::print {
namespace {

using testing::PdfInfo;
using testing::PdfWords;
using testing::RenderPdf;

class PrintPdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::TestApplication();
    dir_ =
        std::filesystem::path(::testing::TempDir()) / ("vellora_print_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Pdf(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

bool IsBlack(const QImage& image, int x, int y) {
  return qGray(image.pixel(x, y)) < 60;
}

// A page filled black is shifted by the left and top margins and clipped
// short of the right and bottom ones; a longer paper chosen in the dialog
// clips it at the page's own size and never stretches it.
TEST_F(PrintPdfTest, MarginsShiftAndClipThePageAtItsRecordedSize) {
  for (const bool legal : {false, true}) {
    FakePrintService printing{QPageSize(QPageSize::Letter)};
    PrintSeam::Override use(printing);
    TQVPrinter pages;
    pages.SetMargins({20, 20, 80, 80});
    pages.SetOrientation(0);
    pages.Clear();
    TPageRecording& page = *pages.PageCanvas(1);
    page.Brush = ui::clBlack;
    page.Rectangle(0, 0, page.Width(), page.Height());
    pages.Finish();
    const std::string pdf = Pdf(legal ? "legal.pdf" : "letter.pdf");
    printing.AnswerPdf(pdf);
    if (legal) printing.ChoosePaper(QPageSize(QPageSize::Legal));
    TPrintRange range{1, 1, 1, 1, true};
    ASSERT_TRUE(printing.PrintDialog(range, nullptr));
    pages.PrintPages(range.FromPage, range.ToPage);
    EXPECT_FALSE(printing.Printer().Printing());
    EXPECT_NE(PdfInfo(pdf).find(legal ? "612 x 1008 pts" : "612 x 792 pts"), std::string::npos)
        << PdfInfo(pdf);
    // 144 dpi: 20 twips are 2 pixels; the page ends at 8 in - 80 twips
    // (1144 pixels) and 11 in - 80 twips (1576).
    const QImage image = RenderPdf(pdf, 144);
    ASSERT_FALSE(image.isNull());
    EXPECT_FALSE(IsBlack(image, 0, 500));
    EXPECT_FALSE(IsBlack(image, 500, 0));
    EXPECT_TRUE(IsBlack(image, 3, 500));
    EXPECT_TRUE(IsBlack(image, 500, 3));
    EXPECT_TRUE(IsBlack(image, 1142, 500));
    EXPECT_FALSE(IsBlack(image, 1146, 500));
    EXPECT_TRUE(IsBlack(image, 500, 1574));
    EXPECT_FALSE(IsBlack(image, 500, 1578));
  }
}

TEST_F(PrintPdfTest, RichTextWrapsWithinTheInsetsOverPages) {
  FakePrintService printing{QPageSize(QPageSize::Letter)};
  const std::string pdf = Pdf("notes.pdf");
  printing.Printer().SetOutputFileName(pdf);
  QTextDocument doc;
  QString text;
  for (int i = 0; i < 400; ++i) text += QString("word%1 ").arg(i);
  doc.setPlainText(text + "\nlast");
  QFont font("Arial");
  font.setPointSize(14);
  doc.setDefaultFont(font);
  const QRect rect = InsetRect(printing.Printer(), {0.75, 1.0, 0.75, 1.0});
  EXPECT_EQ(rect, QRect(450, 600, 5100 - 900, 6600 - 1200));
  const int pages = PrintRichText(printing.Printer(), doc, rect, "");
  EXPECT_GE(pages, 2);
  EXPECT_NE(PdfInfo(pdf).find("Pages:           " + std::to_string(pages) + "\n"),
            std::string::npos)
      << PdfInfo(pdf);
  // Ink only inside the insets (72 dpi: one pixel a point), and every word
  // printed; a clipped line may also be in the text layer of the page it was
  // cut from, so words are counted once.
  std::set<std::string> words;
  for (int p = 1; p <= pages; ++p) {
    for (const auto& w : PdfWords(pdf, p)) words.insert(w.Text);
    const QImage image = RenderPdf(pdf, 72, p);
    ASSERT_FALSE(image.isNull());
    int outside = 0;
    int inside = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qGray(image.pixel(x, y)) > 128) continue;
        const bool in = x >= 53 && x <= 612 - 53 && y >= 71 && y <= 792 - 71;
        ++(in ? inside : outside);
      }
    }
    EXPECT_EQ(outside, 0) << "page " << p;
    EXPECT_GT(inside, 100) << "page " << p;
  }
  EXPECT_EQ(words.size(), 401u);
  EXPECT_THROW(PrintRichText(printing.Printer(), doc, QRect(), ""), std::invalid_argument);
}

}  // namespace
}  // namespace vellora::print
