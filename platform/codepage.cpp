#include "platform/codepage.h"

#include "platform/utf8.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#include <stdexcept>
#endif

namespace platform {
namespace {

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

#if defined(_WIN32)

constexpr UINT kGbk = 936;

// Windows' own conversions. Each unit without a GBK form becomes the code page's default
// character "?"; no best-fit look-alikes, so a text converts the same here as anywhere else.
std::string ToGbk(std::u16string_view text) {
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  int length = static_cast<int>(text.size());
  int size = ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, length, out.data(), size, nullptr, nullptr);
  return out;
}

// MultiByteToWideChar turns an invalid sequence into U+30FB or drops it, depending on the
// system; the rule here is one "?" per byte. So it converts in runs: a byte below 0x80 alone,
// a lead byte with its trail byte when the pair converts, else the byte becomes "?".
bool PairToUtf16(const char* pair, char16_t& unit) {
  wchar_t wide = 0;
  if (::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, pair, 2, &wide, 1) != 1) return false;
  unit = static_cast<char16_t>(wide);
  return true;
}

std::u16string FromGbk(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    char16_t unit = 0;
    if (byte < 0x80) {
      out.push_back(byte);
    } else if (i + 1 < text.size() && PairToUtf16(text.data() + i, unit)) {
      out.push_back(unit);
      ++i;
    } else {
      out.push_back(u'?');
    }
  }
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

std::string ToGbk(std::u16string_view text) {
  thread_local Converter converter("GBK", "UTF-16LE");
  std::u16string_view units = text;
  std::string le;
  le.reserve(units.size() * 2);
  for (char16_t c : units) {
    le.push_back(static_cast<char>(c & 0xFF));
    le.push_back(static_cast<char>(c >> 8));
  }
  return converter.Run(le.data(), le.size(), 2, "?");
}

std::u16string FromGbk(std::string_view text) {
  thread_local Converter converter("UTF-16LE", "GBK");
  std::string le = converter.Run(text.data(), text.size(), 1, kQuestionMarkUtf16le);
  std::u16string out(le.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(le[2 * i]) |
                                   static_cast<unsigned char>(le[2 * i + 1]) << 8);
  return out;
}

#endif

}  // namespace

std::string Utf16ToGbk(std::u16string_view text) {
  if (IsAscii(text)) return std::string(text.begin(), text.end());
  return ToGbk(text);
}

std::u16string GbkToUtf16(std::string_view text) {
  if (IsAscii(text)) return std::u16string(text.begin(), text.end());
  return FromGbk(text);
}

std::string Utf8ToGbk(std::string_view utf8) { return Utf16ToGbk(Utf8ToUtf16(utf8)); }

std::string GbkToUtf8(std::string_view gbk) { return Utf16ToUtf8(GbkToUtf16(gbk)); }

}  // namespace platform
