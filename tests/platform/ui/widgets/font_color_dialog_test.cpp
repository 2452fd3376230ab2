// The font chooser: which families it offers under a name-length limit, what
// it hands back on OK (family, size, style bits, colour), nothing on Cancel,
// the size limits, hidden effects, and what it preselects.
#include "platform/ui/font_color_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "platform/ui/colors.h"
#include "tests/platform/ui/widgets/widget_test_app.h"

namespace vellora::ui {
namespace {

// Matches the whole name, case included. The list is held in a local so that begin and end come
// from the same vector.
bool Offers(const TFontColorDialog& dialog, const std::string& family) {
  const std::vector<std::string> names = dialog.OfferedFamilies();
  return std::find(names.begin(), names.end(), family) != names.end();
}

class FontColorDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { WidgetTestApp(); }

  // Runs ShowFontColorDialog with user acting on the dialog once it is up.
  std::optional<TFontChoice> Run(const TFontRequest& request,
                                 const std::function<void(TFontColorDialog&)>& user) {
    bool acted = false;
    // Queued before the dialog opens, because ShowFontColorDialog does not return until the dialog
    // is closed; the zero timer fires once the dialog's own event loop runs. The captures by
    // reference hold because Run is still on the stack then.
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* dialog = qobject_cast<TFontColorDialog*>(modal);
      if (dialog == nullptr) {
        ADD_FAILURE() << "the font dialog is not up";
        // Closing whatever other modal widget is up lets the blocked call return, so the test
        // fails instead of hanging.
        if (modal != nullptr) modal->close();
        return;
      }
      acted = true;
      user(*dialog);
    });
    std::optional<TFontChoice> choice = ShowFontColorDialog(request, nullptr);
    // Without this, a call that returned before the timer fired would look like a dialog the user
    // had dismissed.
    EXPECT_TRUE(acted);
    return choice;
  }
};

TEST_F(FontColorDialogTest, NamesLongerThanTheLimitAreNotOffered) {
  struct Case {
    std::size_t limit;
    bool liberation_sans;  // 15 bytes
  };
  // The limit is inclusive and 0 means no limit: the 15 bytes of "Liberation Sans" pass at 15 and
  // are dropped at 14.
  const Case cases[] = {{0, true}, {31, true}, {15, true}, {14, false}, {10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    TFontRequest request;
    request.max_name_bytes = c.limit;
    TFontColorDialog dialog(request);
    EXPECT_EQ(Offers(dialog, "Liberation Sans"), c.liberation_sans);
    // An empty list would let the length loop below pass without checking a single name.
    EXPECT_FALSE(dialog.OfferedFamilies().empty());
    // With 0 as "no limit" the comparison below would fail for every name.
    if (c.limit == 0) continue;
    for (const std::string& name : dialog.OfferedFamilies()) {
      EXPECT_LE(name.size(), c.limit) << name;
    }
  }
}

TEST_F(FontColorDialogTest, OkHandsBackWhatWasChosen) {
  struct Case {
    const char* label;
    bool bold, italic, underline, strike_out;
    const char* color_name;
    TFontStyles style;
    TColorRef color;
  };
  const Case cases[] = {
      {"plain black", false, false, false, false, "Black", 0, clBlack},
      {"bold red", true, false, false, false, "Red", fsBold, clRed},
      {"italic navy", false, true, false, false, "Navy", fsItalic, clNavy},
      {"bold and underlined", true, false, true, false, "Teal", fsBold | fsUnderline, clTeal},
      {"all four, white", true, true, true, true, "White",
       fsBold | fsItalic | fsUnderline | fsStrikeOut, clWhite},
      {"struck out, fuchsia", false, false, false, true, "Fuchsia", fsStrikeOut, clFuchsia},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TFontRequest request;
    // Family, size, style and colour here differ from what each case expects, so a control the
    // dialog failed to read back shows up as a wrong value.
    request.initial = {"DejaVu Sans", 10, fsItalic | fsStrikeOut, clGreen};
    request.min_size = 4;
    request.max_size = 12;
    request.max_name_bytes = 31;
    const std::optional<TFontChoice> choice = Run(request, [&](TFontColorDialog& d) {
      // Indexing [0] needs the family to be in the list; its 15 bytes are within the limit of 31
      // set above.
      d.FamilyList->setCurrentItem(d.FamilyList->findItems("Liberation Sans", Qt::MatchExactly)[0]);
      d.SizeSpin->setValue(9);
      d.BoldCheck->setChecked(c.bold);
      d.ItalicCheck->setChecked(c.italic);
      d.UnderlineCheck->setChecked(c.underline);
      d.StrikeOutCheck->setChecked(c.strike_out);
      // findText gives -1 for a name the combo lacks, which would clear the selection, so
      // color_name must match an entry's text.
      d.ColorCombo->setCurrentIndex(d.ColorCombo->findText(c.color_name));
      // The click has to come last: it ends the modal loop, and the choice is made from the
      // controls as they stand then.
      d.Buttons->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->name, "Liberation Sans");
    EXPECT_EQ(choice->size, 9);
    EXPECT_EQ(choice->style, c.style);
    EXPECT_EQ(choice->color, c.color);
  }
}

TEST_F(FontColorDialogTest, CancelHandsBackNothing) {
  TFontRequest request;
  request.initial = {"Liberation Sans", 10, fsBold, clRed};
  const std::optional<TFontChoice> choice = Run(request, [](TFontColorDialog& d) {
    // A control is changed first, so the test shows that neither the edited nor the initial font
    // comes back after Cancel.
    d.BoldCheck->setChecked(false);
    d.Buttons->button(QDialogButtonBox::Cancel)->click();
  });
  EXPECT_FALSE(choice.has_value());
}

TEST_F(FontColorDialogTest, TheSixteenColoursAndAnOtherKeptAsIs) {
  TFontRequest request;
  TFontColorDialog dialog(request);
  const char* names[] = {"Black",  "Maroon", "Green", "Olive",  "Navy", "Purple",  "Teal", "Gray",
                         "Silver", "Red",    "Lime",  "Yellow", "Blue", "Fuchsia", "Aqua", "White"};
  const TColorRef values[] = {clBlack, clMaroon,  clGreen,  clOlive, clNavy, clPurple,
                              clTeal,  clGray,    clSilver, clRed,   clLime, clYellow,
                              clBlue,  clFuchsia, clAqua,   clWhite};
  // Checked before the loop because names and values are parallel arrays indexed by combo row; the
  // order of the entries is part of what is tested.
  ASSERT_EQ(dialog.ColorCombo->count(), 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(dialog.ColorCombo->itemText(i), names[i]);
    EXPECT_EQ(dialog.ColorCombo->itemData(i).toUInt(), values[i]);
  }

  // A colour of an old record outside the sixteen survives OK untouched.
  request.initial = {"Liberation Sans", 8, 0, 0x123456};
  // A second dialog is needed because the request is handed over at construction. No control is
  // touched, so Choice() shows what the dialog made of the initial colour alone.
  TFontColorDialog other(request);
  ASSERT_TRUE(other.Choice().has_value());
  EXPECT_EQ(other.Choice()->color, 0x123456u);
}

TEST_F(FontColorDialogTest, SizesStayWithinTheLimits) {
  struct Case {
    int min, max, initial, shown;
  };
  // An initial size outside the range moves to the nearer limit: 20 in 4..12 shows 12, and 2 shows
  // 4. A size inside stays, and limits of 0 and 0 leave 72 as it is.
  const Case cases[] = {{4, 12, 20, 12}, {4, 12, 2, 4}, {6, 14, 10, 10}, {0, 0, 72, 72}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.initial);
    TFontRequest request;
    request.initial = {"Liberation Sans", c.initial, 0, clBlack};
    request.min_size = c.min;
    request.max_size = c.max;
    TFontColorDialog dialog(request);
    EXPECT_EQ(dialog.SizeSpin->value(), c.shown);
    // Without an upper limit there is nothing to overshoot. Otherwise the spin box itself must
    // hold the value back: for 4..12, setting 17 has to give 12.
    if (c.max > 0) {
      dialog.SizeSpin->setValue(c.max + 5);
      EXPECT_EQ(dialog.Choice()->size, c.max);
    }
  }
}

TEST_F(FontColorDialogTest, WithoutEffectsTheyStayAsTheyCame) {
  TFontRequest request;
  request.initial = {"Liberation Sans", 10, fsUnderline, clMaroon};
  request.show_effects = false;
  TFontColorDialog dialog(request);
  // isHidden is asked rather than isVisible because the dialog is never shown here, and isVisible
  // would be false for every child.
  EXPECT_TRUE(dialog.EffectsGroup->isHidden());
  // Bold is not one of the hidden effects, so it still counts: the underline that came in is kept
  // and bold is added to it, while the colour stays maroon.
  dialog.BoldCheck->setChecked(true);
  const std::optional<TFontChoice> choice = dialog.Choice();
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->style, fsBold | fsUnderline);
  EXPECT_EQ(choice->color, clMaroon);
}

TEST_F(FontColorDialogTest, Preselection) {
  struct Case {
    const char* label;
    const char* initial;
    std::size_t limit;
    const char* selected;  // "" for none
  };
  // The limit applies to preselection too: "Liberation Sans" has 15 bytes, so a limit of 10 leaves
  // it unselected. The Arial case relies on the test machine's fonts drawing Arial with Liberation
  // Sans.
  const Case cases[] = {
      {"an offered family", "DejaVu Serif", 31, "DejaVu Serif"},
      {"names ignore case", "LIBERATION MONO", 31, "Liberation Mono"},
      {"an alias selects the family that draws it", "Arial", 31, "Liberation Sans"},
      {"a family over the limit selects nothing", "Liberation Sans", 10, ""},
      {"no family", "", 31, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TFontRequest request;
    request.initial = {c.initial, 10, 0, clBlack};
    request.max_name_bytes = c.limit;
    TFontColorDialog dialog(request);
    const std::optional<TFontChoice> choice = dialog.Choice();
    QPushButton* ok = dialog.Buttons->button(QDialogButtonBox::Ok);
    if (*c.selected == '\0') {
      EXPECT_FALSE(choice.has_value());
      EXPECT_FALSE(ok->isEnabled()) << "OK would hand back a name that was not chosen";
      // A tight limit such as 10 may leave no family at all, and then there is no row to select.
      // Where there is one, selecting it must be enough to enable OK again.
      if (dialog.FamilyList->count() > 0) {
        dialog.FamilyList->setCurrentRow(0);
        EXPECT_TRUE(ok->isEnabled());
      }
    } else {
      ASSERT_TRUE(choice.has_value());
      EXPECT_EQ(choice->name, c.selected);
      EXPECT_TRUE(ok->isEnabled());
    }
  }
}

}  // namespace
}  // namespace vellora::ui
