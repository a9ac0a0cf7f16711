/*
 * Builds the password-check dialog and accepts it only when the trimmed entry equals the stored
 * password; any other entry shows an error and leaves the dialog open for another try.
 */
#include "host/check_password_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "host/admin_password.h"
#include "host/artwork.h"
#include "host/dialog_style.h"
#include "host/error_box.h"
#include "host/process_objects.h"

TCheckPasswordForm::TCheckPasswordForm(QWidget* owner) : QDialog(owner) {
  setObjectName("CheckPasswordForm");
  setWindowTitle(QStringLiteral(u"请输入管理员密码"));
  SetFixedDialog(*this, 290, 110);

  Image1 = Place<QLabel>(this, "Image1", 16, 16, 32, 32);
  Image1->setPixmap(KeyPicture(32));
  Label1 = Place<QLabel>(this, "Label1", 64, 24, 50, 16, QStringLiteral(u"密码："));
  edtPswd = Place<QLineEdit>(this, "edtPswd", 116, 20, 156, 22);
  edtPswd->setEchoMode(QLineEdit::Password);
  edtPswd->setStyleSheet("lineedit-password-character: 42");  // shown as "*"
  Label1->setBuddy(edtPswd);
  btnOK = Place<QPushButton>(this, "btnOK", 116, 68, 75, 25, QStringLiteral(u"确定"));
  btnOK->setDefault(true);
  btnCancel = Place<QPushButton>(this, "btnCancel", 197, 68, 75, 25, QStringLiteral(u"取消"));

  setTabOrder(edtPswd, btnOK);
  setTabOrder(btnOK, btnCancel);
  edtPswd->setFocus();
  // ReportErrors keeps any exception raised by the check away from Qt's event dispatch.
  connect(btnOK, &QPushButton::clicked, this, [this] { ReportErrors([this] { btnOKClick(); }); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCheckPasswordForm::btnOKClick() {
  // A byte-for-byte comparison after TrimmedPassword: blanks around the entry never matter, but
  // letter case does.
  if (TrimmedPassword(edtPswd->text()) == SysOption->Password) {
    accept();
    return;
  }
  QMessageBox::critical(this, QStringLiteral(u"提示"), QStringLiteral(u"密码错误 ！"));
  // Focus returns to the field so the user can retype at once; the wrong text is left in it.
  edtPswd->setFocus();
}
