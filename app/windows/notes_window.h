// TFormNotes1: the notes window. It shows the note of one day of the
// current calendar, lists the dates of all its notes, moves to the first,
// last or any listed note, finds text in the notes, shows all notes at
// once, and saves and deletes notes. The rules of the notes table live in
// notes_store.h; this file holds the form and its handlers.
//
// Contract:
//  * The window holds a TRefreshPause while it exists, so the main window's
//    refresh never runs under it.
//  * The shown note is tracked by its RecNum (NoteRecNum): NoteStored()
//    means a record was loaded or saved. Unsaved text (NoteModified()) is
//    never dropped or moved to another day without the user's Yes.
//  * The list keeps each note's date beside its text; dates are never read
//    back from shown text.
//  * Print puts the note on paper in the editor's font (print_text.h).
// Who may call: the main window (ShowNotesWindow) and tests; the GUI thread.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/units/notes_store.h"
#include "app/units/refresh_guard.h"
#include "platform/rtl/format_settings.h"

class QCheckBox;
class QFont;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QSplitter;
class QTextDocument;
class QToolButton;
class QWidget;

namespace vellora::engine {
class TKovrinTable;
}

namespace vellora::ui {
class TDateEditPopup;
class TLinkTextEdit;
}  // namespace vellora::ui

namespace vellora::app {

// What the notes window needs of the main window.
struct TNotesContext {
  engine::TKovrinTable& Notes;  // Table2, filtered on the calendar
  std::string CalendarName;
  rtl::FormatSettings FormatSettings;
  bool StartWeekOnMonday = false;
  // Redraws the month so that note days are marked (DisplayMonth,
  // ShowHolidays, SortDayLines, repaint); may be empty.
  std::function<void()> RedisplayMonth;
  // The displayed month: a note of another month redraws nothing.
  int CurYear = 0;
  int CurMonth = 0;
};

// Opens the notes window modally on day (a day of the displayed month) and
// returns when it is closed.
void ShowNotesWindow(const TNotesContext& context, rtl::TDateTime day, QWidget* parent = nullptr);

class TFormNotes1 : public QDialog {
  Q_OBJECT

 public:
  TFormNotes1(TNotesContext context, rtl::TDateTime day, QWidget* parent = nullptr);
  ~TFormNotes1() override;

  // ---- state
  rtl::TDateTime NoteDay = 0;
  bool SearchActive = false;
  bool SearchFound = false;
  std::optional<std::int32_t> NoteRecNum;  // the record of the note shown
  bool NoteStored() const { return NoteRecNum.has_value(); }
  bool NoteModified() const;
  bool AllNotesShown() const { return all_shown_; }

  // ---- components
  QWidget* Panel1;
  QWidget* Panel2;
  QToolButton* BtnFirst;
  QToolButton* BtnLast;
  QToolButton* BtnSave;
  QToolButton* BtnDelete;
  ui::TDateEditPopup* DateEdit1;
  QToolButton* BtnAll;
  QToolButton* BtnPrint;
  QToolButton* SBtnExit;
  QSplitter* Splitter1;
  ui::TLinkTextEdit* RE1;
  QListWidget* ListBox1;
  QWidget* Panel3;
  QGroupBox* GroupBox1;
  QToolButton* BtnFind;
  QLineEdit* EditSearch;
  QCheckBox* Checkbox2;
  QCheckBox* CheckBox1;

  // ---- handlers
  void FormActivate();  // once, when the window opens
  void BtnSaveClick();
  void BtnDeleteClick();
  void BtnFirstClick();
  void BtnLastClick();
  void BtnAllClick();
  void BtnFindClick();
  void BtnPrintClick();
  void SBtnExitClick();
  void DateEdit1AcceptDate(rtl::TDateTime date);
  void ListBox1Click();
  void CheckBox1Click();
  void EditSearchChange();
  // Loads the note of day; false (and nothing changes) when the user keeps
  // unsaved text.
  bool NewNote(rtl::TDateTime day);
  // Finds the search text in the all-notes text.
  void NewFindIt();

  // The date each list item stands for, in list order.
  const std::vector<rtl::TDateTime>& ListDates() const { return list_dates_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // Every way of closing ends here: asks before unsaved text is dropped
  // and keeps the window's sizes.
  void done(int result) override;

 private:
  void BuildForm();
  // Asks before unsaved text is dropped; true to go on.
  bool MayDropText(const char* question);
  void ShowNote(const std::optional<TNote>& note, rtl::TDateTime day);
  void FillList();
  void SelectListDay(rtl::TDateTime day);
  void SetCaption();
  void UpdateFirstLast(const std::vector<TNote>& notes);
  void SetOneNoteMode();
  std::string EditorNoteText() const;
  void MonthChanged(rtl::TDateTime day);
  void WriteNoteRead();
  void WriteSizes();
  bool ReadOnly();

  TNotesContext context_;
  TRefreshPause pause_;
  bool activated_ = false;
  bool all_shown_ = false;
  bool filling_list_ = false;
  bool closing_ = false;
  std::vector<rtl::TDateTime> list_dates_;
  // The notes a search in one-note mode walks, and where it goes on.
  std::vector<std::int32_t> search_notes_;
  std::size_t search_next_ = 0;
};

}  // namespace vellora::app
