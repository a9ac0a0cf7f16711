#include "t5557encoder/named_data.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/device_state.h"
#include "t5557encoder/emulated_reader.h"

namespace t5557 {
namespace {

std::string FileName(std::string_view section, std::string_view key) {
  return "data." + std::string(section) + "." + std::string(key);
}

}  // namespace

std::filesystem::path NamedDataFolder() { return ReaderFolder(); }

bool LoadNamedData(std::string_view section, std::string_view key, std::span<uint8_t> buffer,
                   const std::filesystem::path& folder) {
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  try {
    auto value = platform::DeviceStateFolder(folder).Read(FileName(section, key));
    if (!value) return false;
    std::copy_n(value->begin(), std::min(value->size(), buffer.size()), buffer.begin());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool StoreNamedData(std::string_view section, std::string_view key, std::span<const uint8_t> bytes,
                    const std::filesystem::path& folder) {
  try {
    platform::DeviceStateFolder(folder).Write(
        FileName(section, key), std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace t5557
