// The real file and folder choosers, driven offscreen: the extension a typed
// name gets, the filter reported, the question before a file is replaced,
// and cancelling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/ui/dialog_service.h"
#include "tests/platform/ui/dialogs/dialog_driver.h"
#include "tests/platform/ui/support/test_application.h"

namespace vellora::ui {
namespace {

namespace fs = std::filesystem;

// Filters are selected by their full text, so these must equal the names and patterns of
// SaveRequest() as Qt writes them, or the selection would not take.
const char kJpeg[] = "JPEG File (*.jpg)";
const char kBitmap[] = "Bitmap File (*.bmp)";

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    // mkdtemp replaces the six X's in place, so it needs a writable string that ends in them.
    // folder_ takes the result once the call has succeeded.
    std::string pattern = (fs::temp_directory_path() / "vellora-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The month picture's save chooser.
  TFileRequest SaveRequest() const {
    return {"Select Folder and Enter Bitmap Name",
            folder_.string(),
            "",
            "jpg",
            {{"JPEG File", {"*.jpg"}}, {"Bitmap File", {"*.bmp"}}}};
  }

  // Makes a step that runs later, inside the chooser's modal loop. It copies the two pointers and
  // not the text, so both strings must outlive the driver, as the literals used here do.
  static TDialogDriver::Step Choose(const char* filter, const char* name) {
    return [=](QDialog& d) {
      auto* chooser = qobject_cast<QFileDialog*>(&d);
      ASSERT_NE(chooser, nullptr);
      chooser->selectNameFilter(QString::fromUtf8(filter));
      chooser->selectFile(QString::fromUtf8(name));
      // QFileDialog keeps accept() protected; the call goes through QDialog, where it is public,
      // and still reaches the override.
      d.accept();  // the chooser's own accept, which checks the name
    };
  }

  fs::path folder_;
};

TEST_F(FileDialogTest, ATypedNameGetsTheExtensionOfTheFilterInForce) {
  struct Case {
    const char* filter;
    const char* typed;
    const char* saved;
    int filter_index;
  };
  // The filter beats the default extension: month under the bitmap filter becomes month.bmp
  // although the request says jpg. A name with an extension of its own keeps it, as month.png
  // does.
  const Case cases[] = {
      {kJpeg, "month", "month.jpg", 0},
      {kBitmap, "month", "month.bmp", 1},
      {kBitmap, "month.png", "month.png", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The driver has to exist before SaveFile is called, because that call blocks until the
    // chooser closes and the step runs from a timer in its loop.
    TDialogDriver driver({Choose(c.filter, c.typed)});
    std::optional<TFileAnswer> answer = DialogSeam::Current().SaveFile(SaveRequest());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->path, (folder_ / c.saved).string());
    EXPECT_EQ(answer->filter_index, c.filter_index);
  }
}

TEST_F(FileDialogTest, ReplacingAFileIsAskedForOnceTheNameIsComplete) {
  // The existing file is month.jpg but the typed name is month, so the question comes up only if
  // the extension is added before the check.
  std::ofstream(folder_ / "month.jpg") << "old";
  std::string question;
  // The button is copied into the step, which runs after this call has returned; question is held
  // by reference so that the test can read it afterwards.
  auto answer = [&](const char* button) {
    return [&question, button](QDialog& d) {
      auto* message = d.findChild<QLabel*>(QStringLiteral("Message"));
      ASSERT_NE(message, nullptr);
      question = message->text().toStdString();
      EXPECT_EQ(d.windowTitle().toStdString(), "Select Folder and Enter Bitmap Name");
      TDialogDriver::Click(d, button);
    };
  };
  {
    // No: back in the chooser, which the user then cancels.
    TDialogDriver driver({Choose(kJpeg, "month"), answer("No"), [](QDialog& d) { d.reject(); }});
    EXPECT_FALSE(DialogSeam::Current().SaveFile(SaveRequest()).has_value());
    EXPECT_EQ(question, "month.jpg already exists.\nDo you want to replace it?");
  }
  {
    TDialogDriver driver({Choose(kJpeg, "month"), answer("Yes")});
    std::optional<TFileAnswer> chosen = DialogSeam::Current().SaveFile(SaveRequest());
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->path, (folder_ / "month.jpg").string());
  }
  {
    TFileRequest quiet = SaveRequest();
    // The file is still there, but the driver has a single step, so a question would find no step
    // to answer it.
    quiet.overwrite_prompt = false;
    TDialogDriver driver({Choose(kJpeg, "month")});
    EXPECT_TRUE(DialogSeam::Current().SaveFile(quiet).has_value());
  }
}

TEST_F(FileDialogTest, OpenAndFolderChoosersReturnTheChoiceOrNothing) {
  std::ofstream(folder_ / "event.dat") << "x";
  fs::create_directory(folder_ / "data folder");
  const TFileRequest open{
      "Select Calendar Database", folder_.string(), "", "dat", {{"Calendar Data", {"event.dat"}}}};
  {
    TDialogDriver driver({Choose("Calendar Data (event.dat)", "event.dat")});
    std::optional<TFileAnswer> chosen = DialogSeam::Current().OpenFile(open);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->path, (folder_ / "event.dat").string());
  }
  {
    TDialogDriver driver({[](QDialog& d) { d.reject(); }});
    EXPECT_FALSE(DialogSeam::Current().OpenFile(open).has_value());
  }
  {
    // Accepted with nothing typed, the chooser gives the folder it started in.
    TDialogDriver driver({[](QDialog& d) { d.accept(); }});
    EXPECT_EQ(DialogSeam::Current().ChooseFolder("Select new database folder and click OK",
                                                 (folder_ / "data folder").string()),
              (folder_ / "data folder").string());
  }
  {
    TDialogDriver driver({[](QDialog& d) { d.reject(); }});
    EXPECT_FALSE(DialogSeam::Current().ChooseFolder("", folder_.string()).has_value());
  }
}

// What the user types into the name field, which has the focus (as while
// typing: Qt then leaves the text as it is).
void TypeInto(QDialog& d, const std::string& typed) {
  auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  // A widget has the focus only in an active window, so activation is awaited before the focus is
  // set.
  d.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
  edit->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(edit->hasFocus());
  edit->setText(QString::fromStdString(typed));
}

// The typed name, then the chooser's own accept.
TDialogDriver::Step Type(const std::string& typed) {
  // The text is copied because a caller may pass a temporary that is gone when the step runs.
  return [typed](QDialog& d) {
    // A failed assertion in TypeInto returns from TypeInto alone, so accept() still runs; the
    // driver then rejects the chooser if it is still visible.
    TypeInto(d, typed);
    d.accept();
  };
}

TEST_F(FileDialogTest, ATypedNameIsTakenAsTypedWhateverItHolds) {
  // Quotes stand at the end, in the middle and round the whole name, since Qt's chooser can read
  // them as marks around several file names.
  const char* const names[] = {"dbq\"",
                               "a\"b",
                               "\"quoted\"",
                               "it's",
                               "back\\slash",
                               "with space ",
                               "Kalender \u00e4\u00f6 \u65e5"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    fs::create_directory(folder_ / name);
    std::ofstream(folder_ / name / "event.dat") << "x";
    {
      TDialogDriver driver({Type(name)});
      EXPECT_EQ(DialogSeam::Current().ChooseFolder("Select new database folder and click OK",
                                                   folder_.string()),
                (folder_ / name).string());
    }
    {
      // The typed text is a path relative to the start folder, so here the unusual characters sit
      // in its directory part.
      TDialogDriver driver({Type(std::string(name) + "/event.dat")});
      const std::optional<TFileAnswer> chosen =
          DialogSeam::Current().OpenFile({"Select Calendar Database",
                                          folder_.string(),
                                          "",
                                          "dat",
                                          {{"Calendar Data", {"event.dat"}}}});
      ASSERT_TRUE(chosen.has_value());
      EXPECT_EQ(chosen->path, (folder_ / name / "event.dat").string());
    }
  }
  // A folder that is not there is said, and the chooser stays open: never
  // the folder shown instead.
  // The message opens inside the chooser's accept: it is answered from
  // there, then the chooser is cancelled.
  std::string said;
  bool stayed_open = false;
  TDialogDriver driver({[&](QDialog& d) {
    TypeInto(d, "missing\"");
    // A std::function, so that the lambda can schedule itself again. Until the message is up the
    // active modal widget may be the chooser itself, hence the comparison with &d.
    std::function<void()> answer = [&] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (box == nullptr || box == &d || !box->isVisible()) {
        QTimer::singleShot(10, &d, answer);
        return;
      }
      if (auto* message = box->findChild<QLabel*>(QStringLiteral("Message"))) {
        said = message->text().toStdString();
      }
      TDialogDriver::Click(*box, "OK");
    };
    // Must be queued before accept(), which does not return until the message is closed.
    QTimer::singleShot(0, &d, answer);
    d.accept();
    // Read between accept() and reject(), because rejecting hides the chooser.
    stayed_open = d.isVisible();
    d.reject();
  }});
  EXPECT_FALSE(DialogSeam::Current().ChooseFolder("", folder_.string()).has_value());
  EXPECT_TRUE(stayed_open);
  // The message gives the full path, with the typed quote kept.
  EXPECT_EQ(said, "No folder " + (folder_ / "missing\"").string() + ".");
}

}  // namespace
}  // namespace vellora::ui
