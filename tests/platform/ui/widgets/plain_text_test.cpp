// Text from tables, shared files and the network shown literally: labels
// keep the plain text format, tooltips are escaped so that a tag is shown
// as the characters it is made of.
#include "platform/ui/plain_text.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <vector>

#include "tests/platform/ui/widgets/widget_test_app.h"

namespace vellora::ui {
namespace {

// What another user may write into a note, a caption or a calendar name.
const char* const kHostileTexts[] = {
    "<img src=/dev/zero>",
    "<img src=\"/tmp/fifo\" width=9999>",
    "<b>bold</b> &amp; <i>more</i>",
    "<a href=\"file:///etc/passwd\">click</a>",
    "<qt><table><tr><td>x</td></tr></table>",
    "two  spaces\nand a line & <p>",
};

TEST(PlainText, LabelsAndTooltipsShowForeignTextLiterally) {
  WidgetTestApp();
  for (const char* raw : kHostileTexts) {
    SCOPED_TRACE(raw);
    const QString text = QString::fromUtf8(raw);
    QLabel label;
    label.setTextFormat(Qt::RichText);  // whatever it had before
    ShowPlainText(label, text);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), text);
    ShowPlainText(label, std::string(raw));
    EXPECT_EQ(label.text(), text);

    // A tooltip is rich text that says exactly the text: no tag survives.
    const QString tip = PlainToolTip(std::string(raw));
    EXPECT_TRUE(Qt::mightBeRichText(tip));
    EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<a "))) << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>"))) << tip.toStdString();
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText(), text);
  }
  EXPECT_TRUE(PlainToolTip(QString()).isEmpty());
}

// Where each character of `word` is drawn in the tooltip of text, from
// left to right on the page: the tooltip laid out as the tip shows it.
std::vector<qreal> DrawnAt(const QString& text, const QString& word) {
  QTextDocument shown;
  shown.setHtml(PlainToolTip(text));
  shown.setTextWidth(2000);
  shown.documentLayout()->documentSize();  // lays it out
  std::vector<qreal> xs;
  for (QTextBlock b = shown.begin(); b.isValid(); b = b.next()) {
    const int at = b.text().indexOf(word);
    if (at < 0) continue;
    QTextLayout* layout = b.layout();
    const QTextLine line = layout->lineForTextPosition(at);
    for (int i = 0; i < word.size(); ++i) xs.push_back(line.cursorToX(at + i));
  }
  return xs;
}

// A right-to-left override another user left open in one line of a note
// reorders that line only: the next lines of the hint read as written.
TEST(PlainText, ADirectionOverrideInOneLineLeavesTheNextLinesAlone) {
  WidgetTestApp();
  const QString texts[] = {
      QString::fromUtf8("Pay \u202Erent\nnext line"),
      QString::fromUtf8("Pay \u202B\u202Erent\r\nnext line"),
      QString::fromUtf8("\u2067Pay \u202Erent\nnext line"),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    const std::vector<qreal> xs = DrawnAt(text, QStringLiteral("next"));
    ASSERT_EQ(xs.size(), 4u);
    for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_LT(xs[i - 1], xs[i]) << i;
    QTextDocument shown;
    shown.setHtml(PlainToolTip(text));
    EXPECT_TRUE(shown.toPlainText().endsWith(QStringLiteral("next line")));
  }
  // The override still acts in its own line, up to its end: "rent" runs
  // from right to left (the cursor before its first letter lies on the
  // run's edge, so its second and last letters tell).
  const std::vector<qreal> xs = DrawnAt(QString::fromUtf8("Pay \u202Erent\nnext"), "rent");
  ASSERT_EQ(xs.size(), 4u);
  EXPECT_GT(xs[1], xs[3]);
}

}  // namespace
}  // namespace vellora::ui
