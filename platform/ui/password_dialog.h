// The dialog through which a user gives the table passwords of a session:
// an edit box that hides what is typed, Add, Remove and Remove all buttons
// that change the session's password list at once, OK (adds the typed text,
// if any, and confirms) and Cancel.
//
// Contract: the dialog only calls the keeper's three operations; it keeps no
// password itself beyond the edit box's text. OK is enabled while the edit
// box holds text or a password was added while the dialog was shown; Add and
// Remove while it holds text.
// Who may call: the session component's password request, on the GUI thread.
#pragma once

#include <QDialog>
#include <string>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace vellora::ui {

// The password list the dialog edits (a session's).
class TPasswordKeeper {
 public:
  virtual ~TPasswordKeeper();
  virtual void AddPassword(const std::string& password) = 0;
  virtual void RemovePassword(const std::string& password) = 0;
  virtual void RemoveAllPasswords() = 0;
};

// Adapts any session type with those three operations.
template <typename Session>
class TSessionPasswordKeeper : public TPasswordKeeper {
 public:
  explicit TSessionPasswordKeeper(Session& session) : session_(session) {}
  void AddPassword(const std::string& p) override { session_.AddPassword(p); }
  void RemovePassword(const std::string& p) override { session_.RemovePassword(p); }
  void RemoveAllPasswords() override { session_.RemoveAllPasswords(); }

 private:
  Session& session_;
};

class TKovrinPasswordDialog : public QDialog {
  Q_OBJECT

 public:
  TKovrinPasswordDialog(TPasswordKeeper& session, QWidget* parent = nullptr);
  ~TKovrinPasswordDialog() override;

  bool PasswordAdded() const { return password_added_; }

  QGroupBox* GroupBox1;
  QLineEdit* Edit;
  QPushButton* AddButton;
  QPushButton* RemoveButton;
  QPushButton* RemoveAllButton;
  QPushButton* OKButton;
  QPushButton* CancelButton;

 public slots:
  void EditChange();
  void AddButtonClick();
  void RemoveButtonClick();
  void RemoveAllButtonClick();
  void OKButtonClick();

 private:
  std::string Text() const;

  TPasswordKeeper& session_;
  bool password_added_ = false;
};

// Shows the dialog modally for session; true when it closed with OK.
[[nodiscard]] bool ShowPasswordDialog(TPasswordKeeper& session, QWidget* parent = nullptr);

}  // namespace vellora::ui
