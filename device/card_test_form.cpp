/*
 * Builds the shared test dialog by placing every widget at fixed pixel coordinates on a fixed-size
 * dialog, in three columns starting at x = 60, 254 and 448. A subclass supplies the number field's
 * object name and a clock, then wires the buttons through OnClick. Both date edits are filled
 * once, from a single reading of the clock, while the dialog is built.
 */
#include "device/card_test_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "host/dialog_style.h"
#include "host/error_box.h"

namespace {

constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 28;
constexpr int kEditHeight = 22;

// An edit with its caption to the left; the edit starts `labelWidth` after `left`.
QLineEdit* LabelledEdit(QWidget* parent, const char* name, const QString& label, int left,
                        int top, int labelWidth, int width, const QString& text = {}) {
  auto* caption = new QLabel(label, parent);
  // The caption sits 3 pixels below the edit's top, so its 16-pixel line lines up with the
  // 22-pixel edit.
  caption->setGeometry(left, top + 3, labelWidth, 16);
  auto* edit = Place<QLineEdit>(parent, name, left + labelWidth, top, width, kEditHeight);
  edit->setText(text);
  return edit;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption, int left, int top) {
  return Place<QPushButton>(parent, name, left, top, kButtonWidth, kButtonHeight, caption);
}

}  // namespace

TCardTestForm::TCardTestForm(QWidget* owner, const char* numberFieldName,
                             std::function<TDateTime()> clock)
    : QDialog(owner), Clock(std::move(clock)) {
  setWindowTitle(QStringLiteral(u"测试"));
  SetFixedDialog(*this, 599, 394);

  OpenPortBtn = Button(this, "OpenPortBtn", QStringLiteral(u"打开串口"), 60, 28);
  beepBtn = Button(this, "beepBtn", "Beep", 254, 28);
  ClosePortBtn = Button(this, "ClosePortBtn", QStringLiteral(u"关闭串口"), 448, 28);

  // "00", "01" and "01" are only starting texts for a test card.
  RoomBuildingCodeTxt =
      LabelledEdit(this, "RoomBuildingCodeTxt", QStringLiteral(u"楼号:"), 60, 100, 44, 60, "00");
  RoomFloorCodeTxt =
      LabelledEdit(this, "RoomFloorCodeTxt", QStringLiteral(u"楼层:"), 254, 100, 44, 60, "01");
  RoomNoTxt = LabelledEdit(this, "RoomNoTxt", QStringLiteral(u"房号:"), 448, 100, 44, 60, "01");

  using std::chrono::days, std::chrono::hours;
  // One reading serves both dates: with the clock at 10:00, check-in shows 09:00 that day and
  // check-out 10:00 two days later, in FormatDateTime's layout.
  TDateTime now = Clock();
  CheckInDateTimeTxt =
      LabelledEdit(this, "CheckInDateTimeTxt", QStringLiteral(u"起始时间："), 60, 160, 70, 160,
                   QString::fromStdString(FormatDateTime(now - hours(1))));
  CheckOutDateTimeTxt =
      LabelledEdit(this, "CheckOutDateTimeTxt", QStringLiteral(u"到"), 308, 160, 24, 160,
                   QString::fromStdString(FormatDateTime(now + days(2))));

  IsCopyCheckBox = Place<QCheckBox>(this, "IsCopyCheckBox", 130, 222, 80, 20,
                                    QStringLiteral(u"复制"));
  WriteCardBtn = Button(this, "WriteCardBtn", QStringLiteral(u"写卡"), 448, 218);

  // numberFieldName becomes the edit's object name; nothing else in the layout differs between
  // subclasses.
  NumberTxt = LabelledEdit(this, numberFieldName, QStringLiteral(u"卡号"), 60, 310, 70, 160);
  ReadCardBtn = Button(this, "ReadCardBtn", QStringLiteral(u"读卡"), 330, 307);
  EraseCardBtn = Button(this, "EraseCardBtn", QStringLiteral(u"销卡"), 448, 307);
}

void TCardTestForm::OnClick(QPushButton* button, std::function<void()> click) {
  // The dialog is the connection's context object, so the connection ends when the dialog is
  // destroyed; click is moved into the lambda and kept there for as long as the connection lasts.
  connect(button, &QPushButton::clicked, this,
          [click = std::move(click)] { ReportErrors(click); });
}
