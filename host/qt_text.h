#pragma once
// Text between the windows (QString, UTF-16) and the rest of the program (GBK std::string).
#include <QString>
#include <string>
#include <string_view>

#include "platform/codepage.h"

inline QString FromGbk(std::string_view gbk) {
  std::u16string wide = platform::GbkToUtf16(gbk);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

inline std::string ToGbk(const QString& text) {
  return platform::Utf16ToGbk(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}
