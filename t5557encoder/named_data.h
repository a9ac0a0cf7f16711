#pragma once
// A small store of named byte values ("CardData"/"Sn", "OpenRecord"/"Data", ...). The last card
// read is kept here so that it can be decoded again later without the card. The values live in
// the emulated reader's state file, so every process using that reader sees the same values.
#include <filesystem>
#include <span>
#include <string_view>

namespace t5557 {

// Where the library keeps its named values: the reader's folder, shared by every process that
// uses that reader.
std::filesystem::path NamedDataFolder();

// Fills `buffer` with the value stored under section/key; bytes beyond the stored value, or the
// whole buffer when nothing is stored, become zero. False when nothing is stored.
bool LoadNamedData(std::string_view section, std::string_view key, std::span<uint8_t> buffer,
                   const std::filesystem::path& folder);

// Stores `bytes` under section/key, replacing what was there. False when it cannot be written.
bool StoreNamedData(std::string_view section, std::string_view key, std::span<const uint8_t> bytes,
                    const std::filesystem::path& folder);

}  // namespace t5557
