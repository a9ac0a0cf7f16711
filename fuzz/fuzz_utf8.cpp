// Any bytes: the decoder either rejects them whole or gives text that encodes back to them.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string text = Utf8ToUtf16(bytes);
  if (!text.empty() && Utf16ToUtf8(text) != bytes) std::abort();
  return 0;
}
