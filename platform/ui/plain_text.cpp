#include "platform/ui/plain_text.h"

#include <QLabel>
#include <QTextDocument>

#include "platform/rtl/direction_controls.h"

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
  // Its lines become one paragraph there, so a direction control left open
  // in one line would reorder the lines below it: each line is isolated.
  const QString isolated = QString::fromStdString(rtl::IsolateDirection(text.toStdString()));
  return Qt::convertFromPlainText(isolated, Qt::WhiteSpacePre);
}

QString PlainToolTip(const std::string& text) {
  return PlainToolTip(QString::fromStdString(text));
}

}  // namespace vellora::ui
