/*
 * Finds web and mail addresses in plain text with one pattern and uses the result for marking, hit
 * testing and opening. FindLinks runs on a block when it is highlighted and again on the block
 * under the mouse, so marks and clicks follow the same rule. User input passes through the key,
 * input method and paste handlers, which measure it with Room before the document changes, while
 * SetText bypasses the limit. A press remembers the link under it, and the release opens that link
 * only if the pointer is still on it.
 */
#include "platform/ui/link_text_edit.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "platform/ui/shell_opener.h"

namespace vellora::ui {
namespace {

// Marks the links of each block through the layout, so the marks follow
// every edit without touching the text or its character formats.
class LinkHighlighter : public QSyntaxHighlighter {
 public:
  LinkHighlighter(QTextDocument* document, const QColor& link_color)
      : QSyntaxHighlighter(document) {
    format_.setFontUnderline(true);
    format_.setForeground(link_color);
  }

 protected:
  void highlightBlock(const QString& text) override {
    // A block never contains its own line break, so a link cannot span two blocks and its offsets
    // fit setFormat unchanged.
    for (const TLinkTextEdit::TLink& link : TLinkTextEdit::FindLinks(text)) {
      setFormat(link.start, link.length, format_);
    }
  }

 private:
  QTextCharFormat format_;
};

// Line breaks as one character each, as the document will hold them.
QString OneCharacterLineBreaks(QString text) {
  // The pair must be replaced first; otherwise its '\r' would become a second '\n' and one line
  // break would count as two characters.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

bool StartsWithWww(const QString& text) {
  return text.startsWith(QStringLiteral("www."), Qt::CaseInsensitive);
}

}  // namespace

TLinkTextEdit::TLinkTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  // Without tracking, move events arrive only while a button is held, and the hand over a link
  // needs them with no button down.
  viewport()->setMouseTracking(true);
  new LinkHighlighter(document(), palette().color(QPalette::Link));  // owned by the document

  edit_menu_ = new QMenu(this);
  UndoItem = edit_menu_->addAction(QStringLiteral("&Undo"), this, &QPlainTextEdit::undo);
  edit_menu_->addSeparator();
  CutItem = edit_menu_->addAction(QStringLiteral("Cu&t"), this, &QPlainTextEdit::cut);
  CopyItem = edit_menu_->addAction(QStringLiteral("&Copy"), this, &QPlainTextEdit::copy);
  PasteItem = edit_menu_->addAction(QStringLiteral("&Paste"), this, &QPlainTextEdit::paste);
  DeleteItem = edit_menu_->addAction(QStringLiteral("&Delete"), this, [this] {
    // The cursor is a copy, but removing through it edits the document itself, as an undoable
    // step.
    QTextCursor cursor = textCursor();
    cursor.removeSelectedText();
  });
  edit_menu_->addSeparator();
  SelectAllItem =
      edit_menu_->addAction(QStringLiteral("Select &All"), this, &QPlainTextEdit::selectAll);
  connect(edit_menu_, &QMenu::aboutToShow, this, &TLinkTextEdit::UpdateEditMenu);
  UpdateEditMenu();
}

TLinkTextEdit::~TLinkTextEdit() = default;

void TLinkTextEdit::SetMaxLength(int max_length) {
  // A negative limit becomes 0, which means no limit. Text already in the document is not
  // shortened.
  max_length_ = std::max(0, max_length);
}

QString TLinkTextEdit::Text() const {
  return toPlainText();
}

void TLinkTextEdit::SetText(const QString& text) {
  setPlainText(text);
  document()->clearUndoRedoStacks();
  document()->setModified(false);
}

bool TLinkTextEdit::Modified() const {
  return document()->isModified();
}

void TLinkTextEdit::SetModified(bool modified) {
  document()->setModified(modified);
}

std::vector<TLinkTextEdit::TLink> TLinkTextEdit::FindLinks(const QString& line) {
  // Group 1 is the prefix, whose length is needed below. The \b keeps a prefix inside a longer
  // word from matching, as in "awww.x.org".
  static const QRegularExpression kLink(
      QStringLiteral(R"(\b(https?://|mailto:|www\.)[^\s<>"]+)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  std::vector<TLink> links;
  QRegularExpressionMatchIterator it = kLink.globalMatch(line);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    QString text = match.captured(0);
    for (;;) {
      const QChar last = text.back();
      if (QStringLiteral(".,;:!?'\"").contains(last) ||
          (last == QLatin1Char(')') && text.count(QLatin1Char('(')) < text.count(last))) {
        text.chop(1);
      } else {
        break;
      }
      if (text.isEmpty()) break;
    }
    if (text.size() <= match.capturedLength(1)) continue;  // a bare prefix
    links.push_back(
        {static_cast<int>(match.capturedStart(0)), static_cast<int>(text.size()), text});
  }
  return links;
}

QString TLinkTextEdit::LinkAddress(const QString& link_text) {
  if (StartsWithWww(link_text)) return QStringLiteral("https://") + link_text;
  // A note's mailto: link reaches the mail program with its recipients,
  // subject and body only (an attach= could mail any file of the user's).
  return QString::fromStdString(SafeMailtoUrl(link_text.toStdString()));
}

QString TLinkTextEdit::LinkAt(const QPoint& viewport_pos) const {
  const QTextCursor at = cursorForPosition(viewport_pos);
  const QTextBlock block = at.block();
  const int column = at.positionInBlock();
  for (const TLink& link : FindLinks(block.text())) {
    // The end column counts as inside, because a point on the right half of the last character is
    // nearest to the caret position after it. A link at 4 with length 9 accepts columns 4 to 13.
    if (column < link.start || column > link.start + link.length) continue;
    // The nearest caret position also lies on the link when the point is
    // beyond the end of the line or below the last one; only the link's own
    // span counts.
    QTextCursor from(block);
    // Link offsets are relative to the block, cursor positions to the whole document.
    from.setPosition(block.position() + link.start);
    QTextCursor to(block);
    to.setPosition(block.position() + link.start + link.length);
    const QRect a = cursorRect(from);
    const QRect b = cursorRect(to);
    if (a.top() != b.top()) return link.text;  // broken over lines: trust the caret
    if (viewport_pos.x() >= a.left() && viewport_pos.x() <= b.left() &&
        viewport_pos.y() >= a.top() && viewport_pos.y() <= a.bottom()) {
      return link.text;
    }
  }
  return {};
}

void TLinkTextEdit::UpdateEditMenu() {
  const bool writable = !isReadOnly();
  const bool selected = textCursor().hasSelection();
  UndoItem->setEnabled(writable && document()->isUndoAvailable());
  CutItem->setEnabled(writable && selected);
  CopyItem->setEnabled(selected);
  // canPaste consults canInsertFromMimeData for the clipboard, so the read-only case is already
  // covered.
  PasteItem->setEnabled(canPaste());
  DeleteItem->setEnabled(writable && selected);
}

int TLinkTextEdit::Room() const {
  if (max_length_ == 0) return INT_MAX;
  const int length = document()->characterCount() - 1;  // without the closing block mark
  const QTextCursor cursor = textCursor();
  const int selected = cursor.selectionEnd() - cursor.selectionStart();
  // With a limit of 100, a text of 98 and 5 selected, the room is 7. A stored text of 120 with no
  // selection would give -20, which becomes 0.
  return std::max(0, max_length_ - length + selected);
}

QString TLinkTextEdit::Fit(const QString& text) const {
  QString fitted = OneCharacterLineBreaks(text);
  const int room = Room();
  if (fitted.size() > room) {
    int cut = room;
    // If the last unit kept is the first half of a surrogate pair, it goes too. With room for 3
    // units, "ab" plus a two-unit character is cut to "ab".
    if (cut > 0 && fitted[cut - 1].isHighSurrogate()) --cut;
    fitted.truncate(cut);
  }
  return fitted;
}

void TLinkTextEdit::keyPressEvent(QKeyEvent* event) {
  if (max_length_ > 0 && !isReadOnly()) {
    // Stays 0 for keys that insert no text, such as arrows and Backspace; these pass even when the
    // text is full, since Room is never negative.
    qsizetype adds = 0;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      adds = 1;
    } else {
      const QString text = event->text();
      // A Tab that moves the focus inserts nothing, so a full editor must still let it through.
      const bool tab_moves_focus = text == QStringLiteral("\t") && tabChangesFocus();
      if (!text.isEmpty() && (text[0].isPrint() || text[0] == QLatin1Char('\t')) &&
          !tab_moves_focus) {
        adds = text.size();
      }
    }
    if (adds > Room()) {
      // Accepting the refused key stops it here; an ignored one would travel on to the parent
      // widget.
      event->accept();
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TLinkTextEdit::inputMethodEvent(QInputMethodEvent* event) {
  if (max_length_ == 0 || event->commitString().isEmpty()) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  // Text still being composed is passed on uncut; only the committed string becomes part of the
  // document and must fit.
  QInputMethodEvent fitted(event->preeditString(), event->attributes());
  fitted.setCommitString(Fit(event->commitString()), event->replacementStart(),
                         event->replacementLength());
  QPlainTextEdit::inputMethodEvent(&fitted);
}

bool TLinkTextEdit::canInsertFromMimeData(const QMimeData* source) const {
  return source != nullptr && source->hasText() && !isReadOnly();
}

void TLinkTextEdit::insertFromMimeData(const QMimeData* source) {
  if (!canInsertFromMimeData(source)) return;
  const QString text = Fit(source->text());
  // Inserting an empty string would still delete the selection, so a paste that has nothing to add
  // stops here.
  if (text.isEmpty()) return;
  QTextCursor cursor = textCursor();
  // Replaces the selection, which is why Room counts selected characters as free.
  cursor.insertText(text);
  setTextCursor(cursor);
  ensureCursorVisible();
}

void TLinkTextEdit::mousePressEvent(QMouseEvent* event) {
  // Cleared on every press, so a right click or a click with a modifier key cannot leave an older
  // link armed.
  pressed_link_.clear();
  if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
    pressed_link_ = LinkAt(event->position().toPoint());
    pressed_at_ = event->position().toPoint();
  }
  QPlainTextEdit::mousePressEvent(event);
}

void TLinkTextEdit::mouseMoveEvent(QMouseEvent* event) {
  // With a button down the user may be selecting text, so the hand is not offered then.
  const bool on_link =
      event->buttons() == Qt::NoButton && !LinkAt(event->position().toPoint()).isEmpty();
  if (on_link) {
    viewport()->setCursor(Qt::PointingHandCursor);
  } else if (viewport()->cursor().shape() == Qt::PointingHandCursor) {
    viewport()->setCursor((textInteractionFlags() & Qt::TextSelectableByMouse) != 0
                              ? Qt::IBeamCursor
                              : Qt::ArrowCursor);
  }
  QPlainTextEdit::mouseMoveEvent(event);
}

void TLinkTextEdit::mouseReleaseEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseReleaseEvent(event);
  // Taken and cleared in one step before any early return, so one press opens a link at most once.
  const QString link = std::exchange(pressed_link_, QString());
  if (event->button() != Qt::LeftButton || link.isEmpty()) return;
  const QPoint at = event->position().toPoint();
  // Movement of at least the drag distance counts as selecting or dragging, not as a click.
  if ((at - pressed_at_).manhattanLength() >= QApplication::startDragDistance()) return;
  if (LinkAt(at) != link) return;
  // A refused or failed address leaves the editor as it was; there is
  // nothing the user could do about it here.
  std::string error;
  Shell().OpenUrl(LinkAddress(link).toStdString(), &error);
}

void TLinkTextEdit::contextMenuEvent(QContextMenuEvent* event) {
  edit_menu_->exec(event->globalPos());
}

}  // namespace vellora::ui
