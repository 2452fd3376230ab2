// Printing a text document (a note, the day's reminders): the print dialog,
// then the text wrapped into the page 0.75 inch inside the printable area
// left and right and 1 inch at top and bottom, as one job with an empty
// name. Cancelling the dialog prints nothing.
// Who may call: windows that print their text; the GUI thread.
#pragma once

class QFont;
class QTextDocument;
class QWidget;

namespace vellora::app {

// Answers whether a job was printed.
bool PrintTextDocument(const QTextDocument& document, QWidget* parent);

// The same with font as the document's default font (the notes editor's).
bool PrintTextDocument(const QTextDocument& document, const QFont& font, QWidget* parent);

}  // namespace vellora::app
