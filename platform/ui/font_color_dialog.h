// The font chooser of the calendar: a family list of scalable fonts, a size
// within the caller's limits, bold, italic, underline, strike-out, one of the
// sixteen standard colours, and a sample line.
//
// Contract: families whose UTF-8 name is longer than the request's byte limit
// are never offered, so a confirmed choice always fits the field it is stored
// in. The request's initial choice is preselected. Family names compare
// without regard to case; a family that is not offered preselects the family
// the font system draws it with (an alias such as "Arial" its substitute),
// when that one is offered; otherwise no family is selected and OK stays
// disabled until the user picks one, so a name that does not fit is never
// handed back. Sizes are kept within the request's limits (1 to 999 points
// without). A colour outside the sixteen standard ones is listed as "Custom"
// and kept. Underline, strike-out and colour are hidden when the request asks
// for no effects; the choice then carries their initial values unchanged.
// The request's help context is not shown here: the dialog offers no Help.
// Who may call: the dialog service's font chooser (and tests), on the GUI
// thread.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog_service.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QSpinBox;

namespace vellora::ui {

class TFontColorDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TFontColorDialog(const TFontRequest& request, QWidget* parent = nullptr);
  ~TFontColorDialog() override;

  // The families offered, in display order.
  std::vector<std::string> OfferedFamilies() const;

  // What the controls show now; no value while no family is selected.
  std::optional<TFontChoice> Choice() const;

  // Preselects a choice, as the constructor does with the request's initial
  // one (also the way tests drive the dialog).
  void SetChoice(const TFontChoice& choice);

  QListWidget* FamilyList;
  QSpinBox* SizeSpin;
  QCheckBox* BoldCheck;
  QCheckBox* ItalicCheck;
  QGroupBox* EffectsGroup;
  QCheckBox* UnderlineCheck;
  QCheckBox* StrikeOutCheck;
  QComboBox* ColorCombo;
  QLabel* SampleLabel;
  QDialogButtonBox* Buttons;

 private:
  void UpdateSample();

  TFontRequest request_;
};

// Shows the dialog modally; the choice on OK, nothing on Cancel.
[[nodiscard]] std::optional<TFontChoice> ShowFontColorDialog(const TFontRequest& request,
                                                             QWidget* parent);

}  // namespace vellora::ui
