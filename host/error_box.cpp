/*
 * Shows exceptions in a critical box over the active window, captioned with the application's
 * display name.
 */
#include "host/error_box.h"

#include <QApplication>
#include <QMessageBox>

QString StandardErrorText(const QString& message) {
  // "Error!" keeps its ending, since "!" sorts before "."; "failed" becomes "failed.".
  if (!message.isEmpty() && message.back() > u'.') return message + u'.';
  return message;
}

void ShowStandardError(const std::exception& error) {
  QMessageBox::critical(QApplication::activeWindow(), QGuiApplication::applicationDisplayName(),
                        StandardErrorText(QString::fromUtf8(error.what())));
}
