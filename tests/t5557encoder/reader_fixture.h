#pragma once
// A test with its own emulated reader folder and a fresh library state. The library finds the
// folder through T5557_READER_DIR, as a caller's process would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "t5557encoder/emulated_reader.h"
#include "t5557encoder/library_state.h"
#include "t5557encoder/t5557encoder.h"
#include "tests/test_folder.h"

// A date or time text as the library shows bytes that are not BCD: each x of `pattern` stands
// for the "?" it shows (written so to keep "??" sequences out of the sources).
inline std::string NotBcd(std::string pattern) {
  std::replace(pattern.begin(), pattern.end(), 'x', '?');
  return pattern;
}

class ReaderTest : public testing::Test {
 protected:
  ReaderTest() {
    platform::SetSharedStateFolder("T5557_READER_DIR", folder_.Path());
    t5557::State() = t5557::LibraryState{};
    // Nothing waits, and the clock reads what the test says.
    t5557::State().kernel.pause = [this](std::chrono::milliseconds) { ++pauses_; };
    t5557::State().kernel.localTime = [this] { return now_; };
  }
  // The library lets go of the reader's state before the folder goes: Windows removes no file
  // that a process still has open or mapped.
  ~ReaderTest() override { t5557::State() = t5557::LibraryState{}; }

  // Lays a blank card on the reader, opens the port, sets the code and reads the card, as a
  // caller does before making a card.
  void ReadyCard(const t5557::Block& identifier, const char* systemCode = "12345678",
                 bool passwordMode = false) {
    reader_.PlaceBlankCard(identifier, passwordMode);
    ASSERT_EQ(T5557_OpenPort(1), T5557_OK);
    if (systemCode) {
      ASSERT_EQ(T5557_Initialization(systemCode), T5557_OK);
    }
    ASSERT_EQ(T5557_ReadRom(cardNumber_), T5557_OK);
  }

  // Blocks 1 to 7 of the card on the reader.
  std::array<uint8_t, 28> Blocks() {
    std::array<uint8_t, 28> bytes{};
    auto card = reader_.Card();
    EXPECT_TRUE(card.has_value());
    if (card)
      for (int b = 1; b <= 7; ++b)
        std::copy(card->blocks[b].begin(), card->blocks[b].end(), bytes.begin() + 4 * (b - 1));
    return bytes;
  }

  TestFolder folder_;
  t5557::EmulatedReaderControl reader_{folder_.Path()};
  char cardNumber_[T5557_CARD_NUMBER_SIZE] = {};
  int pauses_ = 0;
  t5557::DateTime now_{2026, 3, 2, 10, 30, 15};
};
