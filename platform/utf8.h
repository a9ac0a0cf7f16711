#pragma once
// UTF-8 on the wire, UTF-16 inside: the two helpers every request and reply goes through.
#include <string>
#include <string_view>

// Decodes UTF-8. Every valid text decodes exactly; characters beyond U+FFFF become a surrogate
// pair. Any invalid, overlong or cut-off sequence anywhere makes the whole result empty, so a
// caller never sees part of a malformed request.
std::u16string Utf8ToUtf16(std::string_view bytes);

// Encodes UTF-16 as UTF-8. A valid surrogate pair becomes one four-byte sequence; a lone
// surrogate unit is encoded by itself as three bytes.
std::string Utf16ToUtf8(std::u16string_view text);
