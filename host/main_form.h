#pragma once
// The main window: the program's only permanent window. It owns the listener of the interface
// mode (started while the window is created, stopped while it is destroyed), shows the
// information memo and offers the settings, test, password, about and exit actions. Closing it,
// by the close box or the exit action, needs the administrator password. While it exists, the
// published door-lock device shows its option dialog over it.
#include <QList>
#include <QMainWindow>
#include <memory>

#include "host/info_memo.h"

class QAction;
class QEventLoop;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QStatusBar;
class QToolBar;
class QToolButton;
class TInterfaceListener;

class TMainForm : public QMainWindow, private TInfoMemo {
  Q_OBJECT
 public:
  TMainForm();
  // Stops the listener; an error doing so is shown in the standard error box.
  ~TMainForm() override;

  // Shows the window modally, centred on the screen, and returns when it has been closed.
  void ShowModal();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();

  // Titles the window and the application after the interface mode and starts the listener.
  void FormCreate();
  void FormDestroy();
  void FormCloseQuery(bool& canClose);

  void ExitActionExecute();
  void OptionActionExecute();
  void ChangePasswordActionExecute();
  void AboutActionExecute();
  void TestActionExecute();

  // The memo lines of the listener.
  void AddLine(std::u16string_view line) override;

  QMenuBar* MainMenu;
  QMenu* FileMenu;
  QMenu* ToolMenu;
  QMenu* HelpMenu;
  QToolBar* ToolBar;
  QPlainTextEdit* InfoMemo;
  QStatusBar* StatusBar;
  QList<QIcon> ImageList;
  QObject* ActionList;
  QAction* ExitAction;
  QAction* OptionAction;
  QAction* ChangePasswordAction;
  QAction* AboutAction;
  QAction* TestAction;

  std::unique_ptr<TInterfaceListener> TCPServer;
  QEventLoop* modalLoop_ = nullptr;
};

// Runs the interface in the main window of the process's interface mode: creates it, shows it
// modally and destroys it when it has been closed.
void RunInterface();
