// The main window under the offscreen platform: closing with the administrator password, the
// guarded and unguarded actions, a listener that cannot start, the empty status bar.
#include "host/main_form.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "device/doorlock_test_form.h"
#include "device/option_form.h"
#include "host/about_form.h"
#include "host/change_password_form.h"
#include "host/check_password_form.h"
#include "host/qt_text.h"
#include "messages/member_test_form.h"
#include "messages/police_message_handler.h"
#include "device/hand_test_form.h"
#include "tests/fake_devices.h"
#include "tests/modal_script.h"
#include "tests/window_program.h"

namespace {

const QString kWrongPassword = QStringLiteral(u"密码错误 ！");

// A port counts as listening when a TestClient can be constructed on it; a runtime_error from
// construction means nothing accepts connections there.
bool Listening(int port) {
  try {
    TestClient probe(port);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// A door-lock request answered by the listener, or "" when none came.
std::string ReadCardReply(int port) {
  TestClient client(port);
  // Appending '\0' to a std::string makes the NUL part of the data, which a string literal alone
  // would end before.
  client.Send(std::string("<Request type=\"ReadCard\"></Request>") + '\0');
  return client.ReadReply();
}

TGuest Guest() {
  TGuest guest;
  guest.RoomNo = "8101";
  // The name is converted to GBK before it is stored; the expected XML in the data rows is turned
  // back with FromGbk.
  guest.Name = platform::Utf8ToGbk("张三");
  guest.GenderCode = "1";
  return guest;
}

void Enter(TCheckPasswordForm& form, const QString& password) {
  form.findChild<QLineEdit*>("edtPswd")->setText(password);
  ModalScript::Click(form, "btnOK");
}

// Holds a listening socket on `port`, as another program would.
class PortTaker {
 public:
  // SO_REUSEADDR lets the bind succeed on a port still in TIME_WAIT from an earlier test, so the
  // port is actually held when the form starts.
  explicit PortTaker(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 1);
  }
  ~PortTaker() { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { program_ = std::make_unique<WindowProgram>(); }
  void cleanup() { program_.reset(); }

  // The rows cover both ways of closing, a first request that is cancelled, and three rejected
  // entries (different letter case, an extra character, empty) before the right one.
  void closingAsksForThePassword_data() {
    QTest::addColumn<bool>("byExitAction");
    QTest::addColumn<bool>("cancelFirst");
    QTest::addColumn<QStringList>("wrongPasswords");
    QTest::newRow("close box, right at once") << false << false << QStringList{};
    QTest::newRow("exit action, right at once") << true << false << QStringList{};
    QTest::newRow("close box, cancelled first") << false << true << QStringList{};
    QTest::newRow("exit action, cancelled first") << true << true << QStringList{};
    QTest::newRow("letter case and wrong words, then right")
        << false << false << QStringList{"Tavrex", "tavrex1", ""};
  }

  // Runs the whole interface: the window closes only on the right password (with a trailing
  // blank here), and its destruction stops the listener.
  void closingAsksForThePassword() {
    QFETCH(bool, byExitAction);
    QFETCH(bool, cancelFirst);
    QFETCH(QStringList, wrongPasswords);
    // The exit action is triggered through a queued call, so it fires from the event loop rather
    // than inside this script step.
    auto requestClose = [byExitAction](TMainForm& form) {
      if (byExitAction)
        QMetaObject::invokeMethod(form.findChild<QAction*>("ExitAction"), &QAction::trigger,
                                  Qt::QueuedConnection);
      else
        ModalScript::Close(form);
    };
    // The port is read before RunInterface, so the listener can still be probed after the window
    // has gone.
    int port = program_->Port();
    ModalScript script;
    script.Then<TMainForm>(requestClose);
    std::string replyWhileAsking;
    bool openAfterCancel = false;
    if (cancelFirst) {
      script.Then<TCheckPasswordForm>([&](TCheckPasswordForm& form) {
        // A door-lock request made while the password dialog is open still gets an answer, so the
        // listener keeps serving during the prompt.
        replyWhileAsking = ReadCardReply(port);
        ModalScript::Click(form, "btnCancel");
      });
      script.Then<TMainForm>([&](TMainForm& form) {
        openAfterCancel = form.isVisible();
        requestClose(form);
      });
    }
    QString lastEntry;
    for (const QString& wrong : wrongPasswords) {
      // Each wrong entry is followed by its error box; the field is read before typing, so the
      // next step sees what the previous try left there.
      script.Then<TCheckPasswordForm>([wrong, &lastEntry](TCheckPasswordForm& form) {
        lastEntry = form.findChild<QLineEdit*>("edtPswd")->text();
        Enter(form, wrong);
      });
      script.ThenMessage();
    }
    QStringList keptEntries;
    // The field is read before the right password is typed, to confirm that the last wrong entry
    // was kept.
    script.Then<TCheckPasswordForm>([&](TCheckPasswordForm& form) {
      keptEntries << form.findChild<QLineEdit*>("edtPswd")->text();
      Enter(form, "tavrex ");
    });

    RunInterface();

    QVERIFY(script.Done());
    QCOMPARE(script.Unexpected, QStringList{});
    QCOMPARE(script.Messages.size(), size_t(wrongPasswords.size()));
    for (const auto& message : script.Messages) {
      QCOMPARE(message.text, kWrongPassword);
      QCOMPARE(message.caption, QStringLiteral(u"提示"));
      QCOMPARE(message.icon, QMessageBox::Critical);
    }
    // A wrong entry stays in the field for the next try.
    QCOMPARE(keptEntries.front(), wrongPasswords.isEmpty() ? QString() : wrongPasswords.back());
    if (cancelFirst) {
      QVERIFY(openAfterCancel);
      QVERIFY(replyWhileAsking.find("ResultCode") != std::string::npos);
    }
    // After RunInterface returns, the window has been destroyed and nothing accepts connections on
    // the port.
    QVERIFY(!Listening(port));
  }

  void actionsAndTheirGuard_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("guarded");
    QTest::addColumn<QString>("dialog");
    // In this mode TestAction and AboutAction open their dialog at once, while OptionAction and
    // ChangePasswordAction show the password check first.
    QTest::newRow("test") << "TestAction" << false << "TDoorlockTestForm";
    QTest::newRow("about") << "AboutAction" << false << "TAboutForm";
    QTest::newRow("option") << "OptionAction" << true << "TOptionForm";
    QTest::newRow("change password") << "ChangePasswordAction" << true << "TChangePasswordForm";
  }

  // A guarded action asks first and does nothing when cancelled; an unguarded one opens its
  // dialog at once. Nothing writes to the status bar.
  void actionsAndTheirGuard() {
    QFETCH(QString, action);
    QFETCH(bool, guarded);
    QFETCH(QString, dialog);
    TMainForm form;
    auto* trigger = form.findChild<QAction*>(action);
    QVERIFY(trigger != nullptr);
    QStringList opened;
    // Records the class of whichever window opens and closes it, so the test learns which dialog
    // the action produced.
    auto note = [&opened](QWidget& window) {
      opened << window.metaObject()->className();
      ModalScript::Close(window);
    };

    {
      // The first window to open is closed at once; for a guarded action that window is the check
      // dialog, so the action is cancelled.
      ModalScript script;
      script.Then<QWidget>(note);
      trigger->trigger();
      QVERIFY(script.Done());
      QCOMPARE(opened, QStringList{guarded ? "TCheckPasswordForm" : dialog});
    }
    if (guarded) {
      ModalScript right;
      // After the right password, the action's own dialog must be the next window to open.
      right.Then<TCheckPasswordForm>([](TCheckPasswordForm& check) { Enter(check, "tavrex"); });
      right.Then<QWidget>(note);
      trigger->trigger();
      QVERIFY2(right.Done(), qPrintable(opened.join(",") + " / " + right.Unexpected.join(",")));
      QCOMPARE(opened.back(), dialog);
    }
    QCOMPARE(form.findChild<QStatusBar*>("StatusBar")->currentMessage(), QString());
  }

  void otherInterfaces_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("withDevice");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("shown");  // a dialog class, or the text of a message box
    QTest::addColumn<QString>("deviceCalls");
    // The police test is expected to show the guest's XML, turned back from GBK, as the text of
    // its message box.
    const QString guestXml = FromGbk(TPoliceMessageHandler::GuestXml(Guest()));
    QTest::newRow("police test") << 2 << true << "TestAction" << guestXml << "CurrentGuest()";
    QTest::newRow("police test, no guest")
        << 2 << true << "TestAction" << QStringLiteral(u"没有当前客人。") << "CurrentGuest()";
    QTest::newRow("member test") << 3 << true << "TestAction" << "TMemberTestForm" << "";
    QTest::newRow("hand test") << 4 << true << "TestAction" << "THandTestForm" << "";
    QTest::newRow("hand test without device") << 4 << false << "TestAction" << "" << "";
    QTest::newRow("police options") << 2 << true << "OptionAction" << "" << "ShowOptions()";
    QTest::newRow("member options") << 3 << true << "OptionAction" << "" << "ShowOptions()";
    QTest::newRow("hand options") << 4 << true << "OptionAction" << "" << "ShowOptions()";
  }

  // In the other modes the actions reach that mode's device, and nothing happens without one.
  void otherInterfaces() {
    QFETCH(int, mode);
    QFETCH(bool, withDevice);
    QFETCH(QString, action);
    QFETCH(QString, shown);
    QFETCH(QString, deviceCalls);
    FakePoliceDevice police;
    // Only the no-guest row leaves Guest empty, and it is recognised by its expected message text.
    if (!shown.contains(QStringLiteral(u"没有"))) police.Guest = Guest();
    FakeMemberDevice member;
    FakeHandDevice hand;
    InterfaceMode = mode;
    // All three device ports get a free loopback port before the form is built.
    SysOption->PolicePortNo = SysOption->MemberPortNo = SysOption->HandPortNo = FreeLoopbackPort();
    if (withDevice) {
      PoliceDevice = &police;
      MemberDevice = &member;
      HandDevice = &hand;
    }
    TMainForm form;
    QStringList opened;
    ModalScript script;
    if (action == "OptionAction")
      script.Then<TCheckPasswordForm>([](TCheckPasswordForm& check) { Enter(check, "tavrex"); });
    // A row naming a class (starting with 'T') expects a dialog, another non-empty row expects a
    // message box, and an empty row expects nothing to open.
    if (shown.startsWith('T'))
      script.Then<QDialog>([&opened](QDialog& dialog) {
        opened << dialog.metaObject()->className();
        ModalScript::Close(dialog);
      });
    else if (!shown.isEmpty())
      script.ThenMessage();
    form.findChild<QAction*>(action)->trigger();
    // The globals are cleared before any check can return early, so they never keep pointing at
    // the local devices once this function ends.
    PoliceDevice = nullptr;
    MemberDevice = nullptr;
    HandDevice = nullptr;

    QVERIFY(script.Done());
    QCOMPARE(script.Unexpected, QStringList{});
    if (shown.startsWith('T')) QCOMPARE(opened, QStringList{shown});
    if (!shown.isEmpty() && !shown.startsWith('T')) {
      QCOMPARE(script.Messages.front().text, shown);
      QCOMPARE(script.Messages.front().caption, QStringLiteral(u"QorvelHovex公安接口"));
    }
    // The calls from all three devices are merged: at most one call may occur in total, and it
    // must be the row's expected one, or none when that is empty.
    std::vector<std::string> calls = police.Calls;
    calls.insert(calls.end(), member.Calls.begin(), member.Calls.end());
    calls.insert(calls.end(), hand.Calls.begin(), hand.Calls.end());
    QCOMPARE(QString::fromStdString(calls.empty() ? "" : calls.front()), deviceCalls);
    QVERIFY(calls.size() <= 1);
  }

  // The error box shows the socket's error; the window opens all the same, with its title and
  // the start line written before the listener failed.
  void portInUseShowsTheErrorAndTheWindowStillOpens() {
    // Holding the program's port beforehand makes the listener's bind fail with the socket error.
    PortTaker taker(program_->Port());
    ModalScript script;
    script.ThenMessage();
    TMainForm form;
    // The error box appears while the form is being constructed, so the script has to be in place
    // before TMainForm is created.
    QVERIFY(script.Done());
    const QString title = QStringLiteral(u"QorvelHovex门锁接口");
    QCOMPARE(script.Messages.front().caption, title);
    QCOMPARE(script.Messages.front().icon, QMessageBox::Critical);
    QVERIFY2(script.Messages.front().text.contains("Address already in use"),
             qPrintable(script.Messages.front().text));
    QVERIFY(script.Messages.front().text.endsWith("."));
    QCOMPARE(form.windowTitle(), title);
    QCOMPARE(form.findChild<QPlainTextEdit*>("InfoMemo")->toPlainText(),
             QStringLiteral(u"门锁接口监听服务器已经启动..."));
  }

  // Every component carries its own name, and the actions their captions.
  void componentsAndCaptions() {
    TMainForm form;
    for (const char* name : {"MainMenu", "FileMenu", "ToolMenu", "HelpMenu", "ToolBar",
                             "InfoMemo", "StatusBar", "ActionList", "OptionButton",
                             "ChangePasswordButton", "ToolButton1", "HelpButton", "ToolButton2",
                             "ExitButton", "ExitMenuItem", "OptionMenuItem", "T1", "N1",
                             "ChangePasswordMenuItem", "AboutMenuItem"})
      QVERIFY2(form.findChild<QObject*>(name) != nullptr, name);
    const std::pair<const char*, QString> captions[] = {
        {"ExitAction", QStringLiteral(u"退出(&X)")},
        {"OptionAction", QStringLiteral(u"选项(&O)...")},
        {"ChangePasswordAction", QStringLiteral(u"更改管理员密码(&C)")},
        {"AboutAction", QStringLiteral(u"关于(&A)...")},
        {"TestAction", QStringLiteral(u"测试(&T)")}};
    for (const auto& [name, caption] : captions) {
      QCOMPARE(form.findChild<QAction*>(name)->text(), caption);
      // Every action except TestAction carries an icon.
      QCOMPARE(form.findChild<QAction*>(name)->icon().isNull(), QString(name) == "TestAction");
    }
    QCOMPARE(form.findChild<QPlainTextEdit*>("InfoMemo")->toPlainText(),
             QStringLiteral(u"门锁接口监听服务器已经启动..."));
  }

 private:
  std::unique_ptr<WindowProgram> program_;
};

QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
