// TFormEdit: the event editor, the modal window in which the user lists,
// adds, changes, copies and deletes the events of the current calendar.
// This file holds the form, its controls and its handlers; the list texts,
// what a category asks of the choices, the record building and the table
// operations are plain functions in event_rows.h, the record codec in
// event_record.h.
//
// Contract:
//  * While the window exists it holds a TRefreshPause, so the main window's
//    refresh never reloads the event cache under it.
//  * Activation (filling the list, the first lock probe) runs once, when
//    the window is first shown.
//  * Every grid row is one event of the main window's cache; Edit, Save and
//    Delete act on that event's record, found by its key. A record gone or
//    changed by another user is reported and the list reloaded; nothing is
//    written to a record the user did not choose.
//  * Lock conflicts keep what the user typed and are shown ("Database In
//    Use", "Record Locked"); the table lock taken by Edit is the only lock
//    the window ever releases. A read or write that fails otherwise
//    is a message, and the window goes on.
//  * The category, time and weekday lists act on their current item however
//    it became current (click, keys, typing); a row the window sets itself
//    runs nothing.
//  * Esc closes the window as its close box does ("Exit anyway?" when
//    something was changed, an edit under way given up); every close that
//    goes through redraws the main window's month.
// Who may call: the main window (ShowEventEditor) and tests; GUI thread.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/units/calendar_state.h"
#include "app/units/event_cache.h"
#include "app/units/event_rows.h"
#include "app/units/refresh_guard.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/icon_list.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

namespace vellora::ui {
class TDateEditPopup;
class TStringGrid;
}  // namespace vellora::ui

namespace vellora::app {

// What the editor works on: the main window's event table and cache.
struct TEventEditorHost {
  engine::TKovrinTable& Events;  // Table1, filtered on the calendar
  TEventCache& EventCache;
  // The table's stamp at the cache's last load.
  rtl::TDateTime& EventTableStamp;
  // The day of the displayed month last pointed at (0: none), which the
  // editor opens on; ShowEventEditor brings a day past the month's end
  // back to its last day.
  std::uint16_t& CurDay;
  std::string DatabasePath;
  std::string CalendarName;
  rtl::FormatSettings FormatSettings;
  bool MondayStart = false;
  // The per-user program folder (its icon file).
  std::string ProgramFolder;
  // The displayed month; the yearly events count their years to CurYear.
  std::uint16_t CurYear = 0;
  std::uint16_t CurMonth = 0;
};

// The host filled from the shared state.
TEventEditorHost EventEditorHostOf(TCalendarState& state);

// What the editor asks of the main window beyond the host.
struct TEventEditorHooks {
  // Reloads the main window's event cache from its event table (with the
  // main window's own failure message). Empty: the editor loads the cache
  // itself and keeps what could be read.
  std::function<void()> ReloadEvents;
  // Redraws the month when the window closes, and after a Done whose close
  // was refused (DisplayMonth, ShowHolidays, SortDayLines).
  std::function<void()> RedisplayMonth;
};

class TFormEdit : public QDialog {
  Q_OBJECT

 public:
  TFormEdit(TEventEditorHost host, TEventEditorHooks hooks = {}, QWidget* parent = nullptr);
  ~TFormEdit() override;

  // ---- commands (buttons and popup menu)
  void BtnAddClick();
  void BtnEditClick();
  void BtnSaveClick();
  void BtnCancelClick();
  void BtnDeleteClick();
  void BtnCopyClick();
  void BtnDoneClick();
  void StringGrid1Click();
  void ListCategoryClick();
  void CheckBox1Click();
  void SBtnFontClick();
  void Timer1Timer();

  // ---- state, for tests
  bool Editing() const { return editing_; }
  bool CopyMode() const { return copy_mode_; }
  bool Modified() const { return modified_; }
  int WeekDigit() const { return week_digit_; }
  int WeekdayDigit() const { return weekday_digit_; }
  bool HoldsTableLock() const { return holds_lock_; }
  // The font the next write stores.
  const ui::TFontChoice& PreviewFont() const { return preview_font_; }

  // ---- form components
  ui::TStringGrid* StringGrid1;
  QListWidget* ListCategory;
  ui::TDateEditPopup* DateEdit1;
  QGroupBox* GroupBox2;  // "Event Date"
  QGroupBox* GroupBox3;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QRadioButton* RadioButton3;
  QRadioButton* RadioButton4;
  QListWidget* ListDay;
  QGroupBox* GroupBox1;
  QListWidget* ListTimes;
  QGroupBox* RadioGroup1;
  QButtonGroup* RadioGroup1Buttons;
  QLineEdit* EditCaption;
  QLabel* LblPreview;
  QPushButton* SBtnFont;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  QSpinBox* Spin1;
  QPushButton* BtnAdd;
  QPushButton* BtnDone;
  QGroupBox* GroupBox4;
  QPushButton* BtnEdit;
  QPushButton* BtnSave;
  QPushButton* BtnCancel;
  QPushButton* BtnDelete;
  QPushButton* BtnCopy;
  QLabel* LblEditCap;
  QLabel* LblLock;
  QMenu* PopupMenu1;
  QTimer* Timer1;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void BuildForm();
  void FormCreate();
  void FormActivate();
  // The close question; true when the window may close.
  bool FormCloseQuery();
  // The main window's month redrawn (its RedisplayMonth hook).
  void RedrawMonth();

  void ApplyCategoryRules(const TEventCacheRec* loaded);
  void ListTimesClick();
  void RadioGroup1Click();
  void ListDayClick();
  void WeekButtonClick(int week);
  void DateEdit1Change();
  void EditCaptionChange();
  // A click into the caption: an empty caption clears the preview.
  void EditCaptionClick();
  void ReadSelRec(const TEventCacheRec& event);
  void UpdatePreviewText();
  void ApplyPreviewFont();
  void ResetPreviewFont();
  void ResetTimeList();

  // The event of the selected row, or nothing (no row, no event).
  const TEventCacheRec* SelectedEvent() const;
  void FillGrid();
  void Reload();
  void RestoreRows(int top, int selected);
  TEventInput Input() const;
  void SetLockShown(bool locked);
  void SetEditing(bool editing);
  void ReleaseTableLock();
  // Says that the chosen event was changed or deleted elsewhere, leaves
  // editing and reloads the list.
  void ReportStale(TEventWriteResult result);
  void ReportInUse();
  bool TableReadOnly();
  // A read or write that failed: a message, and the window goes on.
  void ReportFailure(const std::exception& error);
  // An Add that was not Done: the message says what stands, the list and
  // the month show it, and the controls offer the days still missing.
  void ReportAddNotDone(const TAddDaysResult& added);

  TEventEditorHost host_;
  TEventEditorHooks hooks_;
  TRefreshPause refresh_pause_;
  ui::TIconList icons_;
  int preview_size_ = 8;

  rtl::TDateTime event_day_ = 0;
  int event_hour_ = 0;
  int event_minute_ = 0;
  std::int32_t last_sort_num_ = 0;
  bool editing_ = false;
  bool copy_mode_ = false;
  bool modified_ = false;
  bool special_monthly_ = false;
  int week_digit_ = 0;
  int weekday_digit_ = 0;
  ui::TFontChoice preview_font_;
  // The record being edited as read under the table lock.
  std::optional<TEventCacheRec> edited_;
  // The event last loaded into the controls (presets Sp. Monthly, Weekly).
  std::optional<TEventCacheRec> loaded_;
  bool holds_lock_ = false;
  bool activated_ = false;
  bool closing_ = false;
};

// Opens the editor modally on the main window's current day, when there is
// one (CurDay not 0), after lowering CurDay to the month's last day; the
// window is freed when it closes.
void ShowEventEditor(TEventEditorHost host, TEventEditorHooks hooks = {},
                     QWidget* parent = nullptr);

}  // namespace vellora::app
