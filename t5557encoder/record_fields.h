#pragma once
// Fields of the byte records the reading calls fill for their callers (information record,
// data-card record): 16-bit values in the machine's byte order and zero-terminated texts at
// fixed offsets.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace t5557 {

inline void PutInt16(char* record, size_t offset, int value) {
  int16_t field = static_cast<int16_t>(value);
  std::memcpy(record + offset, &field, sizeof field);
}

inline int GetInt16(const char* record, size_t offset) {
  int16_t field;
  std::memcpy(&field, record + offset, sizeof field);
  return field;
}

// Copies `text` to the field and its terminator; the text must fit the field.
inline void PutText(char* record, size_t offset, std::string_view text) {
  std::memcpy(record + offset, text.data(), text.size());
  record[offset + text.size()] = '\0';
}

// The text of a field of `size` bytes, up to its terminator.
inline std::string GetText(const char* record, size_t offset, size_t size) {
  const char* field = record + offset;
  return std::string(field, strnlen(field, size));
}

}  // namespace t5557
