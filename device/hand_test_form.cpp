/*
 * Wires each button of the hand-tag test dialog to one call on the process-wide HandDevice, and
 * every call's success flag is ignored.
 */
#include "device/hand_test_form.h"

#include <QLineEdit>
#include <QPushButton>

#include "device/hand_device.h"
#include "host/process_objects.h"
#include "host/qt_text.h"

THandTestForm::THandTestForm(QWidget* owner, std::function<TDateTime()> clock)
    : TCardTestForm(owner, "HandNoTxt", std::move(clock)) {
  setObjectName("HandTestForm");
  OnClick(OpenPortBtn, [] { HandDevice->OpenPort(); });
  OnClick(ClosePortBtn, [] { HandDevice->ClosePort(); });
  OnClick(beepBtn, [] { HandDevice->Beep(); });
  OnClick(ReadCardBtn, [this] {
    std::string handNo;
    HandDevice->ReadHand(handNo);
    // The read's result is not checked, so whatever number comes back is shown, converted from
    // GBK. handNo starts empty, so a read that sets nothing clears the field.
    NumberTxt->setText(FromGbk(handNo));
  });
  // Issue and erase report a hand number too, which the dialog does not show.
  OnClick(WriteCardBtn, [] {
    std::string handNo;
    HandDevice->IssueHand(handNo);
  });
  OnClick(EraseCardBtn, [] {
    std::string handNo;
    HandDevice->EraseHand(handNo);
  });
}
