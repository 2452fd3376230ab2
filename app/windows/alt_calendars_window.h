// TFormCalSel: the alternate calendars window. It lists "Main" and the
// names of calendar.lst, adds, deletes and renames names, selects the
// current calendar, and chooses the font of the main window's calendar
// label. The list's rules and the rename in the tables live in
// calendar_list.h; this file holds the form and its handlers.
//
// Contract:
//  * Names are checked (calendar_list.h) before they are listed; a name
//    that breaks a rule is refused with a message and nothing changes.
//  * Select shows the new calendar only when its events and gray days
//    could be read: otherwise the user is told, and the calendar's name,
//    the tables' filters and the event cache stay those of the previous
//    calendar. On success the month is redrawn, the switch is reported
//    (CalendarSwitched) and the window closes.
//  * The window holds a TRefreshPause while it exists.
// Who may call: the main window (ShowAltCalendars) and tests; the GUI
// thread.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "app/units/app_settings.h"
#include "app/units/calendar_list.h"
#include "app/units/calendar_tables.h"
#include "app/units/event_cache.h"
#include "app/units/refresh_guard.h"
#include "platform/rtl/format_settings.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace vellora::app {

// What the window reads and changes of the main window.
struct TAltCalendarsContext {
  TCalendarTables& Tables;
  std::string& CalendarName;
  const std::string& DatabasePath;
  // The per-user program folder: its calendar.lst when not in network mode.
  const std::string& ProgramFolder;
  TEventCache& EventCache;
  rtl::TDateTime& EventTableStamp;
  TAppSettings& Settings;  // the Alt Font values
  rtl::FormatSettings FormatSettings;
  bool ReadOnly = false;  // the tables were opened read-only
  // Redraws the month from the tables and the cache (DisplayMonth,
  // ShowHolidays, SortDayLines, repaint); may be empty.
  std::function<void()> RedisplayMonth;
  // Reports a switch to another calendar, after the redraw, with the new
  // name: the main window names it in its caption and calendar label. May
  // be empty.
  std::function<void(const std::string& calendar_name)> CalendarSwitched;
  // Gives LblCalType the font of the Alt Font settings; may be empty.
  std::function<void()> ApplyAltFont;
};

// Opens the window modally; returns when it is closed.
void ShowAltCalendars(const TAltCalendarsContext& context, QWidget* parent = nullptr);

class TFormCalSel : public QDialog {
  Q_OBJECT

 public:
  explicit TFormCalSel(TAltCalendarsContext context, QWidget* parent = nullptr);
  ~TFormCalSel() override;

  bool NetworkMode = false;
  const TCalendarListFiles& ListFiles() const { return files_; }

  // ---- components
  QGroupBox* GroupBox2;
  QLabel* Label3;
  QLabel* Panel1;
  QLabel* Label1;
  QListWidget* CalListBox;
  QPushButton* BtnSelect;
  QPushButton* SBtnFont;
  QGroupBox* GroupBox1;
  QLabel* Label2;
  QLineEdit* EditCalType;
  QPushButton* BtnAdd;
  QPushButton* BtnDelete;
  QPushButton* BtnSave;
  QLabel* Panel2;
  QPushButton* BtnClose;

  // The listed names, "Main" included, in list order.
  std::vector<std::string> ListedNames() const;
  // Selects the item with this name; false when it is not listed.
  bool SelectName(const std::string& name);

  // ---- handlers
  void CalListBoxClick();
  void EditCalTypeChange();
  void ButtonAddClick();
  void ButtonDeleteClick();
  void ButtonSaveClick();
  void BtnSelectClick();
  void SBtnFontClick();
  void BtnCloseClick();

 private:
  void BuildForm();
  void LoadList();
  // The names of the list file (all but "Main").
  std::vector<std::string> StoredNames() const;
  // Writes the list; false after the user was told it failed.
  [[nodiscard]] bool StoreList();
  // Checks the entry for Add or Rename; the trimmed name, or "" after the
  // user was told why it is refused.
  std::string CheckedEntry(const std::string& renamed);
  std::string SelectedName() const;
  // Switches to the calendar; false (nothing changed) after a message.
  [[nodiscard]] bool SwitchTo(const std::string& name);
  [[nodiscard]] bool ReloadEventCache();

  TAltCalendarsContext context_;
  TRefreshPause pause_;
  TCalendarListFiles files_;
};

}  // namespace vellora::app
