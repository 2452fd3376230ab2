// The note editor: the length limit on typing and pasting, plain text only,
// the links it finds and opens through the shell seam, the edit menu and the
// text and modified-flag interface.
#include "platform/ui/link_text_edit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <string>
#include <vector>

#include "platform/ui/shell_opener.h"
#include "tests/platform/ui/widgets/widget_test_app.h"

namespace vellora::ui {
namespace {

// Accepts every address without checking it and leaves the error argument unused, so a test sees
// exactly what the editor passed to the shell.
class RecordingShell : public ShellOpener {
 public:
  bool OpenUrl(const std::string& url, std::string*) override {
    urls.push_back(url);
    return true;
  }
  std::vector<std::string> urls;
};

class LinkTextEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed size keeps the viewport the same for the tests that click at computed points; the
    // window must be active for the key events to reach the editor.
    edit.resize(400, 200);
    ASSERT_TRUE(ShowActive(edit));
  }

  // Puts the caret at the end of the text.
  void CaretToEnd() {
    // textCursor() returns a copy, so moving it has no effect on the editor until it is set back.
    QTextCursor cursor = edit.textCursor();
    cursor.movePosition(QTextCursor::End);
    edit.setTextCursor(cursor);
  }

  // Members are built in declaration order, so this must stay above edit: Qt aborts when a widget
  // is made without an application.
  QApplication& app_ = WidgetTestApp();  // before any widget
  TLinkTextEdit edit;
};

TEST_F(LinkTextEditTest, TypingStopsAtTheLimit) {
  struct Case {
    const char* label;
    int limit;
    const char* start;
    bool select_all;
    const char* typed;
    const char* result;
  };
  // Room is counted after the selection is taken out: with "abcde" selected at limit 5, "x"
  // replaces all five characters and "y" still fits. A limit of 0 means no limit.
  const Case cases[] = {
      {"the sixth character is refused", 5, "", false, "abcdefg", "abcde"},
      {"a selection is replaced, so it makes room", 5, "abcde", true, "xy", "xy"},
      {"no limit", 0, "abc", false, "defgh", "abcdefgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    edit.SetMaxLength(c.limit);
    edit.SetText(QString::fromLatin1(c.start));
    CaretToEnd();
    if (c.select_all) edit.selectAll();
    QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
    EXPECT_EQ(edit.Text(), QString::fromLatin1(c.result));
  }
}

TEST_F(LinkTextEditTest, ALineBreakCountsOneAndDeletingMakesRoom) {
  // "ab" and the line break fill the limit of 3, so the first C is refused. Backspace removes the
  // break and leaves two characters, so the second C fits.
  edit.SetMaxLength(3);
  edit.SetText(QStringLiteral("ab"));
  CaretToEnd();
  QTest::keyClick(&edit, Qt::Key_Return);
  QTest::keyClick(&edit, Qt::Key_C);
  EXPECT_EQ(edit.Text(), QStringLiteral("ab\n"));
  QTest::keyClick(&edit, Qt::Key_Backspace);
  QTest::keyClick(&edit, Qt::Key_C);
  EXPECT_EQ(edit.Text(), QStringLiteral("abc"));
}

TEST_F(LinkTextEditTest, ANoteOfAMillionCharactersAndNoMore) {
  edit.SetMaxLength(1'000'000);
  QString text;
  // Each line is 49 digits and a line break, 50 characters, so the loop gives 19,999 × 50 =
  // 999,950; the last 46 digits bring it to 999,996.
  for (int i = 0; i < 19'999; ++i)
    text += QStringLiteral("0123456789012345678901234567890123456789012345678\n");
  text += QStringLiteral("0123456789012345678901234567890123456789012345");  // 999,996 in all
  ASSERT_EQ(text.size(), 999'996);
  edit.SetText(text);
  CaretToEnd();
  // Four characters of room are left, so "wxyz" goes in and "!" is refused.
  QTest::keyClicks(&edit, QStringLiteral("wxyz!"));
  EXPECT_EQ(edit.Text().size(), 1'000'000);
  EXPECT_TRUE(edit.Text().endsWith(QStringLiteral("45wxyz")));
}

TEST_F(LinkTextEditTest, APasteIsCutToWhatFits) {
  struct Case {
    const char* label;
    int limit;
    QString start;
    QString pasted;
    QString result;
  };
  // The limit counts UTF-16 units, so this takes two of them. At limit 4, "ab" and "x" leave one
  // unit free, too little for the pair, and the paste ends there: the "y" behind it is not taken
  // although it would fit.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
  // What goes in is the front part of the pasted text. CR LF is folded before counting:
  // "1\r\n2\r\n3" becomes "1\n2\n3", and the three units of room left by "ab" take "1\n2".
  const Case cases[] = {
      {"cut to the room left", 5, "ab", "12345678", "ab123"},
      {"never half a surrogate pair", 4, "ab", "x" + emoji + "y", "abx"},
      {"a whole pair when it fits", 5, "ab", "x" + emoji + "y", "abx" + emoji},
      {"CR LF is one line break", 5, "ab", "1\r\n2\r\n3", "ab1\n2"},
      {"a full editor takes nothing", 2, "ab", "z", "ab"},
      {"a text set longer than the limit takes nothing", 2, "abc", "z", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    edit.SetMaxLength(c.limit);
    // SetText is not cut to the limit, which is how the last case gets three characters into an
    // editor limited to two.
    edit.SetText(c.start);
    CaretToEnd();
    QApplication::clipboard()->setText(c.pasted);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.Text(), c.result);
  }
}

// Looks at the character formats stored in the document, fragment by fragment, and stops at the
// first one heavier than normal. Formats that exist only in the layout, such as the link marks,
// are not seen here.
bool AnyBold(const TLinkTextEdit& edit) {
  for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().charFormat().fontWeight() > QFont::Normal) return true;
    }
  }
  return false;
}

TEST_F(LinkTextEditTest, MarkupIsShownAsText) {
  edit.SetText(QStringLiteral("<b>x</b>"));
  EXPECT_EQ(edit.Text(), QStringLiteral("<b>x</b>"));
  EXPECT_FALSE(AnyBold(edit));

  // Copied rich text pastes as its plain text.
  edit.SetText(QString());
  auto* mime = new QMimeData;  // the clipboard takes it
  // Both forms are offered on the clipboard; the bold one must lose to the plain one.
  mime->setHtml(QStringLiteral("<b>bold</b>"));
  mime->setText(QStringLiteral("bold"));
  QApplication::clipboard()->setMimeData(mime);
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit.Text(), QStringLiteral("bold"));
  EXPECT_FALSE(AnyBold(edit));

  // Rich text without a plain form is not pasted at all.
  edit.SetText(QString());
  auto* html_only = new QMimeData;
  html_only->setHtml(QStringLiteral("<b>bold</b>"));
  QApplication::clipboard()->setMimeData(html_only);
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit.Text(), QString());
}

TEST_F(LinkTextEditTest, FindsLinks) {
  struct Case {
    const char* line;
    std::vector<const char*> links;
  };
  const Case cases[] = {
      {"see http://a.example/c.", {"http://a.example/c"}},
      {"HTTPS://A.EXAMPLE/x?y=1&z=2;", {"HTTPS://A.EXAMPLE/x?y=1&z=2"}},
      {"www.example.org, then mailto:me@example.org!",
       {"www.example.org", "mailto:me@example.org"}},
      {"(https://x.example/a_(b))", {"https://x.example/a_(b)"}},
      {"(see https://x.example/a)", {"https://x.example/a"}},
      {"<http://a.example>\"http://b.example\"", {"http://a.example", "http://b.example"}},
      {"xwww.example.org ahttp://a.example", {}},
      {"ftp://a.example file:///etc/passwd javascript:alert(1)", {}},
      {"http:// www. mailto:", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const QString line = QString::fromLatin1(c.line);
    std::vector<std::string> found;
    for (const TLinkTextEdit::TLink& link : TLinkTextEdit::FindLinks(line)) {
      // start and length must index the line as passed in, since callers use them to find the
      // place of the link in it.
      EXPECT_EQ(line.mid(link.start, link.length), link.text);
      found.push_back(link.text.toStdString());
    }
    // The expected links are turned into std::string so that the texts are compared and not the
    // pointers.
    EXPECT_EQ(found, std::vector<std::string>(c.links.begin(), c.links.end()));
  }
  EXPECT_EQ(TLinkTextEdit::LinkAddress(QStringLiteral("WWW.x.org")), "https://WWW.x.org");
  EXPECT_EQ(TLinkTextEdit::LinkAddress(QStringLiteral("mailto:a@b.c")), "mailto:a@b.c");
  // A note's mailto: link keeps only its address, subject and body.
  EXPECT_EQ(TLinkTextEdit::LinkAddress(
                QStringLiteral("mailto:a@b.c?attach=/etc/shadow&bcc=x@y.z&subject=Hi")),
            "mailto:a@b.c?subject=Hi");
}

// The middle of the characters from..to of line 0, in viewport coordinates.
QPoint Between(const TLinkTextEdit& edit, int from, int to) {
  // Positions count from the start of the document, line breaks included, so callers add a later
  // line's offset themselves. Separate cursors leave the editor's own caret and selection alone.
  QTextCursor a(edit.document());
  a.setPosition(from);
  QTextCursor b(edit.document());
  b.setPosition(to);
  // Spans from the top of the caret at from to the bottom of the caret at to, so both must be on
  // the same line. With from equal to to, the result lies at that caret position.
  return QRect(edit.cursorRect(a).topLeft(), edit.cursorRect(b).bottomLeft()).center();
}

TEST_F(LinkTextEditTest, LinksAreMarkedWithoutChangingTheText) {
  edit.SetText(QStringLiteral("go www.example.org now"));
  // The layout's extra formats are drawn over the text but are not part of the document, which is
  // why the mark is looked for here.
  const QTextLayout* layout = edit.document()->begin().layout();
  bool underlined = false;
  for (const QTextLayout::FormatRange& range : layout->formats()) {
    if (range.start == 3 && range.length == 15 && range.format.fontUnderline()) underlined = true;
  }
  EXPECT_TRUE(underlined);
  // Marking the links must not count as an edit, or a note would look changed as soon as it was
  // loaded.
  EXPECT_FALSE(edit.Modified());
  EXPECT_FALSE(edit.document()->isUndoAvailable());
  QTextCursor inside(edit.document());
  // Position 8 is inside the link, which runs from 3 to 18.
  inside.setPosition(8);
  EXPECT_FALSE(inside.charFormat().fontUnderline()) << "the mark went into the text";
}

TEST_F(LinkTextEditTest, AClickOnALinkOpensIt) {
  RecordingShell shell;
  // Locals are destroyed in reverse order, so declaring this after shell means the override goes
  // before the recorder it points to.
  ShellSeam::Override use(shell);
  edit.SetText(QStringLiteral("go www.example.org now\nmail mailto:me@example.org\nplain"));
  // The first line has 22 characters and its line break is the 23rd, so the second line starts at
  // position 23. The mail link follows "mail " and covers positions 5 to 26 of that line.
  const int second_line = 23;
  struct Click {
    const char* label;
    QPoint at;
    std::vector<std::string> urls;  // opened after this click, in all
  };
  // The recorder is not cleared between clicks, so each list repeats the earlier addresses, and a
  // click that opens nothing expects the list before it. The last point is 60 pixels right of the
  // end of the mail link, level with it but past the text.
  const Click clicks[] = {
      {"plain text opens nothing", Between(edit, 0, 2), {}},
      {"a www link opens as https", Between(edit, 3, 18), {"https://www.example.org"}},
      {"a mail link",
       Between(edit, second_line + 5, second_line + 26),
       {"https://www.example.org", "mailto:me@example.org"}},
      {"right of a line's end is no link",
       Between(edit, second_line + 26, second_line + 26) + QPoint(60, 0),
       {"https://www.example.org", "mailto:me@example.org"}},
  };
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.label);
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::NoModifier, c.at);
    EXPECT_EQ(shell.urls, c.urls);
  }
  EXPECT_EQ(edit.Text(),
            QStringLiteral("go www.example.org now\nmail mailto:me@example.org\nplain"));
}

TEST_F(LinkTextEditTest, ThePointerIsAHandOverALink) {
  edit.SetText(QStringLiteral("go www.example.org now"));
  // The move event is sent straight to the viewport with no button held, and sendEvent returns
  // only after it is handled, so the cursor shape can be read at once.
  const auto hover = [&](QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, edit.viewport()->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(edit.viewport(), &move);
    return edit.viewport()->cursor().shape();
  };
  // Positions 5 to 10 are inside the link at 3 to 18; 19 to 22 are the word "now".
  EXPECT_EQ(hover(Between(edit, 5, 10)), Qt::PointingHandCursor);
  EXPECT_EQ(hover(Between(edit, 19, 22)), Qt::IBeamCursor);
  edit.setReadOnly(true);
  EXPECT_EQ(hover(Between(edit, 5, 10)), Qt::PointingHandCursor);
  EXPECT_EQ(hover(Between(edit, 0, 1)), Qt::IBeamCursor) << "read-only text is still selectable";
}

TEST_F(LinkTextEditTest, SelectingAcrossALinkDoesNotOpenIt) {
  RecordingShell shell;
  ShellSeam::Override use(shell);
  edit.SetText(QStringLiteral("go www.example.org now"));
  // The press falls inside the link and the release in "now", past its end at 18, so the gesture
  // is a selection and not a click.
  const QPoint from = Between(edit, 4, 5);
  const QPoint to = Between(edit, 20, 21);
  QTest::mousePress(edit.viewport(), Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(edit.viewport(), to);
  QTest::mouseRelease(edit.viewport(), Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_TRUE(shell.urls.empty());
}

TEST_F(LinkTextEditTest, TheEditMenuFollowsTheState) {
  std::vector<std::string> captions;
  // The captions are compared with their & mnemonics, so a changed access key fails the test as
  // well as a changed order.
  for (const QAction* action : edit.EditMenu()->actions()) {
    captions.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"&Undo", "-", "Cu&t", "&Copy", "&Paste", "&Delete",
                                                "-", "Select &All"}));

  QApplication::clipboard()->clear();
  edit.SetText(QStringLiteral("one two"));
  // The test reads the items without opening the menu, so it refreshes their state itself after
  // each change and before each look.
  edit.UpdateEditMenu();
  EXPECT_FALSE(edit.UndoItem->isEnabled()) << "nothing to undo after a set";
  EXPECT_FALSE(edit.CutItem->isEnabled());
  EXPECT_FALSE(edit.CopyItem->isEnabled());
  EXPECT_FALSE(edit.DeleteItem->isEnabled());
  EXPECT_FALSE(edit.PasteItem->isEnabled()) << "the clipboard is empty";

  // A selection is what Cut, Copy and Delete need, and text on the clipboard is what Paste needs;
  // both are set up before the one refresh.
  edit.selectAll();
  QApplication::clipboard()->setText(QStringLiteral("x"));
  edit.UpdateEditMenu();
  EXPECT_TRUE(edit.CutItem->isEnabled());
  EXPECT_TRUE(edit.CopyItem->isEnabled());
  EXPECT_TRUE(edit.DeleteItem->isEnabled());
  EXPECT_TRUE(edit.PasteItem->isEnabled());

  edit.DeleteItem->trigger();
  EXPECT_EQ(edit.Text(), QString());
  edit.UpdateEditMenu();
  EXPECT_TRUE(edit.UndoItem->isEnabled());
  // The deletion is the only step to undo, because setting the text left no history, so one undo
  // brings back the whole of "one two".
  edit.UndoItem->trigger();
  EXPECT_EQ(edit.Text(), QStringLiteral("one two"));

  // Read-only (all notes shown): only what leaves the text alone.
  edit.setReadOnly(true);
  // With everything selected and "x" still on the clipboard, Cut, Delete and Paste would be
  // enabled in an editable note, so here it is the read-only state that turns them off.
  edit.selectAll();
  edit.UpdateEditMenu();
  EXPECT_TRUE(edit.CopyItem->isEnabled());
  EXPECT_FALSE(edit.CutItem->isEnabled());
  EXPECT_FALSE(edit.DeleteItem->isEnabled());
  EXPECT_FALSE(edit.PasteItem->isEnabled());
  EXPECT_FALSE(edit.UndoItem->isEnabled());
}

TEST_F(LinkTextEditTest, SettingTheTextDropsUndoAndTheModifiedFlag) {
  edit.SetText(QStringLiteral("a"));
  CaretToEnd();
  QTest::keyClicks(&edit, QStringLiteral("bc"));
  // Both states are checked as set first, so that the checks after the second SetText prove it
  // cleared them.
  EXPECT_TRUE(edit.Modified());
  EXPECT_TRUE(edit.document()->isUndoAvailable());
  edit.SetText(QStringLiteral("new"));
  EXPECT_FALSE(edit.Modified());
  EXPECT_FALSE(edit.document()->isUndoAvailable());
  EXPECT_EQ(edit.lineWrapMode(), QPlainTextEdit::NoWrap);
}

}  // namespace
}  // namespace vellora::ui
