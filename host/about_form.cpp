#include "host/about_form.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "host/artwork.h"
#include "host/dialog_style.h"
#include "host/interface_listener.h"
#include "host/process_objects.h"

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner) {
  setObjectName("AboutForm");
  setWindowTitle(QStringLiteral(u"关于..."));
  SetFixedDialog(*this, 413, 262);

  Image1 = Place<QLabel>(this, "Image1", 8, 12, 132, 238);
  // The picture is requested at exactly the label's size.
  Image1->setPixmap(AboutPicture(QSize(132, 238)));
  lblAppTitle = Place<QLabel>(this, "lblAppTitle", 156, 16, 240, 20, QStringLiteral(u"接口名称"));
  QFont titleFont = DialogFont();
  titleFont.setPixelSize(14);
  titleFont.setBold(true);
  lblAppTitle->setFont(titleFont);
  lblVersion = Place<QLabel>(this, "lblVersion", 156, 46, 240, 16);
  lblCopyright = Place<QLabel>(this, "lblCopyright", 156, 70, 240, 16);
  lblCompany = Place<QLabel>(this, "lblCompany", 156, 94, 240, 16);
  mmo = Place<QPlainTextEdit>(this, "mmo", 156, 120, 240, 92);
  mmo->setEnabled(false);
  mmo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  btnOK = Place<QPushButton>(this, "btnOK", 321, 224, 75, 25, QStringLiteral(u"确定(&O)"));
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  FormCreate();
}

void TAboutForm::FormCreate() {
  // Only the door-lock and police interfaces have their own about texts.
  if (InterfaceMode == imDoorlock || InterfaceMode == imPolice) {
    QString title = QString::fromStdU16String(FindInterfaceMode(InterfaceMode)->Title);
    setWindowTitle(QStringLiteral(u"关于 ") + title);
    lblAppTitle->setText(title);
  }
  lblVersion->setText(QStringLiteral(u"版本 1.0.0.0"));
  lblCopyright->setText(QStringLiteral(u"版权所有 © 2024 Qorvel"));
  lblCompany->setText(QStringLiteral(u"Qorvel 酒店系统有限公司"));
}

void ShowAbout() {
  TAboutForm form;
  form.exec();
}
