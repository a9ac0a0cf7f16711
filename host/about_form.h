#pragma once
// The about box: the interface's title, version, rights notice and supplier.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* owner = nullptr);

 private:
  // The title texts of the process's interface mode.
  void FormCreate();

  QLabel* Image1;
  QLabel* lblAppTitle;
  QLabel* lblVersion;
  QLabel* lblCopyright;
  QLabel* lblCompany;
  QPlainTextEdit* mmo;
  QPushButton* btnOK;
};

// Shows the about box without an owner, modally.
void ShowAbout();
