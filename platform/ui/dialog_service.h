// Message dialogs and the file, folder and font choosers, behind one seam so
// that windows can be driven headless: tests install a scripted fake
// (tests/platform/ui/support/fake_dialog_service.h) that answers each request
// in turn and records what was asked.
//
// Contract: dialog types, button sets and modal results are fixed numbers
// (the button set a bit mask): callers compare results with them, so a
// value never changes its number. Each request shows one modal dialog and
// returns what the user chose; the real service shows text as plain text.
// Who may call: any window or command, on the GUI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/seam.h"

class QWidget;

namespace vellora::ui {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Button set: an OR of these bits.
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
  mbHelp = 1u << 10,
};
using TMsgDlgButtons = unsigned;
inline constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
inline constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

// Modal results.
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10,
};

struct TMessageRequest {
  std::string caption;  // empty: the application title
  std::string text;
  TMsgDlgType type = mtInformation;
  TMsgDlgButtons buttons = mbOK;
  int help_context = 0;  // the Help button opens this help context
};

// One filter of a file chooser: "Bitmap File" and its patterns; the chooser
// shows "Bitmap File (*.bmp)".
struct TFileFilter {
  std::string description;            // without the patterns
  std::vector<std::string> patterns;  // "*.bmp", "*.jpg"
};

struct TFileRequest {
  std::string caption;
  std::string folder;     // initial folder; empty: the current one
  std::string file_name;  // initial file name
  // Appended when the user types no extension ("jpg"); the extension of the
  // filter in force is appended instead when that filter is one plain
  // "*.ext" pattern, so that the name matches the format chosen. An open
  // chooser appends only to a name that does not exist as typed.
  std::string default_ext;
  std::vector<TFileFilter> filters;
  int filter_index = 0;          // chosen filter, 0-based
  bool must_exist = false;       // open: the file must exist
  bool overwrite_prompt = true;  // save: ask before replacing a file
  int help_context = 0;
};

struct TFileAnswer {
  std::string path;      // absolute
  int filter_index = 0;  // the filter in force when the user confirmed
};

// Font styles as flags.
enum TFontStyle : unsigned { fsBold = 1u, fsItalic = 2u, fsUnderline = 4u, fsStrikeOut = 8u };
using TFontStyles = unsigned;

struct TFontChoice {
  std::string name;  // family, at most the request's byte limit
  int size = 8;      // points
  TFontStyles style = 0;
  unsigned color = 0;  // COLORREF (blue in the high byte)
};

struct TFontRequest {
  TFontChoice initial;
  int min_size = 0;                // 0: no limit
  int max_size = 0;                // 0: no limit
  std::size_t max_name_bytes = 0;  // 0: no limit; longer family names are not offered
  bool show_effects = true;        // underline, strike-out and colour
  int help_context = 0;
};

class DialogService {
 public:
  virtual ~DialogService();

  // A modal message dialog; returns the TModalResult of the button pressed.
  // Esc and the window's close button answer MessageDlgEscapeResult(buttons).
  // A Help button opens help_context and leaves the dialog open.
  virtual int MessageDlg(const TMessageRequest& request) = 0;

  // A plain message box: the application title, the text and OK.
  virtual void ShowMessage(const std::string& text) = 0;

  // Choosers: nothing when the user cancels.
  [[nodiscard]] virtual std::optional<TFileAnswer> OpenFile(const TFileRequest& request) = 0;
  [[nodiscard]] virtual std::optional<TFileAnswer> SaveFile(const TFileRequest& request) = 0;
  [[nodiscard]] virtual std::optional<std::string> ChooseFolder(
      const std::string& caption, const std::string& start_folder) = 0;
  [[nodiscard]] virtual std::optional<TFontChoice> ChooseFont(const TFontRequest& request) = 0;
};

// What a message dialog answers when it is dismissed without a button (Esc,
// the window's close button): mrCancel when Cancel is offered, else mrNo when
// No is, else mrOk when OK is, else mrCancel. A dismissed question thus never
// reads as its positive answer to a caller that only tests for "No".
int MessageDlgEscapeResult(TMsgDlgButtons buttons);

// The real service (the seam's default): Qt's dialogs. Tests that look at
// the real dialogs install it over a fake.
DialogService& QtDialogService();

using DialogSeam = TSeam<DialogService>;
inline DialogService& Dialogs() {
  return DialogSeam::Current();
}

// The application title shown by message boxes whose caption is empty, and
// by the command guard. Set once at start ("Vellora").
void SetApplicationTitle(const std::string& title);
const std::string& ApplicationTitle();

// The window that dialogs are modal to when no window is active and no
// modal dialog is open (the main window); a dialog otherwise belongs to the
// modal dialog that holds the input, else to the active window.
void SetDialogParent(QWidget* parent);
QWidget* DialogParent();

}  // namespace vellora::ui
