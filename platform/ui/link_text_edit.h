// A text editor for notes: plain text without line wrapping, web and mail
// addresses shown as links that a click opens, a limit on the length the user
// may type or paste, and the six-item edit menu.
//
// Contract:
//  - The text is plain: user text is never read as markup, and a paste or a
//    drop inserts only the plain text of what was copied. The program may
//    still give parts of the text a character format through the document
//    (a bold heading line); link marks never change the text or its formats.
//  - The limit counts the characters of the plain text (UTF-16 units, each
//    line break one). Typing past it is refused; a paste or drop is cut to
//    what fits, never inside a surrogate pair. Text the program sets is not
//    cut: a longer stored note is shown whole and can only be shortened.
//  - Links are runs that begin with "http://", "https://", "mailto:" or
//    "www." at the start of a word and run to the next blank, '<', '>' or
//    '"'; closing punctuation at the end (.,;:!?'" and an unmatched ')') is
//    not part of them. A plain left click on a link (no drag) opens it through
//    the shell seam; "www." addresses open as "https://www.". The pointer
//    becomes a hand over a link.
//  - Edit menu (the context menu): "&Undo", separator, "Cu&t", "&Copy",
//    "&Paste", "&Delete", separator, "Select &All". Each time it opens, Undo is
//    enabled when there is something to undo, Cut and Delete when text is
//    selected, Copy when text is selected, Paste when the clipboard holds
//    text; in a read-only editor nothing that changes the text is enabled.
// Who may call: windows, on the GUI thread.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <vector>

class QAction;
class QMenu;

namespace vellora::ui {

class TLinkTextEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TLinkTextEdit(QWidget* parent = nullptr);
  ~TLinkTextEdit() override;

  // 0: no limit (the default).
  void SetMaxLength(int max_length);
  int MaxLength() const { return max_length_; }

  // The plain text; lines end with '\n'.
  QString Text() const;
  // Replaces the text: the undo history is dropped and the text is not
  // modified afterwards. Never cut by the limit.
  void SetText(const QString& text);

  // Whether the user changed the text since it was set or marked unmodified.
  bool Modified() const;
  void SetModified(bool modified);

  struct TLink {
    int start = 0;  // in the line, UTF-16 units
    int length = 0;
    QString text;  // as written
  };
  // The links of one line of text, left to right.
  static std::vector<TLink> FindLinks(const QString& line);
  // The address a link's text opens ("www.x.org" -> "https://www.x.org").
  static QString LinkAddress(const QString& link_text);
  // The link under a point of the viewport; empty when there is none.
  QString LinkAt(const QPoint& viewport_pos) const;

  // The context menu and its items.
  QMenu* EditMenu() const { return edit_menu_; }
  QAction* UndoItem;
  QAction* CutItem;
  QAction* CopyItem;
  QAction* PasteItem;
  QAction* DeleteItem;
  QAction* SelectAllItem;
  // Enables the items for the current state (done before the menu opens).
  void UpdateEditMenu();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // How many more characters the user may add, counting the selection as
  // replaced.
  int Room() const;
  // text with its line breaks as the document stores them, cut to Room().
  QString Fit(const QString& text) const;

  int max_length_ = 0;
  QMenu* edit_menu_;
  QString pressed_link_;  // the link under the last left press
  QPoint pressed_at_;
};

}  // namespace vellora::ui
