#pragma once
// The member-card test dialog: drives the published member-card device by hand (open, close,
// beep, read, write, print). Device results are ignored; a read shows what the device left in
// the card number and password.
#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TMemberTestForm : public QDialog {
  Q_OBJECT
 public:
  explicit TMemberTestForm(QWidget* owner = nullptr);

  // -1 for exactly "酒店会员卡" (the hotel's own card), otherwise 11 (the alliance card).
  int32_t Channel() const;

 private:
  void OpenPortBtnClick();
  void ClosePortBtnClick();
  void beepBtnClick();
  void ReadCardBtnClick();
  void WriteCardBtnClick();
  void PrintCardBtnClick();

  QPushButton* OpenPortBtn;
  QPushButton* beepBtn;
  QPushButton* ClosePortBtn;
  QLabel* Label3;
  QComboBox* ChannelCmb;
  QLabel* Label1;
  QLineEdit* CardNoEdit;
  QLabel* Label2;
  QLineEdit* PasswordEdit;
  QPushButton* ReadCardBtn;
  QPushButton* WriteCardBtn;
  QPushButton* PrintCardBtn;
};
