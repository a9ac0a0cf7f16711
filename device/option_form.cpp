/*
 * Builds the door-lock settings dialog by hand at fixed positions, fills it from the process-wide
 * DoorlockOption and writes it back there on OK. The constructor lays out and connects the
 * widgets, then calls FormCreate to load the values. OKBtnClick copies all three values back as
 * GBK, saves them and closes the dialog.
 */
#include "device/option_form.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "host/dialog_style.h"
#include "host/error_box.h"
#include "host/process_objects.h"
#include "host/qt_text.h"

namespace {

QComboBox* NameList(QWidget* parent, const char* name, int top, const QStringList& names) {
  // Every list shares the same left edge and size; only its top and entries vary.
  auto* list = Place<QComboBox>(parent, name, 110, top, 150, 22);
  list->addItems(names);
  return list;
}

void Select(QComboBox* list, const std::string& name) {
  // findText gives -1 for a saved name that is not in the list, which leaves the list with no
  // selection instead of its first entry. OK would then save an empty text for it.
  list->setCurrentIndex(list->findText(FromGbk(name), Qt::MatchFixedString));
}

}  // namespace

TOptionForm::TOptionForm(QWidget* owner) : QDialog(owner) {
  setObjectName("OptionForm");
  setWindowTitle(QStringLiteral(u"Norvik门锁接口配置"));
  SetFixedDialog(*this, 292, 191);

  PortNameLbl = Place<QLabel>(this, "PortNameLbl", 32, 27, 76, 16, QStringLiteral(u"端    口："));
  PortNameCmb = NameList(this, "PortNameCmb", 24,
                         {"USB", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6"});
  LockTypeNameLbl =
      Place<QLabel>(this, "LockTypeNameLbl", 32, 67, 76, 16, QStringLiteral(u"卡类型："));
  LockTypeNameCmb = NameList(this, "LockTypeNameCmb", 64, {"TM", "IC", "Rf56", "Rf57", "Rf50"});
  PasswordLbl = Place<QLabel>(this, "PasswordLbl", 32, 107, 76, 16, QStringLiteral(u"系统密码："));
  PasswordEdit = Place<QLineEdit>(this, "PasswordEdit", 110, 104, 150, 22);
  OKBtn = Place<QPushButton>(this, "OKBtn", 104, 148, 75, 25, QStringLiteral(u"确定"));
  OKBtn->setDefault(true);
  CancelBtn = Place<QPushButton>(this, "CancelBtn", 185, 148, 75, 25, QStringLiteral(u"取消"));
  PortNameLbl->setBuddy(PortNameCmb);
  LockTypeNameLbl->setBuddy(LockTypeNameCmb);
  PasswordLbl->setBuddy(PasswordEdit);

  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  FormCreate();
}

void TOptionForm::FormCreate() {
  PasswordEdit->setText(FromGbk(DoorlockOption->Password));
  Select(PortNameCmb, DoorlockOption->PortName);
  Select(LockTypeNameCmb, DoorlockOption->LockTypeName);
}

void TOptionForm::OKBtnClick() {
  // The shared option object is updated before Save runs, so even when the save fails, the running
  // process keeps the new values in memory.
  DoorlockOption->Password = ToGbk(PasswordEdit->text());
  DoorlockOption->PortName = ToGbk(PortNameCmb->currentText());
  DoorlockOption->LockTypeName = ToGbk(LockTypeNameCmb->currentText());
  ReportErrors([this] {
    DoorlockOption->Save();
    QMessageBox::information(this, QStringLiteral(u"提示"),
                             QStringLiteral(u"请重新启动程序,以启用设置的参数！"));
  });
  accept();
}

void ShowOptionForm(QWidget* owner) {
  TOptionForm form(owner);
  form.exec();
}
