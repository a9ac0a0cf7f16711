#pragma once
// The layout shared by the door-lock and hand-tag test dialogs: open, beep and close in a row at
// the top, the room fields, the stay's dates, the copy box and the write button, and at the
// bottom the number read with the read and erase buttons. The dialogs differ in the name of the
// number field and in the device their buttons drive.
#include <QDialog>
#include <functional>

#include "host/date_time.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TCardTestForm : public QDialog {
  Q_OBJECT
 protected:
  // Fills the dates from `clock`: the check-in an hour ago, the check-out two days ahead.
  TCardTestForm(QWidget* owner, const char* numberFieldName, std::function<TDateTime()> clock);

  // Runs `click` when `button` is clicked, showing any error in the standard error box.
  void OnClick(QPushButton* button, std::function<void()> click);

  std::function<TDateTime()> Clock;

  QPushButton* OpenPortBtn;
  QPushButton* beepBtn;
  QPushButton* ClosePortBtn;
  QLineEdit* RoomBuildingCodeTxt;
  QLineEdit* RoomFloorCodeTxt;
  QLineEdit* RoomNoTxt;
  QLineEdit* CheckInDateTimeTxt;
  QLineEdit* CheckOutDateTimeTxt;
  QCheckBox* IsCopyCheckBox;
  QPushButton* WriteCardBtn;
  QLineEdit* NumberTxt;  // CardNoTxt or HandNoTxt
  QPushButton* ReadCardBtn;
  QPushButton* EraseCardBtn;
};
