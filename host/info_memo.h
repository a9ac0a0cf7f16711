#pragma once
// The main window's information memo: it shows when the listener started and stopped.
// The window shows it in a text box; the headless program prints it on standard output.
#include <string_view>

class TInfoMemo {
 public:
  virtual ~TInfoMemo() = default;
  virtual void AddLine(std::u16string_view line) = 0;
};
