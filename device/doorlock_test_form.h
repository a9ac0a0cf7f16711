#pragma once
// The door-lock test dialog: drives the published door-lock device by hand. Results go to the
// log; the dialog shows only the card number after a read.
#include "device/card_test_form.h"

class TDoorlockTestForm : public TCardTestForm {
  Q_OBJECT
 public:
  // `clock` gives the local time: the dates shown at creation and the times of a written card.
  explicit TDoorlockTestForm(QWidget* owner, std::function<TDateTime()> clock = Now);

 private:
  // Issues a card for the stay in the fields, as a request from the hotel system would but for
  // guest "Test", without registration identifier and without the check-in delay. A date field
  // that does not convert stops it before the encoder is touched.
  void WriteCardBtnClick();
  // Shows the card number read, 0 when the read fails.
  void ReadCardBtnClick();
};
