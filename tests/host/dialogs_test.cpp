// The host's dialogs under the offscreen platform: changing the administrator password, the
// about box and the standard error box.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>
#include <stdexcept>

#include "host/about_form.h"
#include "host/admin_password.h"
#include "host/change_password_form.h"
#include "host/check_password_form.h"
#include "host/error_box.h"
#include "platform/profile_file.h"
#include "tests/modal_script.h"
#include "tests/window_program.h"

namespace {

// findChild returns null for an unknown name, and the result is used without a check, so a
// misspelt field name crashes the test.
void Type(QWidget& form, const char* field, const QString& text) {
  form.findChild<QLineEdit*>(field)->setText(text);
}

// Yields "<missing>" when the key is absent, so absence can be told apart from an empty value.
std::string Profile(const std::string& path, const char* section, const char* key) {
  return platform::ReadProfileString(path, section, key, "<missing>");
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT
 private slots:
  // Each test function and each data row gets its own WindowProgram, which is destroyed in cleanup
  // before the next one starts.
  void init() { program_ = std::make_unique<WindowProgram>(); }
  void cleanup() { program_.reset(); }

  void changingThePassword_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<bool>("changed");
    // An empty pair counts as a valid change, and surrounding blanks are trimmed before the
    // comparison. Any difference, including letter case, rejects the change.
    QTest::newRow("empty") << "" << "" << true;
    QTest::newRow("blanks trimmed") << " new word\t" << "new word" << true;
    QTest::newRow("entries differ") << "abc" << "abd" << false;
    QTest::newRow("letter case differs") << "abc" << "ABC" << false;
  }

  // A change rewrites every system option, not only the password, and the new password (also
  // an empty one) then opens the check dialog. Two different entries keep the dialog open.
  void changingThePassword() {
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(bool, changed);
    const std::string ini = program_->File("Option.ini");
    const std::string before = ReadFileText(ini);
    // The steps are queued before ChangeAdminPassword is called, because that call returns only
    // after the dialog has closed; Done then confirms that every step ran.
    auto script = std::make_unique<ModalScript>();
    script->Then<TChangePasswordForm>([&](TChangePasswordForm& form) {
      Type(form, "edtPswd", password);
      Type(form, "edtConfirmPswd", confirmation);
      ModalScript::Click(form, "btnOK");
    });
    script->ThenMessage();
    // After a mismatch the same dialog comes back, so one more step has to close it or the call
    // would not return.
    if (!changed)  // still open after the message
      script->Then<TChangePasswordForm>([](TChangePasswordForm& form) { ModalScript::Close(form); });
    ChangeAdminPassword(nullptr);
    QVERIFY(script->Done());
    QCOMPARE(script->Unexpected, QStringList{});

    // The first message is copied out and this script is released before a second script is built
    // for the check dialog below.
    const auto message = script->Messages.front();
    script.reset();
    QCOMPARE(message.caption, QStringLiteral(u"提示"));
    if (!changed) {
      QCOMPARE(message.text, QStringLiteral(u"您两次输入的密码不一致，请重新输入！"));
      QCOMPARE(message.icon, QMessageBox::Critical);
      // A rejected change leaves both the in-memory password and the file exactly as they were.
      QCOMPARE(SysOption->Password, std::string("tavrex"));
      QCOMPARE(ReadFileText(ini), before);
      return;
    }
    QCOMPARE(message.text, QStringLiteral(u"管理员密码更改成功！"));
    QCOMPARE(message.icon, QMessageBox::Information);
    // The expected value is the confirmation, which equals the trimmed entry in every accepted
    // row.
    const std::string expected = confirmation.toStdString();
    QCOMPARE(SysOption->Password, expected);
    // The list spans both sections; QVERIFY2 reports by name any key that was not written.
    const std::pair<const char*, const char*> written[] = {
        {"SysOption", "Password"},         {"SysOption", "HandPortNo"},
        {"SysOption", "PolicePortNo"},     {"SysOption", "MemberPortNo"},
        {"SysOption", "ScanPortNo"},       {"SysOption", "WriteLog"},
        {"DoorlockOption", "DelayMinutes"}, {"DoorlockOption", "DelayMinutes2"},
        {"DoorlockOption", "UseNativeDoorlockDb"}, {"DoorlockOption", "SaveDoorlockRecord"},
        {"DoorlockOption", "AutoReadDoorCard"},    {"DoorlockOption", "PmsServer"},
        {"DoorlockOption", "PmsServerPort"}};
    for (const auto& [section, key] : written) QVERIFY2(Profile(ini, section, key) != "<missing>", key);
    QCOMPARE(Profile(ini, "SysOption", "Password"), expected);
    QCOMPARE(Profile(ini, "SysOption", "PolicePortNo"), std::string("8885"));
    QCOMPARE(Profile(ini, "SysOption", "WriteLog"), std::string("1"));
    // The door-lock device's own keys are the option dialog's to write.
    QCOMPARE(Profile(ini, "DoorlockOption", "PortName"), std::string("<missing>"));

    // A second script drives the check dialog, to show that the saved password is the one now
    // accepted.
    ModalScript check;
    check.Then<TCheckPasswordForm>([&](TCheckPasswordForm& form) {
      Type(form, "edtPswd", confirmation);
      ModalScript::Click(form, "btnOK");
    });
    QVERIFY(AskAdminPassword(nullptr));
    QVERIFY(check.Done());
  }

  // The error goes to the standard error box; the new password is in force all the same and
  // the dialog stays open.
  void changeThatCannotBeWritten() {
    // Pointing the options at a file inside a folder that does not exist makes the save fail.
    SysOption->Path = program_->File("missing/Option.ini");
    ModalScript script;
    script.Then<TChangePasswordForm>([](TChangePasswordForm& form) {
      Type(form, "edtPswd", "secret");
      Type(form, "edtConfirmPswd", "secret");
      ModalScript::Click(form, "btnOK");
    });
    script.ThenMessage();
    script.Then<TChangePasswordForm>([](TChangePasswordForm& form) { ModalScript::Close(form); });
    // The error box takes the application display name as its caption, so a known value is set
    // here.
    QApplication::setApplicationDisplayName(QStringLiteral(u"QorvelHovex门锁接口"));
    ChangeAdminPassword(nullptr);
    QVERIFY(script.Done());
    QCOMPARE(script.Messages.size(), size_t(1));
    // The shown text is the write error with a full stop appended.
    QCOMPARE(script.Messages.front().text,
             QString::fromStdString("Unable to write to " + SysOption->Path + "."));
    QCOMPARE(script.Messages.front().caption, QStringLiteral(u"QorvelHovex门锁接口"));
    QCOMPARE(SysOption->Password, std::string("secret"));
  }

  void aboutBox_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("title");
    // Modes 1 and 2 replace the caption and the title with their interface name, while modes 3 and
    // 4 keep the texts the form was designed with.
    QTest::newRow("door lock") << 1 << QStringLiteral(u"关于 QorvelHovex门锁接口")
                               << QStringLiteral(u"QorvelHovex门锁接口");
    QTest::newRow("police") << 2 << QStringLiteral(u"关于 QorvelHovex公安接口")
                            << QStringLiteral(u"QorvelHovex公安接口");
    QTest::newRow("member card keeps the designed texts")
        << 3 << QStringLiteral(u"关于...") << QStringLiteral(u"接口名称");
    QTest::newRow("hand tag keeps the designed texts")
        << 4 << QStringLiteral(u"关于...") << QStringLiteral(u"接口名称");
  }

  void aboutBox() {
    QFETCH(int, mode);
    QFETCH(QString, caption);
    QFETCH(QString, title);
    // The mode is set before the form is constructed, and the texts are checked right after
    // construction.
    InterfaceMode = mode;
    TAboutForm form;
    QCOMPARE(form.windowTitle(), caption);
    QCOMPARE(form.findChild<QLabel*>("lblAppTitle")->text(), title);
    QCOMPARE(form.findChild<QLabel*>("lblVersion")->text(), QStringLiteral(u"版本 1.0.0.0"));
    QVERIFY(!form.findChild<QLabel*>("lblCopyright")->text().isEmpty());
    QVERIFY(!form.findChild<QLabel*>("lblCompany")->text().isEmpty());
    auto* memo = form.findChild<QPlainTextEdit*>("mmo");
    QVERIFY(memo->toPlainText().isEmpty() && !memo->isEnabled());
    QCOMPARE(form.size(), QSize(413, 262));
  }

  void standardErrorText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // A full stop is added unless the text ends in a character that compares at or below '.'. '!'
    // (33) and '-' (45) sort below '.' (46) and stay unchanged, while '/' (47) and Chinese
    // characters sort above it and get a stop. An empty text stays empty.
    QTest::newRow("no full stop") << "Address already in use" << "Address already in use.";
    QTest::newRow("full stop") << "Terminate Thread Timeout." << "Terminate Thread Timeout.";
    QTest::newRow("sorts before the stop") << "Max line length!" << "Max line length!";
    QTest::newRow("hyphen sorts before") << "a-" << "a-";
    QTest::newRow("slash sorts after") << "C:/" << "C:/.";
    QTest::newRow("Chinese") << QStringLiteral(u"端口被占用") << QStringLiteral(u"端口被占用.");
    QTest::newRow("empty") << "" << "";
  }

  void standardErrorText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(StandardErrorText(message), shown);
  }

  void standardErrorBox() {
    QApplication::setApplicationDisplayName(QStringLiteral(u"QorvelHovex门锁接口"));
    ModalScript script;
    script.ThenMessage();
    // ReportErrors catches the exception and shows its what() text in the standard error box.
    ReportErrors([] { throw std::runtime_error("Unable to write to /x/Option.ini"); });
    QVERIFY(script.Done());
    QCOMPARE(script.Messages.front().caption, QStringLiteral(u"QorvelHovex门锁接口"));
    QCOMPARE(script.Messages.front().text, QString("Unable to write to /x/Option.ini."));
    QCOMPARE(script.Messages.front().icon, QMessageBox::Critical);
  }

 private:
  std::unique_ptr<WindowProgram> program_;
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
