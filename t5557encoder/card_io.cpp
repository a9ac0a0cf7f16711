/*
 * Moves card images between the reader, the named-data store and the library state. CardRead takes
 * the identifier and the seven data blocks, either live or from the stored copy. It then records
 * in LibraryState the raw image, the password from image bytes 28-31, whether the card is a
 * plain-write card, and its number text, and it returns the unscrambled image. CardWrite depends
 * on that state: it encodes new data for the identifier read last and writes blocks 1 to 7 with or
 * without that password.
 */
#include "t5557encoder/card_io.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "t5557encoder/library_state.h"
#include "t5557encoder/named_data.h"
#include "t5557encoder/t5557encoder.h"

namespace t5557 {
namespace {

// Image bytes 4-31 are the 28 bytes of blocks 1 to 7, four bytes per block.
constexpr int kFirstDataBlock = 1;
constexpr int kDataBlocks = 7;

std::span<uint8_t> IdentifierPart(CardImage& image) { return std::span(image).first(4); }
std::span<uint8_t> BlocksPart(CardImage& image) { return std::span(image).subspan(kDataStart); }

// The identifier of the card on the reader: the second word of the mode-1 read.
std::optional<Code> ReadIdentifier(Reader& reader) {
  reader.PrepareRead();
  std::array<uint8_t, 8> head{};
  // The mode-1 read gives 8 bytes, and the second four of them are the identifier.
  if (reader.ReadCard(head, 1) != kReaderDone) return std::nullopt;
  return Code{head[4], head[5], head[6], head[7]};
}

// The raw image of the card on the reader.
int ReadLive(Reader& reader, CardImage& raw, const std::filesystem::path& folder) {
  auto identifier = ReadIdentifier(reader);
  if (!identifier) return T5557_ERR_CARD;
  std::copy(identifier->begin(), identifier->end(), raw.begin());
  // Mode 0 reads the 28 bytes of blocks 1 to 7 straight into image bytes 4-31, after the
  // identifier.
  if (reader.ReadCard(BlocksPart(raw), 0) != kReaderDone) return T5557_ERR_CARD;
  StoreNamedData("CardData", "Data", BlocksPart(raw), folder);
  StoreNamedData("CardData", "Sn", IdentifierPart(raw), folder);
  return kReaderDone;
}

void LoadStored(CardImage& raw, const std::filesystem::path& folder) {
  LoadNamedData("CardData", "Sn", IdentifierPart(raw), folder);
  LoadNamedData("CardData", "Data", BlocksPart(raw), folder);
}

Code Identifier(const CardImage& image) { return {image[0], image[1], image[2], image[3]}; }

}  // namespace

int CardRead(Reader& reader, CardImage& decoded, bool stored) {
  auto folder = NamedDataFolder();
  CardImage raw{};
  if (stored) {
    LoadStored(raw, folder);
  } else if (int result = ReadLive(reader, raw, folder); result != kReaderDone) {
    return result;
  }
  Code identifier = Identifier(raw);
  // This check comes before any state changes, so a rejected card leaves the previous card's state
  // intact for writing.
  if (identifier == Code{}) return T5557_ERR_NOT_VALID;

  LibraryState& state = State();
  state.plainWrite = identifier == kPlainWriteIdentifier;
  // The password is taken from the raw image, which is still scrambled.
  std::copy_n(raw.begin() + kPasswordField, 4, state.writePassword.begin());
  state.lastImage = raw;
  std::string number = CardNumberText(identifier);
  // Clearing first keeps the text terminated and leaves no tail from a longer earlier number.
  std::fill(state.cardNumber.begin(), state.cardNumber.end(), '\0');
  std::copy(number.begin(), number.end(), state.cardNumber.begin());
  decoded = Unscramble(raw);
  state.decodedImage = decoded;
  return kReaderDone;
}

int CardWrite(Reader& reader, char* cardNumber, const CardData& data) {
  const LibraryState& state = State();
  if (cardNumber) std::memcpy(cardNumber, state.cardNumber.data(), state.cardNumber.size());
  Code identifier = Identifier(state.lastImage);
  // A card swapped for another since the read would get an image made for the first card's
  // identifier, which no reader decodes: the write would succeed and the card be lost.
  if (ReadIdentifier(reader) != identifier) {
    reader.Beep(kToneAlarm);
    return T5557_ERR_CARD;
  }
  CardImage image = EncodeImage(identifier, data, state.systemCode);
  auto blocks = BlocksPart(image);
  // Plain-write cards are written without a password; every other card presents the one taken from
  // its own image at the read.
  int result = state.plainWrite
                   ? reader.WriteBlocks(blocks, kFirstDataBlock, kDataBlocks)
                   : reader.WriteBlocksWithPassword(blocks, kFirstDataBlock, kDataBlocks,
                                                    state.writePassword);
  if (result == kReaderDone) return T5557_OK;
  reader.Beep(kToneAlarm);
  return T5557_ERR_CARD;
}

}  // namespace t5557
