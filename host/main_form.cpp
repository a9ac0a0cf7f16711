#include "host/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "device/doorlock.h"
#include "device/doorlock_test_form.h"
#include "device/hand_test_form.h"
#include "device/option_form.h"
#include "host/about_form.h"
#include "host/admin_password.h"
#include "host/artwork.h"
#include "host/dialog_style.h"
#include "host/error_box.h"
#include "host/interface_listener.h"
#include "host/process_objects.h"
#include "host/qt_text.h"
#include "host/startup.h"
#include "messages/hand_message_handler.h"
#include "messages/member_message_handler.h"
#include "messages/member_test_form.h"
#include "messages/police_message_handler.h"

namespace {

constexpr int kClientWidth = 857;
constexpr int kClientHeight = 442;  // below the menu bar
constexpr int kToolBarHeight = 25;
constexpr int kStatusBarHeight = 21;

// A menu item standing for `action`, as the action's own menu entry under the item's name.
QAction* AddMenuItem(QMenu* menu, const char* name, QAction* action) {
  QAction* item = menu->addAction(action->icon(), action->text());
  item->setObjectName(name);
  QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
  QObject::connect(action, &QAction::changed, item, [item, action] {
    item->setText(action->text());
    item->setIcon(action->icon());
    item->setEnabled(action->isEnabled());
  });
  return item;
}

QToolButton* AddToolButton(QToolBar* toolBar, const char* name, QAction* action) {
  auto* button = new QToolButton(toolBar);
  button->setObjectName(name);
  button->setDefaultAction(action);
  toolBar->addWidget(button);
  return button;
}

// The police device's current guest as the police interface would report it, in a plain box.
void ShowCurrentGuest(QWidget* owner) {
  std::optional<TGuest> guest = PoliceDevice->CurrentGuest();
  QString text = guest ? FromGbk(TPoliceMessageHandler::GuestXml(*guest))
                       : QStringLiteral(u"没有当前客人。");
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                  QMessageBox::Ok, owner);
  box.exec();
}

}  // namespace

TMainForm::TMainForm() {
  setObjectName("MainForm");
  setFont(MainFormFont());
  setWindowIcon(ProgramIcon());

  CreateActions();
  CreateMenus();
  CreateToolBar();
  InfoMemo = new QPlainTextEdit(this);
  InfoMemo->setObjectName("InfoMemo");
  setCentralWidget(InfoMemo);
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setFixedHeight(kStatusBarHeight);
  setStatusBar(StatusBar);
  resize(kClientWidth, kClientHeight + MainMenu->sizeHint().height());

  FormCreate();
}

TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::CreateActions() {
  QStyle* style = this->style();
  ImageList = {style->standardIcon(QStyle::SP_FileDialogDetailedView), QIcon(KeyPicture(16)),
               style->standardIcon(QStyle::SP_MessageBoxInformation),
               style->standardIcon(QStyle::SP_DialogCloseButton)};
  ActionList = new QObject(this);
  ActionList->setObjectName("ActionList");
  struct Definition {
    QAction*& action;
    const char* name;
    QString caption;
    int imageIndex;
    void (TMainForm::*execute)();
  };
  const Definition definitions[] = {
      {ExitAction, "ExitAction", QStringLiteral(u"退出(&X)"), 3, &TMainForm::ExitActionExecute},
      {OptionAction, "OptionAction", QStringLiteral(u"选项(&O)..."), 0,
       &TMainForm::OptionActionExecute},
      {ChangePasswordAction, "ChangePasswordAction", QStringLiteral(u"更改管理员密码(&C)"), 1,
       &TMainForm::ChangePasswordActionExecute},
      {AboutAction, "AboutAction", QStringLiteral(u"关于(&A)..."), 2,
       &TMainForm::AboutActionExecute},
      {TestAction, "TestAction", QStringLiteral(u"测试(&T)"), -1, &TMainForm::TestActionExecute},
  };
  for (const Definition& d : definitions) {
    d.action = new QAction(d.caption, ActionList);
    d.action->setObjectName(d.name);
    if (d.imageIndex >= 0) d.action->setIcon(ImageList[d.imageIndex]);
    auto execute = d.execute;
    connect(d.action, &QAction::triggered, this,
            [this, execute] { ReportErrors([this, execute] { (this->*execute)(); }); });
  }
}

void TMainForm::CreateMenus() {
  MainMenu = menuBar();
  MainMenu->setObjectName("MainMenu");
  FileMenu = MainMenu->addMenu(QStringLiteral(u"文件(&F)"));
  FileMenu->setObjectName("FileMenu");
  AddMenuItem(FileMenu, "ExitMenuItem", ExitAction);
  ToolMenu = MainMenu->addMenu(QStringLiteral(u"工具(&T)"));
  ToolMenu->setObjectName("ToolMenu");
  AddMenuItem(ToolMenu, "OptionMenuItem", OptionAction);
  AddMenuItem(ToolMenu, "T1", TestAction);
  ToolMenu->addSeparator()->setObjectName("N1");
  AddMenuItem(ToolMenu, "ChangePasswordMenuItem", ChangePasswordAction);
  HelpMenu = MainMenu->addMenu(QStringLiteral(u"帮助(&H)"));
  HelpMenu->setObjectName("HelpMenu");
  AddMenuItem(HelpMenu, "AboutMenuItem", AboutAction);
}

void TMainForm::CreateToolBar() {
  ToolBar = new QToolBar(this);
  ToolBar->setObjectName("ToolBar");
  ToolBar->setFixedHeight(kToolBarHeight);
  ToolBar->setIconSize(QSize(16, 16));
  ToolBar->setMovable(false);
  ToolBar->toggleViewAction()->setEnabled(false);
  addToolBar(Qt::TopToolBarArea, ToolBar);
  AddToolButton(ToolBar, "OptionButton", OptionAction);
  AddToolButton(ToolBar, "ChangePasswordButton", ChangePasswordAction);
  ToolBar->addSeparator()->setObjectName("ToolButton1");
  AddToolButton(ToolBar, "HelpButton", AboutAction);
  ToolBar->addSeparator()->setObjectName("ToolButton2");
  AddToolButton(ToolBar, "ExitButton", ExitAction);
}

void TMainForm::ShowModal() {
  setWindowModality(Qt::ApplicationModal);
  move(screen()->availableGeometry().center() - frameGeometry().center() + pos());
  show();
  QEventLoop loop;
  modalLoop_ = &loop;
  loop.exec();
  modalLoop_ = nullptr;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  bool canClose = false;
  ReportErrors([&] { FormCloseQuery(canClose); });
  if (!canClose) {
    event->ignore();
    return;
  }
  event->accept();
  if (modalLoop_ != nullptr) modalLoop_->quit();
}

void TMainForm::FormCreate() {
  // The date and time formats are the program's own (host/date_time.h) and never follow the
  // user's regional settings, so there is nothing to fix here.
  if (const TInterfaceMode* mode = FindInterfaceMode(InterfaceMode)) {
    QString title = QString::fromStdU16String(mode->Title);
    QApplication::setApplicationDisplayName(title);
    setWindowTitle(title);
  }
  // The door-lock device shows its option dialog over this window.
  if (auto* doorlock = dynamic_cast<TNorvikDoorlock*>(Doorlock))
    doorlock->RunOptionDialog = [this] { ShowOptionForm(this); };
  TCPServer = std::make_unique<TInterfaceListener>(static_cast<TInfoMemo&>(*this),
                                                   CreateMessageHandler);
  ReportErrors([this] { StartListenerReported(*TCPServer); });
}

void TMainForm::FormDestroy() {
  ReportErrors([this] { TCPServer->StopListener(); });
  if (auto* doorlock = dynamic_cast<TNorvikDoorlock*>(Doorlock)) doorlock->RunOptionDialog = nullptr;
}

void TMainForm::FormCloseQuery(bool& canClose) { canClose = AskAdminPassword(this); }

void TMainForm::ExitActionExecute() { close(); }

void TMainForm::OptionActionExecute() {
  if (!AskAdminPassword(this)) return;
  switch (InterfaceMode) {
    case imDoorlock: if (Doorlock != nullptr) Doorlock->ShowOptions(); break;
    case imPolice: if (PoliceDevice != nullptr) PoliceDevice->ShowOptions(); break;
    case imMember: if (MemberDevice != nullptr) MemberDevice->ShowOptions(); break;
    case imHand: if (HandDevice != nullptr) HandDevice->ShowOptions(); break;
  }
}

void TMainForm::ChangePasswordActionExecute() {
  if (AskAdminPassword(this)) ChangeAdminPassword(this);
}

void TMainForm::AboutActionExecute() { ShowAbout(); }

void TMainForm::TestActionExecute() {
  if (InterfaceMode == imDoorlock && Doorlock != nullptr) {
    TDoorlockTestForm form(this);
    form.exec();
  } else if (InterfaceMode == imPolice && PoliceDevice != nullptr) {
    ShowCurrentGuest(this);
  } else if (InterfaceMode == imMember && MemberDevice != nullptr) {
    TMemberTestForm form;
    form.exec();
  } else if (InterfaceMode == imHand && HandDevice != nullptr) {
    THandTestForm form(this);
    form.exec();
  }
}

void TMainForm::AddLine(std::u16string_view line) {
  InfoMemo->appendPlainText(QString::fromUtf16(line.data(), static_cast<qsizetype>(line.size())));
}

void RunInterface() {
  TMainForm form;
  form.ShowModal();
}
