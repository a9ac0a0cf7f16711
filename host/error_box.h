#pragma once
// The application's standard error box: caption the application title, an error icon, an OK
// button and the error's message. Every error raised in a window's event or action ends here,
// so the window stays open and usable.
#include <QString>
#include <exception>

// The message as the box shows it: a full stop is appended when the last character sorts after
// "." (so a message already ending in "." stays as it is).
QString StandardErrorText(const QString& message);

// Shows the box for `error`, whose message is UTF-8.
void ShowStandardError(const std::exception& error);

// Runs `work`, showing any error it raises in the standard error box: Qt's event dispatch must
// never see an exception.
template <class Work>
void ReportErrors(Work&& work) {
  try {
    work();
  } catch (const std::exception& error) {
    ShowStandardError(error);
  }
}
