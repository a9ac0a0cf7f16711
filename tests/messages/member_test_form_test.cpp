// The member-card test dialog under the offscreen platform, over a device that records calls.
#include "messages/member_test_form.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "host/process_objects.h"
#include "host/qt_text.h"
#include "tests/fake_devices.h"

class MemberTestFormTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { MemberDevice = &device_; }
  void cleanup() {
    MemberDevice = nullptr;
    device_ = FakeMemberDevice();
  }

  void channel_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("channel");
    QTest::newRow("hotel card, as it opens") << 0 << QString() << -1;
    QTest::newRow("alliance card") << 1 << QString() << 11;
    QTest::newRow("typed hotel card") << 0 << QStringLiteral(u"酒店会员卡") << -1;
    QTest::newRow("typed with a blank") << 0 << QStringLiteral(u"酒店会员卡 ") << 11;
    QTest::newRow("typed anything else") << 0 << "VIP" << 11;
  }

  // A read passes the channel and five empty outputs, and shows the card number and password
  // the device left.
  void channel() {
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(int, channel);
    TMemberTestForm form;
    auto* list = form.findChild<QComboBox*>("ChannelCmb");
    list->setCurrentIndex(index);
    if (!typed.isNull()) list->setEditText(typed);
    device_.CardNo = "M001";
    device_.Password = ToGbk(QStringLiteral(u"密1"));
    form.findChild<QPushButton*>("ReadCardBtn")->click();
    QCOMPARE(device_.Calls,
             std::vector<std::string>{"ReadMemberCard(0,," + std::to_string(channel) + ")"});
    QCOMPARE(form.findChild<QLineEdit*>("CardNoEdit")->text(), QString("M001"));
    QCOMPARE(form.findChild<QLineEdit*>("PasswordEdit")->text(), QStringLiteral(u"密1"));
  }

  // Write sends the box's card number (also an empty one) and never the password; print sends
  // the same two texts whatever the boxes hold.
  void buttons() {
    TMemberTestForm form;
    form.findChild<QLineEdit*>("PasswordEdit")->setText("secret");
    for (const char* button : {"OpenPortBtn", "beepBtn", "ClosePortBtn", "WriteCardBtn"})
      form.findChild<QPushButton*>(button)->click();
    form.findChild<QLineEdit*>("CardNoEdit")->setText("12345");
    form.findChild<QComboBox*>("ChannelCmb")->setCurrentIndex(1);
    form.findChild<QPushButton*>("WriteCardBtn")->click();
    form.findChild<QPushButton*>("PrintCardBtn")->click();
    const std::string printText = ToGbk(QStringLiteral(u"\r\n当前消费:100\r\n卡内余额:300"));
    QCOMPARE(device_.Calls, (std::vector<std::string>{
                                "OpenPort()", "Beep()", "ClosePort()",
                                "WriteMemberCard(,,,,-1)", "WriteMemberCard(12345,,,,11)",
                                "PrintMemberCard(52906173," + printText + ")"}));
  }

  void layout() {
    TMemberTestForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral(u"测试"));
    QCOMPARE(form.size(), QSize(441, 311));
    QCOMPARE(form.findChild<QWidget*>("ChannelCmb")->geometry(), QRect(150, 77, 169, 21));
    QCOMPARE(form.findChild<QWidget*>("PrintCardBtn")->geometry(), QRect(280, 221, 75, 25));
    // Tab order: open, close, card number, password, read, write, beep, channel, print.
    QStringList order;
    QWidget* widget = form.findChild<QWidget*>("OpenPortBtn");
    for (int i = 0; i < 9; ++i) {
      order << widget->objectName();
      do widget = widget->nextInFocusChain();
      while (widget->objectName().isEmpty() || widget->focusPolicy() == Qt::NoFocus);
    }
    QCOMPARE(order, (QStringList{"OpenPortBtn", "ClosePortBtn", "CardNoEdit", "PasswordEdit",
                                 "ReadCardBtn", "WriteCardBtn", "beepBtn", "ChannelCmb",
                                 "PrintCardBtn"}));
  }

 private:
  FakeMemberDevice device_;
};

QTEST_MAIN(MemberTestFormTest)
#include "member_test_form_test.moc"
