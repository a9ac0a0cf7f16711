#include "host/admin_password.h"

#include "host/change_password_form.h"
#include "host/check_password_form.h"
#include "host/qt_text.h"

std::string TrimmedPassword(const QString& entered) {
  std::string text = ToGbk(entered);
  // Blanks and control characters are the bytes up to 0x20; GBK trail bytes are never among them.
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  size_t begin = 0, end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool AskAdminPassword(QWidget* owner) {
  TCheckPasswordForm form(owner);
  return form.exec() == QDialog::Accepted;
}

void ChangeAdminPassword(QWidget* owner) {
  TChangePasswordForm form(owner);
  form.exec();
}
