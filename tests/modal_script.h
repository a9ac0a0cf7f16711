#pragma once
// Answers the modal windows that a window test opens. Each step runs on the next modal window
// that becomes the active one, in order; it must not block, so it clicks through the event
// loop (Click, Close). A new modal window that no step expects is closed and noted, so that a
// test fails instead of hanging; a window that comes back to the top (the one under a closed
// message box) goes to the next step only when that step expects its class. One script at a
// time.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <vector>
#include <functional>

class ModalScript {
 public:
  ModalScript() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }

  // The next modal window must be a `Window` (a QWidget class with Q_OBJECT); `answer` runs on it.
  template <class Window>
  ModalScript& Then(std::function<void(Window&)> answer) {
    steps_.push_back({Window::staticMetaObject.className(), [answer](QWidget* window) {
                        answer(*qobject_cast<Window*>(window));
                      }});
    return *this;
  }

  // A message box: its caption, text and icon are recorded, then it is accepted.
  ModalScript& ThenMessage() {
    return Then<QMessageBox>([this](QMessageBox& box) {
      Messages.push_back({box.windowTitle(), box.text(), box.icon()});
      Close(box);
    });
  }

  bool Done() const { return steps_.empty(); }

  struct Message {
    QString caption, text;
    QMessageBox::Icon icon;
  };
  std::vector<Message> Messages;
  // Class names of the modal windows nobody expected.
  QStringList Unexpected;

  static void Click(QWidget& window, const char* buttonName) {
    auto* button = window.findChild<QAbstractButton*>(buttonName);
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
  }
  static void Close(QWidget& window) {
    if (auto* dialog = qobject_cast<QDialog*>(&window))
      QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    else
      QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
  }

 private:
  struct Step {
    const char* className;
    std::function<void(QWidget*)> run;
  };

  void Poll() {
    QWidget* window = QApplication::activeModalWidget();
    if (window == nullptr || window == last_ || !window->isVisible()) return;
    last_ = window;
    bool expected = !steps_.empty() && window->inherits(steps_.front().className);
    bool seenBefore = std::find(seen_.begin(), seen_.end(), window) != seen_.end();
    seen_.push_back(window);
    if (!expected) {
      if (!seenBefore) {
        Unexpected << window->metaObject()->className();
        Close(*window);
      }
      return;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    step.run(window);
  }

  QTimer timer_;
  // Cleared when their window is destroyed: a new window may take its address.
  QPointer<QWidget> last_;
  std::vector<QPointer<QWidget>> seen_;
  std::deque<Step> steps_;
};
