#pragma once
// The dialog that sets a new administrator password, entered twice, and saves the system
// options with it.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TChangePasswordForm : public QDialog {
  Q_OBJECT
 public:
  explicit TChangePasswordForm(QWidget* owner);

 private:
  // Two different entries are refused with a message; the dialog stays open. A failed write of
  // Option.ini shows the error and also keeps the dialog open, the new password already in force.
  void btnOKClick();

  QLabel* Image1;
  QLabel* Label1;
  QLineEdit* edtPswd;
  QLabel* Label2;
  QLineEdit* edtConfirmPswd;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};
