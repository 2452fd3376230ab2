/*
 * Builds a font picker from plain Qt widgets, and those widgets hold the current choice; only the
 * request is stored beside them. The constructor fills and limits the controls, connects their
 * change signals to UpdateSample, then applies the initial font through SetChoice. Choice reads
 * the controls back into a TFontChoice, and UpdateSample uses it to decide whether OK is enabled
 * and which family the sample shows. ShowFontColorDialog runs the dialog modally and reads Choice
 * once more after OK.
 */
#include "platform/ui/font_color_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/colors.h"

namespace vellora::ui {
namespace {

struct NamedColor {
  TColorRef color;
  const char* name;
};

constexpr NamedColor kStandardColors[] = {
    {clBlack, "Black"},   {clMaroon, "Maroon"},   {clGreen, "Green"}, {clOlive, "Olive"},
    {clNavy, "Navy"},     {clPurple, "Purple"},   {clTeal, "Teal"},   {clGray, "Gray"},
    {clSilver, "Silver"}, {clRed, "Red"},         {clLime, "Lime"},   {clYellow, "Yellow"},
    {clBlue, "Blue"},     {clFuchsia, "Fuchsia"}, {clAqua, "Aqua"},   {clWhite, "White"},
};

// Point sizes the spin box allows when the caller sets no limit.
constexpr int kSmallestSize = 1;
constexpr int kLargestSize = 999;

QIcon Swatch(TColorRef color) {
  QPixmap pixmap(16, 12);
  pixmap.fill(ColorFromRef(color));
  return QIcon(pixmap);
}

// Counts UTF-8 bytes, not characters: a name of ten letters, one of them an accented "é", takes 11
// bytes and fails a limit of 10. A limit of 0 admits any name.
bool NameFits(const QString& family, std::size_t max_bytes) {
  return max_bytes == 0 || static_cast<std::size_t>(family.toUtf8().size()) <= max_bytes;
}

}  // namespace

TFontColorDialog::TFontColorDialog(const TFontRequest& request, QWidget* parent)
    : QDialog(parent), request_(request) {
  setWindowTitle(QStringLiteral("Font"));

  FamilyList = new QListWidget(this);
  const QStringList families = QFontDatabase::families();
  for (const QString& family : families) {
    if (QFontDatabase::isPrivateFamily(family) || !QFontDatabase::isScalable(family)) continue;
    // The byte limit is applied only here. SetChoice and Choice work on the listed items, so a
    // longer name cannot get through them.
    if (!NameFits(family, request_.max_name_bytes)) continue;
    FamilyList->addItem(family);
  }
  auto* family_label = new QLabel(QStringLiteral("&Font:"), this);
  family_label->setBuddy(FamilyList);

  BoldCheck = new QCheckBox(QStringLiteral("&Bold"), this);
  ItalicCheck = new QCheckBox(QStringLiteral("&Italic"), this);
  auto* style_group = new QGroupBox(QStringLiteral("Font st&yle"), this);
  auto* style_layout = new QVBoxLayout(style_group);
  style_layout->addWidget(BoldCheck);
  style_layout->addWidget(ItalicCheck);

  SizeSpin = new QSpinBox(this);
  int lowest = request_.min_size > 0 ? request_.min_size : kSmallestSize;
  int highest = request_.max_size > 0 ? request_.max_size : kLargestSize;
  // The minimum wins when the limits contradict each other: 20 with a maximum of 12 gives the
  // range 20 to 20.
  SizeSpin->setRange(lowest, std::max(lowest, highest));
  auto* size_label = new QLabel(QStringLiteral("&Size:"), this);
  size_label->setBuddy(SizeSpin);

  EffectsGroup = new QGroupBox(QStringLiteral("Effects"), this);
  StrikeOutCheck = new QCheckBox(QStringLiteral("Stri&keout"), EffectsGroup);
  UnderlineCheck = new QCheckBox(QStringLiteral("&Underline"), EffectsGroup);
  ColorCombo = new QComboBox(EffectsGroup);
  for (const NamedColor& c : kStandardColors) {
    // The colour value travels as the item's data: Choice reads it and SetChoice searches by it,
    // so the visible name plays no part in the result.
    ColorCombo->addItem(Swatch(c.color), QString::fromLatin1(c.name), c.color);
  }
  auto* color_label = new QLabel(QStringLiteral("&Color:"), EffectsGroup);
  color_label->setBuddy(ColorCombo);
  auto* effects_layout = new QVBoxLayout(EffectsGroup);
  effects_layout->addWidget(StrikeOutCheck);
  effects_layout->addWidget(UnderlineCheck);
  effects_layout->addWidget(color_label);
  effects_layout->addWidget(ColorCombo);
  EffectsGroup->setVisible(request_.show_effects);

  auto* sample_group = new QGroupBox(QStringLiteral("Sample"), this);
  SampleLabel = new QLabel(QStringLiteral("AaBbYyZz"), sample_group);
  SampleLabel->setAlignment(Qt::AlignCenter);
  // A large size must not grow the dialog off the screen; the sample clips.
  SampleLabel->setFixedSize(220, 60);
  auto* sample_layout = new QVBoxLayout(sample_group);
  sample_layout->addWidget(SampleLabel);

  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QGridLayout(this);
  layout->addWidget(family_label, 0, 0);
  layout->addWidget(FamilyList, 1, 0, 3, 1);
  layout->addWidget(style_group, 1, 1);
  layout->addWidget(size_label, 0, 2);
  layout->addWidget(SizeSpin, 1, 2, Qt::AlignTop);
  layout->addWidget(EffectsGroup, 2, 1);
  layout->addWidget(sample_group, 2, 2);
  layout->addWidget(Buttons, 4, 0, 1, 3);

  connect(FamilyList, &QListWidget::itemSelectionChanged, this, [this] { UpdateSample(); });
  connect(SizeSpin, &QSpinBox::valueChanged, this, [this] { UpdateSample(); });
  for (QCheckBox* box : {BoldCheck, ItalicCheck, UnderlineCheck, StrikeOutCheck}) {
    connect(box, &QCheckBox::toggled, this, [this] { UpdateSample(); });
  }
  connect(ColorCombo, &QComboBox::currentIndexChanged, this, [this] { UpdateSample(); });

  // Must come after the lists are filled and the size range is set, since it looks up items and
  // relies on the spin box to limit the size.
  SetChoice(request_.initial);
}

TFontColorDialog::~TFontColorDialog() = default;

std::vector<std::string> TFontColorDialog::OfferedFamilies() const {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(FamilyList->count()));
  for (int i = 0; i < FamilyList->count(); ++i) {
    names.push_back(FamilyList->item(i)->text().toStdString());
  }
  return names;
}

std::optional<TFontChoice> TFontColorDialog::Choice() const {
  const QListWidgetItem* item = FamilyList->currentItem();
  // A list item can stay current after it is deselected, for example by Ctrl+click, so being
  // current is not enough to count as chosen.
  if (item == nullptr || !item->isSelected()) return std::nullopt;
  TFontChoice choice;
  choice.name = item->text().toStdString();
  choice.size = SizeSpin->value();
  // Bold and italic come from the check boxes even when effects are hidden. With an initial style
  // of 5 (bold and underline), effects hidden and Bold unticked, this gives 0 and the branch below
  // adds 5 & 12 = 4, leaving underline alone.
  choice.style =
      (BoldCheck->isChecked() ? fsBold : 0u) | (ItalicCheck->isChecked() ? fsItalic : 0u);
  if (request_.show_effects) {
    choice.style |= (UnderlineCheck->isChecked() ? fsUnderline : 0u) |
                    (StrikeOutCheck->isChecked() ? fsStrikeOut : 0u);
    choice.color = ColorCombo->currentData().toUInt();
  } else {
    // Hidden effects are not the user's to change: hand back what came in.
    choice.style |= request_.initial.style & (fsUnderline | fsStrikeOut);
    choice.color = request_.initial.color;
  }
  return choice;
}

void TFontColorDialog::SetChoice(const TFontChoice& choice) {
  const QString wanted = QString::fromStdString(choice.name);
  QList<QListWidgetItem*> found;
  // An empty name skips the alias lookup too, which would otherwise resolve to a default font and
  // might preselect a family that nobody asked for.
  if (!wanted.isEmpty()) {
    found = FamilyList->findItems(wanted, Qt::MatchFixedString);  // names ignore case
    if (found.isEmpty()) {
      // A stored alias ("Arial") preselects the family the font system
      // draws it with, when that family is offered.
      const QString drawn = QFontInfo(QFont(wanted)).family();
      found = FamilyList->findItems(drawn, Qt::MatchFixedString);
    }
  }
  if (found.isEmpty()) {
    // Drops whatever an earlier call or the user had selected, so that Choice reports no value
    // instead of the old family.
    FamilyList->setCurrentRow(-1);
    FamilyList->clearSelection();
  } else {
    FamilyList->setCurrentItem(found.front());
    FamilyList->scrollToItem(found.front());
  }

  // The spin box clamps the value: with limits of 6 to 72, a stored 100 becomes 72, and OK then
  // returns 72.
  SizeSpin->setValue(choice.size);
  BoldCheck->setChecked((choice.style & fsBold) != 0);
  ItalicCheck->setChecked((choice.style & fsItalic) != 0);
  UnderlineCheck->setChecked((choice.style & fsUnderline) != 0);
  StrikeOutCheck->setChecked((choice.style & fsStrikeOut) != 0);

  int color_index = ColorCombo->findData(choice.color);
  // An unlisted colour set a second time is found by its data and reuses its entry; a different
  // one adds another entry.
  if (color_index < 0) {
    // A colour outside the sixteen is kept, so that OK alone changes nothing.
    ColorCombo->addItem(Swatch(choice.color), QStringLiteral("Custom"), choice.color);
    color_index = ColorCombo->count() - 1;
  }
  ColorCombo->setCurrentIndex(color_index);
  // Controls emit no change signal when set to the value they already have, so this call is what
  // guarantees that OK and the sample match the new choice.
  UpdateSample();
}

void TFontColorDialog::UpdateSample() {
  const std::optional<TFontChoice> choice = Choice();
  Buttons->button(QDialogButtonBox::Ok)->setEnabled(choice.has_value());
  // Starts from the label's present font, so with no family selected the sample keeps its last
  // family while size and styles still follow the controls.
  QFont font = SampleLabel->font();
  if (choice) font.setFamilies({QString::fromStdString(choice->name)});
  font.setPointSize(SizeSpin->value());
  font.setBold(BoldCheck->isChecked());
  font.setItalic(ItalicCheck->isChecked());
  font.setUnderline(request_.show_effects && UnderlineCheck->isChecked());
  font.setStrikeOut(request_.show_effects && StrikeOutCheck->isChecked());
  SampleLabel->setFont(font);
  QPalette palette = SampleLabel->palette();
  const TColorRef color =
      request_.show_effects ? ColorCombo->currentData().toUInt() : request_.initial.color;
  // A label draws its text in the WindowText colour of its palette.
  palette.setColor(QPalette::WindowText, ColorFromRef(color));
  SampleLabel->setPalette(palette);
}

// The choice is copied out before the local dialog is destroyed. The OK button is enabled only
// while a family is selected, so pressing it yields a value.
std::optional<TFontChoice> ShowFontColorDialog(const TFontRequest& request, QWidget* parent) {
  TFontColorDialog dialog(request, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

}  // namespace vellora::ui
