// Showing text that came from outside the program (tables, shared files,
// the network) as the characters it holds. Qt guesses rich text for labels
// and tooltips: a note or a calendar name beginning with a tag would be
// laid out as HTML, and an <img> in it would read any file, a FIFO or
// /dev/zero, on the window thread. Every label, tooltip and preview that
// shows such text goes through these two functions.
// Who may call: any window; the GUI thread.
#pragma once

#include <QString>
#include <string>

class QLabel;

namespace vellora::ui {

// Sets label to show text literally: plain text format, from now on too.
void ShowPlainText(QLabel& label, const QString& text);
void ShowPlainText(QLabel& label, const std::string& text);

// A tooltip that shows text literally (tooltips take no text format, so
// the text is escaped and wrapped as rich text that says exactly text, each
// line's writing direction kept to that line by rtl::IsolateDirection);
// empty for empty text, which hides the tip.
QString PlainToolTip(const QString& text);
QString PlainToolTip(const std::string& text);

}  // namespace vellora::ui
