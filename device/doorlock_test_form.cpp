/*
 * Drives the process-wide Doorlock from the test dialog. The port, beep and erase buttons call the
 * device directly, while write and read go through the handlers below. Outcomes appear in the
 * device's log lines rather than in the dialog, except for the number that a read shows.
 */
#include "device/doorlock_test_form.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "device/doorlock.h"
#include "host/process_objects.h"
#include "host/qt_text.h"
#include "messages/room_card.h"

TDoorlockTestForm::TDoorlockTestForm(QWidget* owner, std::function<TDateTime()> clock)
    : TCardTestForm(owner, "CardNoTxt", std::move(clock)) {
  setObjectName("DoorlockTestForm");
  // Return values are ignored here; OnClick shows only errors that are thrown.
  OnClick(OpenPortBtn, [] { Doorlock->OpenPort(); });
  OnClick(ClosePortBtn, [] { Doorlock->ClosePort(); });
  OnClick(beepBtn, [] { Doorlock->Beep(); });
  OnClick(EraseCardBtn, [] { Doorlock->EraseCard(); });
  OnClick(ReadCardBtn, [this] { ReadCardBtnClick(); });
  OnClick(WriteCardBtn, [this] { WriteCardBtnClick(); });
}

// Issues through IssueRoomCard, the same path that issued cards take, with a fixed guest name and
// the dialog's clock. The room texts are converted to GBK, as the device expects.
void TDoorlockTestForm::WriteCardBtnClick() {
  TRoomCard card;
  card.BuildingCode = ToGbk(RoomBuildingCodeTxt->text());
  card.FloorCode = ToGbk(RoomFloorCodeTxt->text());
  card.RoomNo = ToGbk(RoomNoTxt->text());
  card.CheckInTime = StrToDateTime(CheckInDateTimeTxt->text().toStdString());
  card.CheckOutTime = StrToDateTime(CheckOutDateTimeTxt->text().toStdString());
  card.IsCopy = IsCopyCheckBox->isChecked();
  card.GuestName = "Test";
  int64_t cardNo = 0;
  IssueRoomCard(card, cardNo, Clock());
}

void TDoorlockTestForm::ReadCardBtnClick() {
  int64_t cardNo = 0;
  Doorlock->ReadCard(cardNo);
  // ReadCard sets cardNo only on success, so a failed read shows 0.
  NumberTxt->setText(QString::number(cardNo));
}
