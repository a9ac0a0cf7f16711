#pragma once
// The administrator password, which guards closing the main window, the settings and changing
// the password itself. It is the system options' Password, compared exactly with the entry
// trimmed of blanks and control characters at both ends.
#include <QString>
#include <string>

class QWidget;

// The entered text as it is compared and stored: GBK, trimmed.
std::string TrimmedPassword(const QString& entered);

// Shows the password dialog over `owner` until the right password is entered (true) or the
// dialog is cancelled (false).
bool AskAdminPassword(QWidget* owner);

// Shows the dialog that sets a new administrator password and writes it to Option.ini.
void ChangeAdminPassword(QWidget* owner);
