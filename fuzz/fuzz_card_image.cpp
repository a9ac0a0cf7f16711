// Any 32 bytes as the stored copy of a card: the stored-data card read and the system-code
// check must take them without fault, and whatever they accept must hold together.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include <unistd.h>

#include "t5557encoder/card_image.h"
#include "t5557encoder/card_io.h"
#include "t5557encoder/library_state.h"
#include "t5557encoder/named_data.h"

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() /
                ("fuzz_card_image." + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    ::setenv("T5557_READER_DIR", path.c_str(), 1);
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 32) return 0;
  std::span<const uint8_t> image(data, 32);
  t5557::StoreNamedData("CardData", "Sn", image.first(4), Folder());
  t5557::StoreNamedData("CardData", "Data", image.subspan(4), Folder());

  t5557::CardImage decoded;
  int result = t5557::CardRead(t5557::LibraryReader(), decoded, true);
  bool identifier_zero = image[0] == 0 && image[1] == 0 && image[2] == 0 && image[3] == 0;
  if (result != (identifier_zero ? -3 : 1)) std::abort();
  if (result != 1) return 0;

  // A further 4 bytes, when given, stand for the reader's own system code.
  t5557::Code own = t5557::kDefaultSystemCode;
  if (size >= 36) std::copy_n(data + 32, 4, own.begin());
  auto card = t5557::CheckSystemCode(decoded, own);
  if (!card) return 0;
  if (card->systemCode[0] != own[0] || card->systemCode[1] != own[1]) std::abort();
  // An accepted card written again under its own code gives the same image back.
  t5557::Code identifier = {image[0], image[1], image[2], image[3]};
  t5557::CardImage again = t5557::EncodeImage(identifier, card->data, card->systemCode);
  if (!std::equal(again.begin(), again.begin() + 31, image.begin())) std::abort();
  return 0;
}
