#pragma once
// How the program's windows look everywhere: the fonts they were designed with (with the CJK
// font the program installs standing in where those are missing) and the fixed dialog border.
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QStringList>

// 宋体 at 12 pixels: the dialogs' font.
inline QFont DialogFont() {
  QFont font;
  font.setFamilies({"SimSun", QStringLiteral(u"宋体"), "WenQuanYi Micro Hei"});
  font.setPixelSize(12);
  return font;
}

// MS Sans Serif at 11 pixels: the main window's font.
inline QFont MainFormFont() {
  QFont font;
  font.setFamilies({"MS Sans Serif", "WenQuanYi Micro Hei"});
  font.setPixelSize(11);
  return font;
}

// A dialog with a fixed border and the given client size, in the dialogs' font.
inline void SetFixedDialog(QDialog& dialog, int width, int height) {
  dialog.setFont(DialogFont());
  dialog.setFixedSize(width, height);
  dialog.setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
}

// A child widget of `parent` named `name`, at (left, top) with the given size.
template <class Widget, class... Args>
Widget* Place(QWidget* parent, const char* name, int left, int top, int width, int height,
              Args&&... args) {
  auto* widget = new Widget(std::forward<Args>(args)..., parent);
  widget->setObjectName(name);
  widget->setGeometry(left, top, width, height);
  return widget;
}
