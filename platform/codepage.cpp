#include "platform/codepage.h"

#include "platform/utf8.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <stdexcept>

namespace platform {
namespace {

#if defined(_WIN32)
constexpr UINT kGbk = 936;

std::string FromWide(std::u16string_view text) {
  auto wide = reinterpret_cast<const wchar_t*>(text.data());
  int length = ::WideCharToMultiByte(kGbk, 0, wide, int(text.size()), nullptr, 0, "?", nullptr);
  std::string out(size_t(length), '\0');
  ::WideCharToMultiByte(kGbk, 0, wide, int(text.size()), out.data(), length, "?", nullptr);
  return out;
}

std::u16string ToWide(std::string_view text) {
  int length = ::MultiByteToWideChar(kGbk, 0, text.data(), int(text.size()), nullptr, 0);
  std::u16string out(size_t(length), u'\0');
  ::MultiByteToWideChar(kGbk, 0, text.data(), int(text.size()),
                        reinterpret_cast<wchar_t*>(out.data()), length);
  return out;
}
#else

// One converter per thread and direction: iconv_t is not thread-safe and costly to open.
class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {
    if (handle_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  ~Converter() { iconv_close(handle_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts in, writing `replacement` for every `unit` bytes that cannot be converted.
  std::string Run(const char* in, size_t inLeft, size_t unit, std::string_view replacement) {
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    std::string out(inLeft * 2 + 8, '\0');
    char* src = const_cast<char*>(in);
    size_t used = 0;
    while (inLeft > 0) {
      char* dst = out.data() + used;
      size_t outLeft = out.size() - used;
      size_t rc = iconv(handle_, &src, &inLeft, &dst, &outLeft);
      used = out.size() - outLeft;
      if (rc != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL: one unit without a form in the target, or cut off at the end.
      size_t skip = inLeft < unit ? inLeft : unit;
      src += skip;
      inLeft -= skip;
      if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
      out.replace(used, replacement.size(), replacement);
      used += replacement.size();
      iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t handle_;
};

const std::string_view kQuestionMarkUtf16le("?\0", 2);
#endif

bool IsAscii(std::u16string_view text) {
  for (char16_t c : text)
    if (c >= 0x80) return false;
  return true;
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string Utf16ToGbk(std::u16string_view text) {
  if (IsAscii(text)) return std::string(text.begin(), text.end());
#if defined(_WIN32)
  return FromWide(text);
#else
  thread_local Converter converter("GBK", "UTF-16LE");
  std::u16string_view units = text;
  std::string le;
  le.reserve(units.size() * 2);
  for (char16_t c : units) {
    le.push_back(static_cast<char>(c & 0xFF));
    le.push_back(static_cast<char>(c >> 8));
  }
  return converter.Run(le.data(), le.size(), 2, "?");
#endif
}

std::u16string GbkToUtf16(std::string_view text) {
  if (IsAscii(text)) return std::u16string(text.begin(), text.end());
#if defined(_WIN32)
  return ToWide(text);
#else
  thread_local Converter converter("UTF-16LE", "GBK");
  std::string le = converter.Run(text.data(), text.size(), 1, kQuestionMarkUtf16le);
  std::u16string out(le.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(le[2 * i]) |
                                   static_cast<unsigned char>(le[2 * i + 1]) << 8);
  return out;
#endif
}

std::string Utf8ToGbk(std::string_view utf8) { return Utf16ToGbk(Utf8ToUtf16(utf8)); }

std::string GbkToUtf8(std::string_view gbk) { return Utf16ToUtf8(GbkToUtf16(gbk)); }

}  // namespace platform
