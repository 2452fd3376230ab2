/*
 * Builds the two dialogs of an export and keeps their widgets in step with the state that callers
 * read. Showing the choice form runs its preparation once: it preselects a format, then runs the
 * type-change step, which asks viewers_ about that format and sets the radio buttons, the icon and
 * view_. Ok copies the selected type into chosen_, and RunExportChoice reads both results when the
 * modal loop ends. The progress form is driven from inside the export loop, so it pumps events
 * itself to stay painted and responsive.
 */
#include "export/ui/export_windows.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <algorithm>

#include "platform/rtl/format.h"

namespace vellora::exporter {

TExportChoiceForm::TExportChoiceForm(const TFormatChoiceRequest& request, TViewerQuery viewers,
                                     QWidget* parent)
    : QDialog(parent),
      request_(request),
      viewers_(std::move(viewers)),
      chosen_(request.Preselected) {
  setFixedSize(400, 125);
  GroupBox1 = new QGroupBox("Please choose an Export Format ", this);
  GroupBox1->setGeometry(8, 8, 297, 105);
  ExportTypeComboBox = new QComboBox(GroupBox1);
  ExportTypeComboBox->setGeometry(16, 24, 265, ExportTypeComboBox->sizeHint().height());
  ExportTypeComboBox->setMaxVisibleItems(10);
  for (TExportType t : request_.Types)
    ExportTypeComboBox->addItem(QString::fromStdString(FormatName(t)));
  ViewRadioButton = new QRadioButton("&View on Screen", GroupBox1);
  ViewRadioButton->setGeometry(16, 56, 227, 17);
  ViewRadioButton->setChecked(true);
  FileRadioButton = new QRadioButton("Export to &File", GroupBox1);
  FileRadioButton->setGeometry(16, 76, 227, 17);
  Image1 = new QLabel(GroupBox1);
  Image1->setGeometry(247, 58, 32, 32);
  OKBtn = new QPushButton("&Ok", this);
  OKBtn->setGeometry(316, 15, 75, 25);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton("&Cancel", this);
  CancelBtn->setGeometry(316, 45, 75, 25);
  ExportTypeComboBox->setFocus();

  // activated reports a choice by the user, not a setCurrentIndex from code, so PrepareShow has to
  // run the type-change step itself.
  connect(ExportTypeComboBox, &QComboBox::activated, this,
          [this](int) { ExportTypeComboBoxChange(); });
  // toggled also fires for the button that is switched off; the test on the flag lets the newly
  // checked button alone decide view_.
  connect(ViewRadioButton, &QRadioButton::toggled, this, [this](bool on) {
    if (on) view_ = true;
  });
  connect(FileRadioButton, &QRadioButton::toggled, this, [this](bool on) {
    if (on) view_ = false;
  });
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// The preparation runs before the window appears, and prepared_ keeps a later show from throwing
// away what the user has selected since.
void TExportChoiceForm::showEvent(QShowEvent* event) {
  if (!prepared_) PrepareShow();
  QDialog::showEvent(event);
}

void TExportChoiceForm::PrepareShow() {
  prepared_ = true;
  setWindowTitle(request_.ItemCount > 0
                     ? QString::fromStdString(rtl::Format("Export %d Items", {request_.ItemCount}))
                     : QString("Export Items"));
  // The entries were filled from the same FormatName texts, so an exact, case-sensitive match
  // finds the preselected type if it is among the allowed ones.
  const int found =
      ExportTypeComboBox->findText(QString::fromStdString(FormatName(request_.Preselected)),
                                   Qt::MatchFixedString | Qt::MatchCaseSensitive);
  // A preselected type that is not in the list gives -1, and the first entry is taken instead.
  ExportTypeComboBox->setCurrentIndex(found >= 0 ? found : 0);
  ExportTypeComboBoxChange();
}

TExportType TExportChoiceForm::SelectedType() const {
  return ExportTypeFromName(ExportTypeComboBox->currentText().toStdString());
}

// Three cases: with a viewer both buttons are enabled and View is checked; without one View is
// disabled and File is checked; for the clipboard both are disabled and View stays checked. A
// change of type therefore resets an earlier choice of File when the new type has a viewer.
void TExportChoiceForm::ExportTypeComboBoxChange() {
  const TExportType type = SelectedType();
  const bool clipboard = type == TExportType::xClipboard;
  // Calling an empty std::function throws, so viewers_ is tested first; an empty list is not asked
  // about either.
  const std::optional<TViewer> viewer =
      viewers_ && ExportTypeComboBox->count() > 0 ? viewers_(type) : std::nullopt;
  // This must come before the next line, which reads the enabled state of this button.
  FileRadioButton->setEnabled(!clipboard);
  ViewRadioButton->setEnabled(viewer.has_value() && FileRadioButton->isEnabled());
  if (ViewRadioButton->isEnabled() || clipboard) {
    ViewRadioButton->setChecked(true);
    // Set directly as well, because setChecked on a button that is already checked emits no
    // signal.
    view_ = true;
    ShowIcon(viewer ? viewer->Icon : QIcon());
  } else {
    if (FileRadioButton->isEnabled()) {
      FileRadioButton->setChecked(true);
      view_ = false;
    }
    ShowIcon(QIcon());
  }
}

void TExportChoiceForm::ShowIcon(const QIcon& icon) {
  if (icon.isNull())
    Image1->clear();
  else
    Image1->setPixmap(icon.pixmap(32, 32));
}

bool TExportChoiceForm::IconShown() const {
  return !Image1->pixmap().isNull();
}

void TExportChoiceForm::OKBtnClick() {
  chosen_ = SelectedType();
  accept();
}

std::optional<TFormatChoice> RunExportChoice(const TFormatChoiceRequest& request,
                                             const TViewerQuery& viewers, QWidget* parent) {
  // The form lives on the stack, so its answers are copied into the result before it goes out of
  // scope.
  TExportChoiceForm form(request, viewers, parent);
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return TFormatChoice{form.ChosenType(), form.ViewChoice()};
}

// ---------------------------------------------------------------------------

TProgressForm::TProgressForm(const std::string& caption, const std::string& panel_text,
                             const std::string& panel_format, int expected, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      steps_(expected),
      panel_format_(panel_format) {
  setWindowTitle(QString::fromStdString(caption));
  // No command of another window may start inside an export.
  setWindowModality(Qt::ApplicationModal);
  // The clock starts with the construction, so the seconds in the panel text include the time
  // before the first step.
  started_.start();
  ProgressBar = new QProgressBar(this);
  ProgressBar->setGeometry(8, 8, 249, 16);
  ProgressBar->setRange(0, 100);
  ProgressBar->setTextVisible(false);
  ExportPanel = new QLabel(QString::fromStdString(panel_text), this);
  ExportPanel->setGeometry(8, 4, 249, 21);
  ExportPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  ExportPanel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ExportPanel->hide();
  if (steps_.OpenEnded()) {
    ProgressBar->hide();
    ExportPanel->show();
    setFixedSize(263, 57);
  } else {
    // The bar counts steps, not rows; Step moves it by one position at a time.
    ProgressBar->setRange(0, steps_.Maximum());
    setFixedSize(263, 32);
  }
}

void TProgressForm::Show() {
  show();
  // The caller goes straight on with the export, so the window is painted here and not at some
  // later return to the event loop.
  QApplication::processEvents();
}

void TProgressForm::Hide() {
  hide();
}

// Rows between two steps return at once, which keeps event handling and repainting out of most
// rows.
bool TProgressForm::Step(int index) {
  if (!steps_.IsStep(index)) return true;
  if (steps_.OpenEnded()) {
    // elapsed gives milliseconds: 2500 becomes 2.5. The US settings keep the number's form
    // independent of the user's locale.
    const double seconds = static_cast<double>(started_.elapsed()) / 1000.0;
    ExportPanel->setText(QString::fromStdString(
        rtl::Format(panel_format_, {index, seconds}, rtl::UsFormatSettings())));
    QApplication::processEvents();
    return true;
  }
  // Waiting events run first, so an Esc or a click on the close button is already reflected in
  // isVisible below. A form that was not shown yet answers false too, so Show has to come before
  // the first step.
  QApplication::processEvents();
  steps_.Advance();
  ProgressBar->setValue(steps_.Position());
  return isVisible();
}

}  // namespace vellora::exporter
