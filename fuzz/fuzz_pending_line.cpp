// Any bytes as one line of Client.pending: reading is safe, and an operation read back is written
// again as the same line, so a line survives every later rewrite of the file unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "messages/pending_operations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  std::optional<TPendingOperation> operation = ParsePendingLine(line);
  if (!operation) return 0;
  std::string written = FormatPendingLine(*operation);
  if (written.back() != '\n' || written.find('\n') != written.size() - 1) std::abort();
  written.pop_back();
  if (ParsePendingLine(written) != operation) std::abort();
  return 0;
}
