#include "platform/ui/plain_text.h"

#include <QLabel>
#include <QTextDocument>

namespace vellora::ui {

void ShowPlainText(QLabel& label, const QString& text) {
  label.setTextFormat(Qt::PlainText);
  label.setText(text);
}

void ShowPlainText(QLabel& label, const std::string& text) {
  ShowPlainText(label, QString::fromStdString(text));
}

QString PlainToolTip(const QString& text) {
  if (text.isEmpty()) return {};
  // convertFromPlainText escapes every markup character and keeps line
  // breaks and runs of spaces, inside a paragraph that marks it rich text.
  return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

QString PlainToolTip(const std::string& text) {
  return PlainToolTip(QString::fromStdString(text));
}

}  // namespace vellora::ui
