#pragma once
// The desk reader the library drives, emulated: a reader on a numbered port with at most one
// T5557 transponder lying on it. All of its state lives in files in one folder (see
// ReaderFolder), so the library inside a caller's process, a command-line tool and a test all
// see the same card.
//
// The transponder behaves as real ones do: an identifier (the second word of the mode-1 read)
// and blocks 0 to 7 of four bytes. Block 0 is the configuration; its password bit puts the card
// in password mode, and block 7 then holds the password. Block 0 is never written. On a card in
// password mode a plain write, or a password write with another password than block 7, writes
// nothing and fails. Writing block 7 of such a card changes its password.
//
// Operations answer 1 for success. Failures answer 0, or the code injected with InjectFailure
// under the operation's name ("OpenPort", "ClosePort", "Beep", "EndCardOperation",
// "PrepareRead", "ReadCard", "WriteBlocks", "WriteBlocksWithPassword", "ReadVersion").
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "platform/device_state.h"

namespace t5557 {

using Block = std::array<uint8_t, 4>;

// The reader's folder: $T5557_READER_DIR when set, else "t5557reader" in the current folder.
std::filesystem::path ReaderFolder();

// A transponder: identifier and blocks 0 to 7.
struct Transponder {
  Block identifier{};
  std::array<Block, 8> blocks{};
  bool PasswordMode() const;
  bool operator==(const Transponder&) const = default;
};

// Block 0 of a blank card: T5557 configuration, 7 blocks, without and with the password bit.
inline constexpr Block kConfigurationPlain = {0x00, 0x14, 0x80, 0x40};
inline constexpr Block kConfigurationPassword = {0x00, 0x14, 0x80, 0x50};

// The port a reader answers on until told otherwise.
inline constexpr int kDefaultReaderPort = 1;

class EmulatedReader {
 public:
  explicit EmulatedReader(std::filesystem::path folder = ReaderFolder());

  // --- What the library calls ---

  // 1 when `port` is the reader's port.
  int OpenPort(int port);
  int ClosePort();
  // Sounds a tone (3 success, 12 alarm) and counts it.
  int Beep(int tone);
  // Ends a card operation; prepares a read.
  int EndCardOperation();
  int PrepareRead();
  // Mode 1: 8 bytes, block 0 then the identifier. Mode 0: the 28 bytes of blocks 1 to 7.
  // Fails without a card or for another mode.
  int ReadCard(std::span<uint8_t> buffer, int mode);
  // Writes `count` consecutive blocks from `first`, four bytes each from `data`.
  int WriteBlocks(std::span<const uint8_t> data, int first, int count);
  int WriteBlocksWithPassword(std::span<const uint8_t> data, int first, int count,
                              const Block& password);
  // The reader's version text, zero-terminated, at most 30 bytes.
  int ReadVersion(std::span<char> buffer);

  // --- Control, for tests and tools ---

  // The port the reader answers on (kept in the folder).
  void SetPort(int port);
  // Lays a blank card on the reader (replacing any): blocks 1 to 7 zero, except block 7 which
  // holds `password` in password mode.
  void PlaceBlankCard(const Block& identifier, bool passwordMode, const Block& password = {});
  void PlaceCard(const Transponder& card);
  void RemoveCard();
  std::optional<Transponder> Card() const;
  // How often the tone was sounded since the folder was made.
  int ToneCount(int tone) const;
  // The next `times` calls of `operation` answer `code` and do nothing else.
  void InjectFailure(std::string_view operation, int code, int times = 1);

 private:
  int WriteChecked(std::span<const uint8_t> data, int first, int count,
                   const std::optional<Block>& password);
  std::optional<int> Failure(std::string_view operation) const;

  platform::DeviceStateFolder state_;
};

}  // namespace t5557
