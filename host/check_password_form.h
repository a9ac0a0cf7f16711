#pragma once
// The dialog that asks for the administrator password; it ends with OK only on the right one.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TCheckPasswordForm : public QDialog {
  Q_OBJECT
 public:
  explicit TCheckPasswordForm(QWidget* owner);

 private:
  // A wrong password is refused with a message; the dialog stays open for another try.
  void btnOKClick();

  QLabel* Image1;
  QLabel* Label1;
  QLineEdit* edtPswd;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};
