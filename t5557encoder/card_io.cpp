#include "t5557encoder/card_io.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "t5557encoder/emulated_reader.h"
#include "t5557encoder/library_state.h"
#include "t5557encoder/named_data.h"

namespace t5557 {
namespace {

constexpr int kReaderDone = 1;
constexpr int kFailed = -5;
constexpr int kNotValid = -3;
constexpr int kFirstDataBlock = 1;
constexpr int kDataBlocks = 7;

std::span<uint8_t> IdentifierPart(CardImage& image) { return std::span(image).first(4); }
std::span<uint8_t> BlocksPart(CardImage& image) { return std::span(image).subspan(kDataStart); }

// The raw image of the card on the reader; its identifier is the second word of the mode-1 read.
int ReadLive(CardImage& raw, const std::filesystem::path& folder) {
  EmulatedReader reader(folder);
  reader.PrepareRead();
  std::array<uint8_t, 8> head{};
  if (reader.ReadCard(head, 1) != kReaderDone) return kFailed;
  std::copy_n(head.begin() + 4, 4, raw.begin());
  if (reader.ReadCard(BlocksPart(raw), 0) != kReaderDone) return kFailed;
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

int CardRead(CardImage& decoded, bool stored) {
  auto folder = ReaderFolder();
  CardImage raw{};
  if (stored) {
    LoadStored(raw, folder);
  } else if (int result = ReadLive(raw, folder); result != kReaderDone) {
    return result;
  }
  Code identifier = Identifier(raw);
  if (identifier == Code{}) return kNotValid;

  LibraryState& state = State();
  state.plainWrite = identifier == kPlainWriteIdentifier;
  std::copy_n(raw.begin() + kPasswordField, 4, state.writePassword.begin());
  state.lastImage = raw;
  std::string number = CardNumberText(identifier);
  std::fill(state.cardNumber.begin(), state.cardNumber.end(), '\0');
  std::copy(number.begin(), number.end(), state.cardNumber.begin());
  decoded = Unscramble(raw);
  state.decodedImage = decoded;
  return kReaderDone;
}

int CardWrite(char* cardNumber, const CardData& data) {
  const LibraryState& state = State();
  if (cardNumber) std::memcpy(cardNumber, state.cardNumber.data(), state.cardNumber.size());
  CardImage image = EncodeImage(Identifier(state.lastImage), data, state.systemCode);
  EmulatedReader reader;
  auto blocks = BlocksPart(image);
  int result = state.plainWrite
                   ? reader.WriteBlocks(blocks, kFirstDataBlock, kDataBlocks)
                   : reader.WriteBlocksWithPassword(blocks, kFirstDataBlock, kDataBlocks,
                                                    state.writePassword);
  if (result == kReaderDone) return kReaderDone;
  reader.Beep(kToneAlarm);
  return kFailed;
}

}  // namespace t5557
