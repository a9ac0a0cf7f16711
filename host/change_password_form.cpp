/*
 * Builds the change-password dialog from widgets at fixed positions and, on OK, checks that both
 * entries agree before storing the trimmed password in the system options and saving them. The
 * click runs inside ReportErrors, so an error raised by the save reaches the standard error box
 * while the dialog stays open.
 */
#include "host/change_password_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "host/admin_password.h"
#include "host/artwork.h"
#include "host/dialog_style.h"
#include "host/error_box.h"
#include "host/process_objects.h"

namespace {

QLineEdit* PasswordEdit(QWidget* parent, const char* name, int top) {
  auto* edit = Place<QLineEdit>(parent, name, 150, top, 150, 22);
  edit->setEchoMode(QLineEdit::Password);
  edit->setStyleSheet("lineedit-password-character: 42");  // shown as "*"
  return edit;
}

}  // namespace

TChangePasswordForm::TChangePasswordForm(QWidget* owner) : QDialog(owner) {
  setObjectName("ChangePasswordForm");
  setWindowTitle(QStringLiteral(u"更改管理员密码"));
  SetFixedDialog(*this, 320, 150);

  Image1 = Place<QLabel>(this, "Image1", 16, 16, 48, 48);
  Image1->setPixmap(KeyPicture(48));
  Label1 = Place<QLabel>(this, "Label1", 76, 24, 72, 16, QStringLiteral(u"新密码："));
  edtPswd = PasswordEdit(this, "edtPswd", 20);
  Label1->setBuddy(edtPswd);
  Label2 = Place<QLabel>(this, "Label2", 76, 60, 72, 16, QStringLiteral(u"新密码确认："));
  edtConfirmPswd = PasswordEdit(this, "edtConfirmPswd", 56);
  Label2->setBuddy(edtConfirmPswd);
  btnOK = Place<QPushButton>(this, "btnOK", 144, 106, 75, 25, QStringLiteral(u"确定"));
  btnOK->setDefault(true);
  btnCancel = Place<QPushButton>(this, "btnCancel", 225, 106, 75, 25, QStringLiteral(u"取消"));

  // The tab order follows the layout: new password, confirmation, OK, Cancel.
  setTabOrder(edtPswd, edtConfirmPswd);
  setTabOrder(edtConfirmPswd, btnOK);
  setTabOrder(btnOK, btnCancel);
  edtPswd->setFocus();
  connect(btnOK, &QPushButton::clicked, this, [this] { ReportErrors([this] { btnOKClick(); }); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TChangePasswordForm::btnOKClick() {
  // Both entries are trimmed the same way, so "abc " and "abc" match and "abc" is what gets
  // stored.
  std::string password = TrimmedPassword(edtPswd->text());
  if (password != TrimmedPassword(edtConfirmPswd->text())) {
    QMessageBox::critical(this, QStringLiteral(u"提示"),
                          QStringLiteral(u"您两次输入的密码不一致，请重新输入！"));
    return;
  }
  // The in-memory options are what the password check compares against, so later checks use this
  // value from here on, whether or not the save below succeeds.
  SysOption->Password = password;
  SysOption->Save();
  QMessageBox::information(this, QStringLiteral(u"提示"), QStringLiteral(u"管理员密码更改成功！"));
  // Reached only after Save returned without raising.
  accept();
}
