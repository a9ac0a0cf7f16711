// The door-lock device's dialogs under the offscreen platform: the option dialog and the
// door-lock test dialog over the emulated encoder.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "device/doorlock_test_form.h"
#include "device/hand_test_form.h"
#include "device/option_form.h"
#include "messages/doorlock_record_manager.h"
#include "platform/profile_file.h"
#include "tests/fake_devices.h"
#include "tests/modal_script.h"
#include "tests/window_program.h"

namespace {

using namespace std::chrono;

// Takes plain integers so that test rows built from QDateTime fields can be turned into a
// TDateTime.
TDateTime At(int y, unsigned mo, unsigned d, int h, int mi) {
  return local_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi};
}

const TDateTime kNow = At(2024, 5, 1, 14, 30);

// Looks up the line edit with that object name; the field must exist on the form.
QString Text(QWidget& form, const char* field) {
  return form.findChild<QLineEdit*>(field)->text();
}

// Reads a key from the DoorlockOption section. "<missing>" makes an absent key visible as a value
// no dialog would save.
std::string Profile(const std::string& path, const char* key) {
  return platform::ReadProfileString(path, "DoorlockOption", key, "<missing>");
}

}  // namespace

class FormsTest : public QObject {
  Q_OBJECT
 private slots:
  // QtTest calls this after each test function, so every test starts with a fresh program and its
  // own files.
  void cleanup() { program_.reset(); }

  void optionDialog_data() {
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QString>("shownPort");
    QTest::addColumn<QString>("savedPort");
    QTest::newRow("exact") << "COM3" << "COM3" << "COM3";
    QTest::newRow("other letter case") << "com1" << "COM1" << "COM1";
    QTest::newRow("usb") << "usb" << "USB" << "USB";
    // The port is matched against the dialog's list regardless of letter case and is then shown
    // and saved in the list's case. A port not in the list leaves nothing selected and saves an
    // empty name.
    QTest::newRow("not in the list") << "COM9" << "" << "";
  }

  // OK rewrites all three values, in the list's letter case, and asks for a restart.
  void optionDialog() {
    QFETCH(QString, portName);
    QFETCH(QString, shownPort);
    QFETCH(QString, savedPort);
    // The second argument is the starting Option.ini text, with lines ending in CRLF.
    program_ = std::make_unique<WindowProgram>(
        "", "PortName=" + portName.toStdString() + "\r\nLockTypeName=rf57\r\nPassword=11112222\r\n");
    QString shownPortText, shownType, shownCode;
    // Starts at -2, a value the combo box never reports, so -1 can only mean that nothing was
    // selected.
    int shownIndex = -2;
    ModalScript script;
    // Runs when the option dialog opens modally: it records what is shown, then presses OK. The
    // restart message that follows is the next scripted step.
    script.Then<TOptionForm>([&](TOptionForm& form) {
      auto* port = form.findChild<QComboBox*>("PortNameCmb");
      shownIndex = port->currentIndex();
      shownPortText = port->currentText();
      shownType = form.findChild<QComboBox*>("LockTypeNameCmb")->currentText();
      shownCode = Text(form, "PasswordEdit");
      ModalScript::Click(form, "OKBtn");
    });
    script.ThenMessage();
    ShowOptionForm(nullptr);
    QVERIFY(script.Done());
    QCOMPARE(script.Unexpected, QStringList{});
    QCOMPARE(shownPortText, shownPort);
    // An empty port text must go together with no selection.
    QCOMPARE(shownIndex == -1, shownPort.isEmpty());
    QCOMPARE(shownType, QString("Rf57"));
    QCOMPARE(shownCode, QString("11112222"));
    QCOMPARE(script.Messages.front().caption, QStringLiteral(u"提示"));
    QCOMPARE(script.Messages.front().text, QStringLiteral(u"请重新启动程序,以启用设置的参数！"));
    QCOMPARE(script.Messages.front().icon, QMessageBox::Information);
    const std::string ini = program_->File("Option.ini");
    QCOMPARE(Profile(ini, "PortName"), savedPort.toStdString());
    QCOMPARE(Profile(ini, "LockTypeName"), std::string("Rf57"));
    QCOMPARE(Profile(ini, "Password"), std::string("11112222"));
    // Saving also updates the global options object in memory, not only the file.
    QCOMPARE(DoorlockOption->PortName, savedPort.toStdString());
  }

  void optionDialogCancelChangesNothing() {
    program_ = std::make_unique<WindowProgram>("", "PortName=com1\r\n");
    // The file is compared as raw text, so Cancel must not rewrite it in any form.
    const std::string before = ReadFileText(program_->File("Option.ini"));
    ModalScript script;
    script.Then<TOptionForm>([](TOptionForm& form) {
      form.findChild<QComboBox*>("PortNameCmb")->setCurrentText("COM5");
      ModalScript::Click(form, "CancelBtn");
    });
    ShowOptionForm(nullptr);
    QVERIFY(script.Done());
    QCOMPARE(ReadFileText(program_->File("Option.ini")), before);
    QCOMPARE(DoorlockOption->PortName, std::string("com1"));
  }

  // The write error replaces the restart message; the dialog closes all the same.
  void optionDialogThatCannotWrite() {
    program_ = std::make_unique<WindowProgram>();
    // Points the options file into a folder that does not exist, so saving it fails.
    DoorlockOption->Path = program_->File("missing/Option.ini");
    ModalScript script;
    script.Then<TOptionForm>([](TOptionForm& form) { ModalScript::Click(form, "OKBtn"); });
    script.ThenMessage();
    ShowOptionForm(nullptr);
    QVERIFY(script.Done());
    QCOMPARE(script.Messages.size(), size_t(1));
    QCOMPARE(script.Messages.front().text,
             QString::fromStdString("Unable to write to " + DoorlockOption->Path + "."));
    QCOMPARE(script.Messages.front().icon, QMessageBox::Critical);
  }

  // Check-in is one hour before now and check-out two days after now, with seconds kept.
  void testDialogDates_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("checkIn");
    QTest::addColumn<QString>("checkOut");
    QTest::newRow("afternoon") << QDateTime(QDate(2024, 5, 1), QTime(14, 30)) << "2024-05-01 13:30:00"
                               << "2024-05-03 14:30:00";
    // Moving back across midnight on 1 March 2024 lands on the leap day, 29 February.
    QTest::newRow("just after midnight")
        << QDateTime(QDate(2024, 3, 1), QTime(0, 20, 5)) << "2024-02-29 23:20:05"
        << "2024-03-03 00:20:05";
    QTest::newRow("year end") << QDateTime(QDate(2024, 12, 31), QTime(23, 0)) << "2024-12-31 22:00:00"
                              << "2025-01-02 23:00:00";
  }

  void testDialogDates() {
    QFETCH(QDateTime, now);
    QFETCH(QString, checkIn);
    QFETCH(QString, checkOut);
    program_ = std::make_unique<WindowProgram>();
    // Builds the time from the row's fields, adding seconds separately because At takes only hours
    // and minutes.
    TDateTime time = At(now.date().year(), now.date().month(), now.date().day(),
                        now.time().hour(), now.time().minute()) +
                     seconds(now.time().second());
    // The form takes its current time from this function, so its defaults depend only on the row.
    TDoorlockTestForm form(nullptr, [time] { return time; });
    QCOMPARE(Text(form, "CheckInDateTimeTxt"), checkIn);
    QCOMPARE(Text(form, "CheckOutDateTimeTxt"), checkOut);
    QCOMPARE(Text(form, "RoomBuildingCodeTxt"), QString("00"));
    QCOMPARE(Text(form, "RoomFloorCodeTxt"), QString("01"));
    QCOMPARE(Text(form, "RoomNoTxt"), QString("01"));
    QCOMPARE(Text(form, "CardNoTxt"), QString());
    QCOMPARE(form.size(), QSize(599, 394));
  }

  void testDialogWritesACard_data() {
    QTest::addColumn<bool>("useStore");
    QTest::addColumn<QString>("cardBegin");
    QTest::newRow("typed check-in, delay ignored") << false << "2024-05-01 13:30:00";
    // With the record store, the begin time is now minus DelayMinutes: 14:30 minus 10 minutes
    // gives 14:20. Without the store, the form's check-in text (13:30) is used as typed.
    QTest::newRow("record store: now less the delay") << true << "2024-05-01 14:20:00";
  }

  // The defaults write room "01" on the card; the store keys the room by all three fields,
  // "000101". A read then shows the card's number, and 0 once the card is gone.
  void testDialogWritesACard() {
    QFETCH(bool, useStore);
    QFETCH(QString, cardBegin);
    // SaveDoorlockRecord is on in both rows; only the store setting differs between them.
    program_ = std::make_unique<WindowProgram>(
        "", std::string("DelayMinutes=10\r\nSaveDoorlockRecord=1\r\nUseNativeDoorlockDb=") +
                (useStore ? "1" : "0") + "\r\n");
    QVERIFY(Doorlock->OpenPort());
    TDoorlockTestForm form(nullptr, [] { return kNow; });
    form.findChild<QPushButton*>("WriteCardBtn")->click();

    auto card = program_->Encoder().CardOnEncoder();
    QVERIFY(card && card->written);
    QCOMPARE(card->room, std::string("01"));
    QCOMPARE(QString::fromStdString(card->beginTime), cardBegin);
    QCOMPARE(card->endTime, std::string("2024-05-03 14:30:00"));
    // Nothing is stored when the store is off.
    auto stored = DoorlockRecordManager->GetLastCheckInTime("000101");
    QCOMPARE(stored.has_value(), useStore);
    if (useStore) QCOMPARE(QString::fromStdString(FormatDateTime(*stored)), cardBegin);

    form.findChild<QPushButton*>("ReadCardBtn")->click();
    // Rebuilds the expected number from the begin text, keeping its first 12 digits, then appends
    // room "01" without its first character. For example, "2024-05-01 13:30:00" gives
    // 2024050113301.
    const QString number = QString(cardBegin).remove(QRegularExpression("[- :]")).left(12) + "1";
    QCOMPARE(Text(form, "CardNoTxt"), number);
    program_->Encoder().RemoveCard();
    form.findChild<QPushButton*>("ReadCardBtn")->click();
    // A failed read shows 0 in the card number field.
    QCOMPARE(Text(form, "CardNoTxt"), QString("0"));
  }

  // A copy card with the store in use begins at the room's stored check-in time.
  void testDialogCopyCard() {
    program_ = std::make_unique<WindowProgram>("", "UseNativeDoorlockDb=1\r\n");
    QVERIFY(Doorlock->OpenPort());
    // The stored time is in the past, before kNow, so the card's begin time shows that the store
    // was used.
    QVERIFY(DoorlockRecordManager->UpdateLastCheckInTime("000101", At(2024, 4, 30, 9, 15)));
    TDoorlockTestForm form(nullptr, [] { return kNow; });
    form.findChild<QCheckBox*>("IsCopyCheckBox")->setChecked(true);
    form.findChild<QPushButton*>("WriteCardBtn")->click();
    QCOMPARE(program_->Encoder().CardOnEncoder()->beginTime, std::string("2024-04-30 09:15:00"));
  }

  // A date that does not convert stops the write with the conversion error before the
  // encoder is touched.
  void testDialogRefusesABadDate() {
    program_ = std::make_unique<WindowProgram>();
    QVERIFY(Doorlock->OpenPort());
    TDoorlockTestForm form(nullptr, [] { return kNow; });
    // 30 February does not exist, so converting the check-out text fails.
    form.findChild<QLineEdit*>("CheckOutDateTimeTxt")->setText("2024-02-30 12:00:00");
    ModalScript script;
    script.ThenMessage();
    // The click is queued, so it runs from the event loop that QTRY_VERIFY spins while the
    // scripted message box is handled.
    QMetaObject::invokeMethod(form.findChild<QPushButton*>("WriteCardBtn"), &QPushButton::click,
                              Qt::QueuedConnection);
    QTRY_VERIFY(script.Done());
    QCOMPARE(script.Messages.front().text, QString("'2024-02-30 12:00:00' is not a valid date and time."));
    // The encoder's card is still unwritten, so the write stopped before any encoder call.
    QVERIFY(!program_->Encoder().CardOnEncoder()->written);
  }

  // Read shows the hand number; issue and erase hand the device an empty text and show nothing.
  void handTestDialog() {
    FakeHandDevice device;
    // The forms reach the hand device through this global; it is cleared at the end so no later
    // test sees the local fake.
    HandDevice = &device;
    THandTestForm form(nullptr, [] { return kNow; });
    QCOMPARE(Text(form, "CheckInDateTimeTxt"), QString("2024-05-01 13:30:00"));
    QCOMPARE(Text(form, "CheckOutDateTimeTxt"), QString("2024-05-03 14:30:00"));
    form.findChild<QLineEdit*>("HandNoTxt")->setText("typed");
    for (const char* button : {"WriteCardBtn", "EraseCardBtn", "OpenPortBtn", "beepBtn",
                               "ClosePortBtn"})
      form.findChild<QPushButton*>(button)->click();
    // None of the first five buttons changes the typed hand number.
    QCOMPARE(Text(form, "HandNoTxt"), QString("typed"));
    form.findChild<QPushButton*>("ReadCardBtn")->click();
    QCOMPARE(Text(form, "HandNoTxt"), QString("H0042"));
    // The fake records each call in order, so this checks both which device method each button
    // calls and that each was called once.
    QCOMPARE(device.Calls, (std::vector<std::string>{"IssueHand()", "EraseHand()", "OpenPort()",
                                                     "Beep()", "ClosePort()", "ReadHand()"}));
    HandDevice = nullptr;
  }

 private:
  std::unique_ptr<WindowProgram> program_;
};

// Runs every private slot of FormsTest as a test. The included .moc file provides the meta-object
// code that Q_OBJECT needs for a class declared in this file.
QTEST_MAIN(FormsTest)
#include "forms_test.moc"
