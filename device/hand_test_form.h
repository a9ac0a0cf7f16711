#pragma once
// The hand-tag test dialog: drives the published hand-tag device by hand. It shows only the
// hand number after a read; its room, date and copy fields are not used.
#include "device/card_test_form.h"

class THandTestForm : public TCardTestForm {
  Q_OBJECT
 public:
  explicit THandTestForm(QWidget* owner, std::function<TDateTime()> clock = Now);
};
