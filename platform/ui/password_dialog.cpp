/*
 * Shows a small fixed-size dialog that passes password changes straight to the keeper. Add, Remove
 * and Remove all act at once, so Cancel does not take them back; OK first adds whatever is still
 * typed. EditChange sets which buttons are enabled from the edit box and password_added_, and runs
 * on every change of the text.
 */
#include "platform/ui/password_dialog.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace vellora::ui {

TPasswordKeeper::~TPasswordKeeper() = default;

// Only a reference to session is kept, so the keeper must outlive the dialog.
TKovrinPasswordDialog::TKovrinPasswordDialog(TPasswordKeeper& session, QWidget* parent)
    : QDialog(parent), session_(session) {
  setWindowTitle(QStringLiteral("Enter password"));
  setFixedSize(273, 132);

  GroupBox1 = new QGroupBox(QStringLiteral("Password"), this);
  GroupBox1->setGeometry(8, 8, 257, 81);

  Edit = new QLineEdit(GroupBox1);
  Edit->setGeometry(16, 18, 225, 21);
  Edit->setEchoMode(QLineEdit::Password);

  AddButton = new QPushButton(QStringLiteral("&Add"), GroupBox1);
  AddButton->setGeometry(16, 46, 65, 25);
  AddButton->setEnabled(false);
  // Buttons in a dialog are auto-default unless told otherwise, and a focused one would take
  // Enter; with this off, Enter goes to OK.
  AddButton->setAutoDefault(false);

  RemoveButton = new QPushButton(QStringLiteral("&Remove"), GroupBox1);
  RemoveButton->setGeometry(88, 46, 65, 25);
  RemoveButton->setEnabled(false);
  RemoveButton->setAutoDefault(false);

  RemoveAllButton = new QPushButton(QStringLiteral("Re&move all"), GroupBox1);
  RemoveAllButton->setGeometry(160, 46, 81, 25);
  RemoveAllButton->setAutoDefault(false);

  OKButton = new QPushButton(QStringLiteral("&OK"), this);
  OKButton->setGeometry(109, 98, 75, 25);
  OKButton->setDefault(true);
  OKButton->setEnabled(false);

  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setGeometry(190, 98, 75, 25);
  CancelButton->setAutoDefault(false);

  connect(Edit, &QLineEdit::textChanged, this, &TKovrinPasswordDialog::EditChange);
  connect(AddButton, &QPushButton::clicked, this, &TKovrinPasswordDialog::AddButtonClick);
  connect(RemoveButton, &QPushButton::clicked, this, &TKovrinPasswordDialog::RemoveButtonClick);
  connect(RemoveAllButton, &QPushButton::clicked, this,
          &TKovrinPasswordDialog::RemoveAllButtonClick);
  connect(OKButton, &QPushButton::clicked, this, &TKovrinPasswordDialog::OKButtonClick);
  // Escape also rejects: QDialog's own cancel key.
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  Edit->setFocus();
}

TKovrinPasswordDialog::~TKovrinPasswordDialog() = default;

std::string TKovrinPasswordDialog::Text() const {
  return Edit->text().toStdString();
}

void TKovrinPasswordDialog::EditChange() {
  const bool has_text = !Edit->text().isEmpty();
  AddButton->setEnabled(has_text);
  RemoveButton->setEnabled(has_text);
  // After an Add the box is empty, yet the user must still be able to confirm.
  OKButton->setEnabled(has_text || password_added_);
}

void TKovrinPasswordDialog::AddButtonClick() {
  session_.AddPassword(Text());
  // Must be set before the last EditChange below, or OK would be disabled with the box empty.
  password_added_ = true;
  Edit->clear();
  EditChange();  // clearing an already empty box sends no change
  Edit->setFocus();
}

void TKovrinPasswordDialog::RemoveButtonClick() {
  session_.RemovePassword(Text());
  // The change signal runs EditChange, which disables Add and Remove again.
  Edit->clear();
  Edit->setFocus();
}

void TKovrinPasswordDialog::RemoveAllButtonClick() {
  // Text still in the edit box is left there, and OK would add it.
  session_.RemoveAllPasswords();
  Edit->setFocus();
}

void TKovrinPasswordDialog::OKButtonClick() {
  const std::string text = Text();
  // The box may be empty here when passwords were added earlier; the check keeps an empty one off
  // the list.
  if (!text.empty()) session_.AddPassword(text);
  accept();
}

bool ShowPasswordDialog(TPasswordKeeper& session, QWidget* parent) {
  TKovrinPasswordDialog dialog(session, parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace vellora::ui
