#pragma once
// The door-lock settings dialog: the encoder's port, the lock (card) type and the lock system
// code, saved to Option.ini on OK. The running encoder keeps its settings until the next start.
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TOptionForm : public QDialog {
  Q_OBJECT
 public:
  explicit TOptionForm(QWidget* owner = nullptr);

 private:
  // Shows the door-lock options; a name matches its list entry in any letter case.
  void FormCreate();
  // Saves all three values and asks for a restart; a failed write shows its error instead.
  // The dialog closes either way.
  void OKBtnClick();

  QLabel* PortNameLbl;
  QComboBox* PortNameCmb;
  QLabel* LockTypeNameLbl;
  QComboBox* LockTypeNameCmb;
  QLabel* PasswordLbl;
  QLineEdit* PasswordEdit;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// Shows the dialog modally over `owner`.
void ShowOptionForm(QWidget* owner);
