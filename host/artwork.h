#pragma once
// The program's own pictures, drawn here rather than shipped as files: the window icon (a room
// key card), the key shown by the password dialogs and the about box's side picture.
#include <QIcon>
#include <QPixmap>
#include <QSize>

QIcon ProgramIcon();
QPixmap KeyPicture(int size);
QPixmap AboutPicture(QSize size);
