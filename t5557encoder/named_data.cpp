/*
 * Wraps the reader's value store: each section and key become one name, and any std::exception
 * thrown by the store becomes a false result.
 */
#include "t5557encoder/named_data.h"

#include <algorithm>
#include <exception>
#include <string>

#include "t5557encoder/emulated_reader.h"

namespace t5557 {
namespace {

// For example, "CardData" and "Sn" give "CardData/Sn".
std::string Name(std::string_view section, std::string_view key) {
  return std::string(section) + "/" + std::string(key);
}

}  // namespace

std::filesystem::path NamedDataFolder() { return ReaderFolder(); }

bool LoadNamedData(std::string_view section, std::string_view key, std::span<uint8_t> buffer,
                   const std::filesystem::path& folder) {
  try {
    return LoadReaderValue(folder, Name(section, key), buffer);
  } catch (const std::exception&) {
    // After a throw, the buffer is zeroed, as it is when nothing is stored.
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    return false;
  }
}

bool StoreNamedData(std::string_view section, std::string_view key, std::span<const uint8_t> bytes,
                    const std::filesystem::path& folder) {
  try {
    return StoreReaderValue(folder, Name(section, key), bytes);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace t5557
