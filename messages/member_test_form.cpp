/*
 * Builds the member-card test dialog at fixed positions and wires each button to a handler that
 * calls MemberDevice directly. Every click runs inside ReportErrors. The channel combo decides the
 * channel that Read and Write send.
 */
#include "messages/member_test_form.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "device/member_device.h"
#include "host/dialog_style.h"
#include "host/error_box.h"
#include "host/process_objects.h"
#include "host/qt_text.h"

namespace {

// Channel compares the combo's current text with this exact string. Because the combo is editable,
// any other typed text selects channel 11.
const QString kHotelCard = QStringLiteral(u"酒店会员卡");
constexpr int32_t kHotelChannel = -1;
constexpr int32_t kAllianceChannel = 11;

}  // namespace

TMemberTestForm::TMemberTestForm(QWidget* owner) : QDialog(owner) {
  setObjectName("MemberTestForm");
  setWindowTitle(QStringLiteral(u"测试"));
  SetFixedDialog(*this, 441, 311);
  setFont(MainFormFont());

  OpenPortBtn = Place<QPushButton>(this, "OpenPortBtn", 24, 16, 75, 25, QStringLiteral(u"打开串口"));
  beepBtn = Place<QPushButton>(this, "beepBtn", 160, 16, 75, 25, "Beep");
  ClosePortBtn =
      Place<QPushButton>(this, "ClosePortBtn", 296, 16, 75, 25, QStringLiteral(u"关闭串口"));
  Label3 = Place<QLabel>(this, "Label3", 94, 83, 32, 13, QStringLiteral(u"类型"));
  ChannelCmb = Place<QComboBox>(this, "ChannelCmb", 150, 77, 169, 21);
  ChannelCmb->setEditable(true);
  // The first item is kHotelCard, so index 0 makes the hotel card the default channel.
  ChannelCmb->addItems({kHotelCard, QStringLiteral(u"Qorvel联盟卡")});
  ChannelCmb->setCurrentIndex(0);
  Label1 = Place<QLabel>(this, "Label1", 94, 133, 24, 13, QStringLiteral(u"卡号"));
  CardNoEdit = Place<QLineEdit>(this, "CardNoEdit", 150, 125, 169, 21);
  Label2 = Place<QLabel>(this, "Label2", 94, 173, 27, 13, QStringLiteral(u"密码:"));
  PasswordEdit = Place<QLineEdit>(this, "PasswordEdit", 150, 165, 169, 21);
  ReadCardBtn = Place<QPushButton>(this, "ReadCardBtn", 78, 221, 75, 25, QStringLiteral(u"读卡"));
  WriteCardBtn = Place<QPushButton>(this, "WriteCardBtn", 182, 221, 75, 25, QStringLiteral(u"写卡"));
  PrintCardBtn =
      Place<QPushButton>(this, "PrintCardBtn", 280, 221, 75, 25, QStringLiteral(u"打印卡"));

  // The tab order differs from the on-screen placement; each entry is followed by the next one in
  // this list.
  QWidget* tabOrder[] = {OpenPortBtn,  ClosePortBtn, CardNoEdit, PasswordEdit, ReadCardBtn,
                         WriteCardBtn, beepBtn,      ChannelCmb, PrintCardBtn};
  // Starting at 1 links each widget to the one before it, which makes eight calls for the nine
  // widgets.
  for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  const std::pair<QPushButton*, void (TMemberTestForm::*)()> clicks[] = {
      {OpenPortBtn, &TMemberTestForm::OpenPortBtnClick},
      {ClosePortBtn, &TMemberTestForm::ClosePortBtnClick},
      {beepBtn, &TMemberTestForm::beepBtnClick},
      {ReadCardBtn, &TMemberTestForm::ReadCardBtnClick},
      {WriteCardBtn, &TMemberTestForm::WriteCardBtnClick},
      {PrintCardBtn, &TMemberTestForm::PrintCardBtnClick}};
  // Each lambda copies its own member pointer, so every connection calls its own handler inside
  // ReportErrors.
  for (auto [button, click] : clicks)
    connect(button, &QPushButton::clicked, this,
            [this, click] { ReportErrors([this, click] { (this->*click)(); }); });
}

int32_t TMemberTestForm::Channel() const {
  return ChannelCmb->currentText() == kHotelCard ? kHotelChannel : kAllianceChannel;
}

void TMemberTestForm::OpenPortBtnClick() { MemberDevice->OpenPort(); }

void TMemberTestForm::ClosePortBtnClick() { MemberDevice->ClosePort(); }

void TMemberTestForm::beepBtnClick() { MemberDevice->Beep(); }

void TMemberTestForm::ReadCardBtnClick() {
  std::string cardNo, password, expireDate, guestName, score;
  // The read flag is always false here, and the device's other outputs are dropped.
  MemberDevice->ReadMemberCard(false, cardNo, password, expireDate, guestName, score, Channel());
  // The device returns GBK, and FromGbk turns it into text the edits can show.
  CardNoEdit->setText(FromGbk(cardNo));
  PasswordEdit->setText(FromGbk(password));
}

void TMemberTestForm::WriteCardBtnClick() {
  // Only the card number is taken from the form; the three texts are sent empty.
  MemberDevice->WriteMemberCard(ToGbk(CardNoEdit->text()), "", "", "", Channel());
}

void TMemberTestForm::PrintCardBtnClick() {
  // Both values are fixed literals, and nothing from the form is used.
  MemberDevice->PrintMemberCard("52906173",
                                ToGbk(QStringLiteral(u"\r\n当前消费:100\r\n卡内余额:300")));
}
