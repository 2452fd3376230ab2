/*
 * Lets the user confirm in the print dialog, then prints the document; the overload with a font
 * prepares a copy and goes the same way.
 */
#include "app/windows/print_text.h"

#include <QFont>
#include <QTextDocument>
#include <memory>

#include "platform/print/print_service.h"
#include "platform/print/rich_text_print.h"

namespace vellora::app {

bool PrintTextDocument(const QTextDocument& document, QWidget* parent) {
  print::TPrintRange range;
  if (!print::Printing().PrintDialog(range, parent)) return false;
  print::TPrinterDevice& printer = print::Printing().Printer();
  print::PrintRichText(printer, document, print::InsetRect(printer, {0.75, 1.0, 0.75, 1.0}), "");
  return true;
}

bool PrintTextDocument(const QTextDocument& document, const QFont& font, QWidget* parent) {
  // The clone leaves the caller's document unchanged. Text whose format sets its own font keeps
  // it.
  std::unique_ptr<QTextDocument> copy(document.clone());
  copy->setDefaultFont(font);
  return PrintTextDocument(*copy, parent);
}

}  // namespace vellora::app
