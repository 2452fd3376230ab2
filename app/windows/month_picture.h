// The displayed month as a picture: File > Save As Graphic (JPEG or
// bitmap) and Internet > Send Calendar by E-Mail.
//
// Contract:
//  * The picture is the month area at 1:1 (no stretching), from a widget
//    grab or from a function the caller gives.
//  * Save As Graphic writes a JPEG at quality 90 or a 24-bit bitmap: the
//    format the chosen name's extension names (.jpg, .jpeg, .bmp), else the
//    chosen filter's, and a name without an extension gets the filter's.
//    The file goes in place through os::TReplacementFile as a file the user
//    named (a FIFO, a folder or a device there, or a link to one, is
//    refused; a link is replaced, never written through; the old file's
//    mode stays); the chosen file holds the old picture or the whole new
//    one. Errors name the file; the cursor is restored however the command
//    ends.
//  * The mailed picture, calendar.jpg, is written in a private folder of
//    our own (mode 0700, a fresh name for each run of the command); it stays
//    until the next save or mail, as the mail program may read it late,
//    and no longer than the program runs: it is removed at exit, and at
//    once when no mail program took it.
//  * A mail program answering n other than 0 shows "Error sending mail (n)"
//    with what n means (ui::MailErrorText).
// Who may call: the main window's menu handlers and tests; the GUI thread.
#pragma once

#include <QImage>
#include <functional>
#include <string>

class QWidget;

namespace vellora::app {

using TPictureSource = std::function<QImage()>;

// The client widget as it is drawn now from top (the toolbar's height) down,
// 1:1, without alpha.
QImage GrabMonthPicture(QWidget* client, int top = 0);
// A source grabbing that area at each call.
TPictureSource MonthAreaPicture(QWidget* client, int top = 0);

// "<month title> Calendar", the mail's subject.
std::string MailSubject(const std::string& month_title);

// The folder of the picture last mailed; empty when none is kept.
const std::string& MailPictureFolder();
// Removes that folder now (also done at exit).
void DropMailPicture();

void SaveAsBitmap1Click(const TPictureSource& picture);
// month_title: the month's caption as shown ("December 2026").
void SendCalendarbyEMail1Click(const TPictureSource& picture, const std::string& month_title);

}  // namespace vellora::app
