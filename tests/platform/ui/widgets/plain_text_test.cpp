// Text from tables, shared files and the network shown literally: labels
// keep the plain text format, tooltips are escaped so that a tag is shown
// as the characters it is made of.
#include "platform/ui/plain_text.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>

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

}  // namespace
}  // namespace vellora::ui
