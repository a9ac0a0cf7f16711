// Test helper for processes that only have the C interface: lays a blank card on an emulated
// reader, or prints blocks 1 to 7 of the card lying there.
//   reader_card <folder> place <identifier hex>
//   reader_card <folder> blocks
#include <iostream>
#include <string>

#include "t5557encoder/conversions.h"
#include "t5557encoder/emulated_reader.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  t5557::EmulatedReaderControl reader(argv[1]);
  std::string command = argv[2];
  if (command == "place" && argc == 4) {
    t5557::Block identifier;
    t5557::HexToBytes(argv[3], identifier);
    reader.PlaceBlankCard(identifier, true);
    return 0;
  }
  if (command == "blocks") {
    auto card = reader.Card();
    if (!card) return 1;
    for (int b = 1; b <= 7; ++b) std::cout << t5557::BytesToHex(card->blocks[b]);
    std::cout << "\n";
    return 0;
  }
  return 2;
}
