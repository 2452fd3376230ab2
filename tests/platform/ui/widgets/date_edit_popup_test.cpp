// The date edit: how patterns write and read dates, that a text which is no
// date stays as typed, and when the date is reported (Enter, focus out, a day
// picked in the calendar; never per keystroke nor for the program's own sets).
#include "platform/ui/date_edit_popup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "tests/platform/ui/widgets/widget_test_app.h"

namespace vellora::ui {
namespace {

class DateEditPopupTest : public ::testing::Test {
 protected:
  void SetUp() override { WidgetTestApp(); }
};

TEST_F(DateEditPopupTest, PatternsWriteDatesInTheirOrder) {
  struct Case {
    const char* pattern;
    QDate date;
    const char* text;
  };
  const Case cases[] = {
      {"mm/dd/yyyy", QDate(2024, 3, 5), "03/05/2024"},
      {"dd.mm.yyyy", QDate(2024, 3, 5), "05.03.2024"},
      {"yyyy-mm-dd", QDate(2024, 3, 5), "2024-03-05"},
      {"d/m/yyyy", QDate(2024, 11, 22), "22/11/2024"},
      {"d/m/yyyy", QDate(2024, 3, 5), "5/3/2024"},
      {"dd/mm/yy", QDate(1995, 11, 22), "22/11/95"},
      {"yyyy-mm-dd", QDate(987, 1, 2), "0987-01-02"},
  };
  TDateEditPopup edit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    ASSERT_TRUE(edit.SetDisplayFormat(QString::fromLatin1(c.pattern)));
    edit.SetDate(c.date);
    EXPECT_EQ(edit.Text(), QString::fromLatin1(c.text));
    EXPECT_EQ(edit.Date(), c.date) << "a written date reads back";
  }
}

TEST_F(DateEditPopupTest, TextsReadAsDatesOnlyWhenTheyAreOne) {
  struct Case {
    const char* pattern;
    const char* text;
    std::optional<QDate> date;
  };
  const Case cases[] = {
      {"dd/mm/yyyy", "31/02/xx", std::nullopt},
      {"dd/mm/yyyy", "31/02/2024", std::nullopt},  // no such day
      {"dd/mm/yyyy", "29/02/2024", QDate(2024, 2, 29)},
      {"dd/mm/yyyy", "29/02/2023", std::nullopt},
      {"dd/mm/yyyy", " 1/2/2024 ", QDate(2024, 2, 1)},
      {"dd/mm/yyyy", "01.02.2024", std::nullopt},  // another separator
      {"dd/mm/yyyy", "01/02/2024/", std::nullopt},
      {"dd/mm/yyyy", "01//2024", std::nullopt},
      {"dd/mm/yyyy", "001/02/2024", std::nullopt},
      {"dd/mm/yyyy", "01/02/224", std::nullopt},  // three-digit year
      {"dd/mm/yyyy", "01/02/24", QDate(2024, 2, 1)},
      {"dd/mm/yyyy", "01/02/50", QDate(1950, 2, 1)},
      {"dd/mm/yyyy", "+1/02/2024", std::nullopt},
      {"mm/dd/yyyy", "02/01/2024", QDate(2024, 2, 1)},
      {"mm/dd/yyyy", "13/01/2024", std::nullopt},
      {"yyyy-mm-dd", "2024-12-31", QDate(2024, 12, 31)},
      {"yyyy-mm-dd", "31-12-2024", std::nullopt},
      {"yyyy-mm-dd", "0000-01-01", std::nullopt},
      {"yyyy-mm-dd", "", std::nullopt},
  };
  TDateEditPopup edit;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.text);
    ASSERT_TRUE(edit.SetDisplayFormat(QString::fromLatin1(c.pattern)));
    edit.SetText(QString::fromLatin1(c.text));
    EXPECT_EQ(edit.Date(), c.date);
    EXPECT_EQ(edit.Text(), QString::fromLatin1(c.text)) << "the text stays as set";
  }
}

TEST_F(DateEditPopupTest, RefusesPatternsItCannotRead) {
  TDateEditPopup edit;
  ASSERT_TRUE(edit.SetDisplayFormat(QStringLiteral("dd.mm.yyyy")));
  for (const char* bad : {"", "dd/mm", "dd/mm/yyy", "dd/mm-yyyy", "dd/dd/yyyy", "ddmmyyyy",
                          "dd//mm/yyyy", "dd/mm/yyyy/", "dd mm yyyy", "ddd/mm/yyyy"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(edit.SetDisplayFormat(QString::fromLatin1(bad)));
    EXPECT_EQ(edit.DisplayFormat(), QStringLiteral("dd.mm.yyyy"));
  }
}

// A shown window with the date edit, a second edit to move the focus to, and
// a default button that Enter must not press; reports counts DateCommitted.
class DateEditFormTest : public ::testing::Test {
 protected:
  DateEditFormTest() {
    auto* layout = new QVBoxLayout(&dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(date);
    layout->addWidget(other);
    layout->addWidget(ok);
  }
  void SetUp() override { ASSERT_TRUE(ShowActive(dialog)); }

  QApplication& app_ = WidgetTestApp();  // before any widget
  QDialog dialog;
  TDateEditPopup* date = new TDateEditPopup(&dialog);  // owned by the dialog
  QLineEdit* other = new QLineEdit(&dialog);
  QSignalSpy reports{date, &TDateEditPopup::DateCommitted};
};

TEST_F(DateEditFormTest, ReportsACommittedTextThatIsADate) {
  enum Commit { kEnter, kFocusOut };
  struct Case {
    const char* pattern;
    const char* typed;
    Commit commit;
    std::optional<QDate> reported;
  };
  const Case cases[] = {
      {"dd/mm/yyyy", "31/02/xx", kEnter, std::nullopt},
      {"dd/mm/yyyy", "31/02/xx", kFocusOut, std::nullopt},
      // "03/15/20" on the way is already a date (2020); typing must not report it.
      {"mm/dd/yyyy", "03/15/2024", kEnter, QDate(2024, 3, 15)},
      {"yyyy-mm-dd", "2025-01-31", kFocusOut, QDate(2025, 1, 31)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.commit == kEnter ? " Enter" : " focus out"));
    ASSERT_TRUE(date->SetDisplayFormat(QString::fromLatin1(c.pattern)));
    date->SetText(QString());
    reports.clear();
    date->setFocus();
    QTest::keyClicks(date->LineEdit(), QString::fromLatin1(c.typed));
    EXPECT_EQ(reports.count(), 0) << "reported while typing";
    if (c.commit == kEnter) {
      QTest::keyClick(date->LineEdit(), Qt::Key_Return);
    } else {
      other->setFocus();
    }
    EXPECT_EQ(date->Text(), QString::fromLatin1(c.typed)) << "the text stays as typed";
    if (c.reported) {
      ASSERT_EQ(reports.count(), 1);
      EXPECT_EQ(reports.at(0).at(0).toDate(), *c.reported);
    } else {
      EXPECT_EQ(reports.count(), 0);
    }
    EXPECT_EQ(dialog.result(), 0) << "Enter pressed the dialog's default button";
    EXPECT_TRUE(dialog.isVisible());
  }
}

TEST_F(DateEditFormTest, OnlyTheUsersChangesAreReported) {
  date->setFocus();
  QTest::keyClicks(date->LineEdit(), QStringLiteral("03/15/2024"));
  QTest::keyClick(date->LineEdit(), Qt::Key_Return);
  ASSERT_EQ(reports.count(), 1);
  // Unchanged since: neither Enter nor leaving reports again.
  QTest::keyClick(date->LineEdit(), Qt::Key_Return);
  other->setFocus();
  EXPECT_EQ(reports.count(), 1);

  // The program's own sets are not reported, committed or not.
  date->setFocus();
  date->SetDate(QDate(2024, 7, 4));
  date->SetText(QStringLiteral("07/05/2024"));
  QTest::keyClick(date->LineEdit(), Qt::Key_Return);
  other->setFocus();
  EXPECT_EQ(reports.count(), 1);
}

TEST_F(DateEditFormTest, PicksADayFromTheCalendarWithAMondayStart) {
  ASSERT_TRUE(date->SetDisplayFormat(QStringLiteral("dd.mm.yyyy")));
  date->SetFirstDayOfWeek(Qt::Monday);
  date->SetText(QStringLiteral("05.03.2024"));

  QTest::mouseClick(date->Button(), Qt::LeftButton);
  ASSERT_TRUE(date->PopupVisible());
  QCalendarWidget* calendar = date->Calendar();
  EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Monday);
  EXPECT_EQ(calendar->selectedDate(), QDate(2024, 3, 5)) << "opens on the text's date";
  // The first column of the month grid is Monday: 4 March 2024 is a Monday.
  auto* view = calendar->findChild<QTableView*>();
  ASSERT_NE(view, nullptr);
  const QAbstractItemModel* days = view->model();
  const int header_row = 0;
  EXPECT_EQ(days->data(days->index(header_row, 0)).toString(),
            calendar->locale().dayName(Qt::Monday, QLocale::ShortFormat));

  // One day on with the arrow key, then Enter picks it.
  QTest::keyClick(view, Qt::Key_Right);
  EXPECT_EQ(reports.count(), 0) << "moving in the calendar is no pick";
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_FALSE(date->PopupVisible());
  EXPECT_EQ(date->Text(), QStringLiteral("06.03.2024"));
  ASSERT_EQ(reports.count(), 1);
  EXPECT_EQ(reports.at(0).at(0).toDate(), QDate(2024, 3, 6));
  EXPECT_EQ(dialog.result(), 0);
}

TEST_F(DateEditFormTest, ASundayStartAndAClickedDay) {
  ASSERT_TRUE(date->SetDisplayFormat(QStringLiteral("yyyy-mm-dd")));
  date->SetFirstDayOfWeek(Qt::Sunday);
  date->SetText(QStringLiteral("2024-03-05"));
  date->ShowPopup();
  ASSERT_TRUE(date->PopupVisible());
  QCalendarWidget* calendar = date->Calendar();
  EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Sunday);

  // Click the cell of 20 March 2024: with a Sunday start, 1 March (a Friday)
  // sits in column 5 of the first week row; the 20th is a Wednesday, column 3,
  // three weeks on.
  auto* view = calendar->findChild<QTableView*>();
  ASSERT_NE(view, nullptr);
  const QModelIndex cell = view->model()->index(1 + 3, 3);
  ASSERT_EQ(view->model()->data(cell).toString(), QStringLiteral("20"));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                    view->visualRect(cell).center());
  EXPECT_FALSE(date->PopupVisible());
  EXPECT_EQ(date->Text(), QStringLiteral("2024-03-20"));
  ASSERT_EQ(reports.count(), 1);
  EXPECT_EQ(reports.at(0).at(0).toDate(), QDate(2024, 3, 20));
}

}  // namespace
}  // namespace vellora::ui
