#pragma once
// The system's 8-bit code page. Narrow text everywhere in the program is GBK (code page 936):
// log lines, Option.ini, the XML document's text, the card library's texts.
#include <string>
#include <string_view>

namespace platform {

// UTF-16 to GBK. Each UTF-16 unit that has no GBK form becomes one "?", as Windows does.
std::string Utf16ToGbk(std::u16string_view text);

// GBK to UTF-16. A byte sequence that is not GBK becomes one "?" per byte.
std::u16string GbkToUtf16(std::string_view text);

// Shorthands for the source files' own texts, which are UTF-8.
std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);

}  // namespace platform
