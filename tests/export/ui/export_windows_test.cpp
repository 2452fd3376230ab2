// The format choice and progress windows, and the Qt host's save dialog,
// driven headless.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "export/ui/export_windows.h"
#include "export/ui/qt_export_host.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/test_application.h"

namespace vellora::exporter {
namespace {

using T = TExportType;

// The types of the calendar's export, a viewer for HTML and Word only.
std::optional<TViewer> SomeViewers(TExportType t) {
  if (t == T::xHTML || t == T::xMicrosoft_Word) {
    // QPixmap needs a running Qt application, so this function may only be called after SetUp has
    // created one.
    QPixmap p(32, 32);
    p.fill(Qt::red);
    return TViewer{"viewer.desktop", QIcon(p)};
  }
  // The clipboard answers with an empty name and a null icon. That still counts as having a
  // viewer, unlike the nullopt below, and the tests rely on the difference: HasViewer is true for
  // it, while no icon is shown.
  if (t == T::xClipboard) return TViewer{"", QIcon()};
  return std::nullopt;
}

TFormatChoiceRequest Request(T preselected, int items) {
  TFormatChoiceRequest r;
  r.Preselected = preselected;
  r.ItemCount = items;
  // The order matters: index 0 (HTML) is the fallback selection and index 1 (Word) is picked by
  // number below. SYLK is left out so that a test can preselect a type which is not on offer.
  r.Types = {T::xHTML, T::xMicrosoft_Word, T::xMicrosoft_Excel, T::xText, T::xClipboard};
  return r;
}

class ExportWindows : public ::testing::Test {
 protected:
  // Widgets can only be built once a QApplication exists, so it is brought up before each test
  // body.
  void SetUp() override { ui::TestApplication(); }
};

TEST_F(ExportWindows, CaptionCountsTheItems) {
  TExportChoiceForm twelve(Request(T::xMicrosoft_Excel, 12), SomeViewers);
  twelve.PrepareShow();
  EXPECT_EQ(twelve.windowTitle(), "Export 12 Items");
  // With a count of zero the caption drops the number instead of saying "0 Items".
  TExportChoiceForm none(Request(T::xMicrosoft_Excel, 0), SomeViewers);
  none.PrepareShow();
  EXPECT_EQ(none.windowTitle(), "Export Items");
}

TEST_F(ExportWindows, PreselectionNotAllowedSelectsTheFirstEntry) {
  TExportChoiceForm allowed(Request(T::xMicrosoft_Excel, 3), SomeViewers);
  allowed.PrepareShow();
  EXPECT_EQ(allowed.ExportTypeComboBox->currentText(), "Microsoft Excel");
  // SYLK is not among the request's types, so the form has nothing to match and falls back to
  // entry 0, HTML.
  TExportChoiceForm other(Request(T::xSYLK, 3), SomeViewers);
  other.PrepareShow();
  EXPECT_EQ(other.ExportTypeComboBox->currentIndex(), 0);
  EXPECT_EQ(other.SelectedType(), T::xHTML);
}

TEST_F(ExportWindows, RadioButtonsFollowTheViewer) {
  struct Case {
    T type;
    bool view_enabled, file_enabled, view_checked, icon;
  };
  const Case cases[] = {
      {T::xHTML, true, true, true, true},                // a viewer with an icon
      {T::xMicrosoft_Excel, false, true, false, false},  // no viewer: to a file
      {T::xClipboard, false, false, true, false},        // neither; viewing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatName(c.type));
    TExportChoiceForm form(Request(c.type, 2), SomeViewers);
    form.PrepareShow();
    EXPECT_EQ(form.ViewRadioButton->isEnabled(), c.view_enabled);
    EXPECT_EQ(form.FileRadioButton->isEnabled(), c.file_enabled);
    EXPECT_EQ(form.ViewRadioButton->isChecked(), c.view_checked);
    // ViewChoice has to agree with the radio button, including for the clipboard, where both
    // buttons are disabled and the checked one still decides.
    EXPECT_EQ(form.ViewChoice(), c.view_checked);
    EXPECT_EQ(form.IconShown(), c.icon);
  }
}

TEST_F(ExportWindows, OkAnswersTheChosenTypeAndTheViewChoice) {
  std::optional<TFormatChoice> answer;
  // RunExportChoice blocks in a modal loop, so the user's actions are queued first; the zero timer
  // fires once that loop is running and the form is the active modal widget.
  QTimer::singleShot(0, [] {
    auto* form = qobject_cast<TExportChoiceForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    form->ExportTypeComboBox->setCurrentIndex(1);  // Word
    // The change handler is run directly after the index is set, so the form takes over Word
    // before OK is pressed.
    form->ExportTypeComboBoxChange();
    form->FileRadioButton->click();
    form->OKBtn->click();
  });
  answer = RunExportChoice(Request(T::xMicrosoft_Excel, 5), SomeViewers, nullptr);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Type, T::xMicrosoft_Word);
  EXPECT_FALSE(answer->ViewOnly);

  // Closing the window without OK gives no answer at all, which the caller sees as an empty
  // optional.
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  EXPECT_FALSE(RunExportChoice(Request(T::xMicrosoft_Excel, 5), SomeViewers, nullptr));
}

TEST_F(ExportWindows, ProgressStepsAndEscStopsAtTheNextStep) {
  // The bar advances once for every two items, so 30 items give a maximum of 15, and item 2 brings
  // the value to 1.
  TProgressForm progress("Exporting...", "", "%d Items Exported in %.2f Seconds.", 30);
  EXPECT_EQ(progress.ProgressBar->maximum(), 15);
  EXPECT_EQ(progress.windowModality(), Qt::ApplicationModal);
  progress.Show();
  EXPECT_TRUE(progress.Step(1));  // not a step: nothing happens
  EXPECT_TRUE(progress.Step(2));
  EXPECT_EQ(progress.ProgressBar->value(), 1);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers the key before it returns. The form only remembers the wish to stop: item 3
  // is odd and passes, and item 4 is the next step, which returns false.
  QApplication::sendEvent(&progress, &esc);
  EXPECT_TRUE(progress.Step(3));  // between steps the window is not asked
  EXPECT_FALSE(progress.Step(4));
}

TEST_F(ExportWindows, ProgressOpenEndedShowsThePanel) {
  // A count of -1 means the total is unknown, so there is no bar to fill; the panel shows a
  // running text instead.
  TProgressForm progress("Exporting...", "Starting", "%d Items Exported in %.2f Seconds.", -1);
  progress.Show();
  EXPECT_FALSE(progress.ProgressBar->isVisible());
  EXPECT_TRUE(progress.ExportPanel->isVisible());
  EXPECT_EQ(progress.height(), 57);
  EXPECT_TRUE(progress.Step(7));
  // The elapsed seconds differ from run to run, so the check stops before them.
  EXPECT_TRUE(progress.ExportPanel->text().startsWith("7 Items Exported in "));
}

TEST_F(ExportWindows, HostSaveDialogAndViewerLookup) {
  ui::FakeDialogService dialogs;
  // The override routes dialogs to the fake while it is in scope. It is declared after the fake,
  // so it is gone before the fake is destroyed.
  ui::DialogSeam::Override use(dialogs);
  dialogs.AnswerFile("/tmp/out.xls");
  TQtExportHost host(nullptr, SomeViewers, [](const std::string&) { return true; });
  TSaveDialogRequest r;
  r.Title = "Export to Microsoft Excel File";
  // Descriptions and patterns alternate between the bars, so these four parts become two filters.
  // The pattern in parentheses is cut from the description, leaving "Microsoft Excel files".
  r.Filter = "Microsoft Excel files (*.xls)|*.xls|All Files (*.*)|*.*";
  r.DefaultExt = "xls";
  EXPECT_EQ(host.AskSaveFileName(r), std::optional<std::string>("/tmp/out.xls"));
  ASSERT_EQ(dialogs.Requests().size(), 1u);
  const ui::TFileRequest& f = dialogs.Requests()[0].file;
  ASSERT_EQ(f.filters.size(), 2u);
  EXPECT_EQ(f.filters[0].description, "Microsoft Excel files");
  EXPECT_EQ(f.filters[0].patterns, std::vector<std::string>{"*.xls"});
  EXPECT_EQ(f.caption, "Export to Microsoft Excel File");
  EXPECT_TRUE(host.HasViewer(T::xHTML));
  EXPECT_FALSE(host.HasViewer(T::xMicrosoft_Excel));
  EXPECT_TRUE(host.HasViewer(T::xClipboard));
  EXPECT_EQ(MimeTypeOfExtension("htm"), "text/html");
}

}  // namespace
}  // namespace vellora::exporter
