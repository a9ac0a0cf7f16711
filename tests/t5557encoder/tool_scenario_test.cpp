// The card library from the command line, as a person at the front desk would use it.
#include <gtest/gtest.h>

#include <ctime>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/busy_device.h"
#include "tests/test_folder.h"

namespace {

// Holds what one run of the tool left: its exit status (or -1 when it could not be started or did
// not exit normally) and everything it printed.
struct Outcome {
  int status;
  std::string output;
};

// Each test gets its own TestFolder, passed to every run as --reader. So each test starts from an
// empty folder, and what one command leaves there is seen by the later commands of the same test.
class Tool : public testing::Test {
 protected:
  // Standard output, and with `withErrors` standard error too.
  Outcome Run(const std::string& arguments, bool withErrors = true) {
    // The folder is single-quoted for the shell, but the arguments go in as given, so callers
    // quote values with blanks themselves. Dropping standard error (withErrors false) lets the
    // help and version checks compare standard output alone.
    std::string command = std::string(T5557_TOOL) + " --reader '" + folder_.Path().string() + "' " +
                          arguments + (withErrors ? " 2>&1" : " 2>/dev/null");
    Outcome outcome{-1, ""};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
    int status = ::pclose(pipe);
    // A tool ended by a signal gives -1, which matches none of the statuses 0, 1 and 2 the tests
    // expect.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
  }

  // An ASSERT here ends only this helper. A failed step is reported with its arguments and output,
  // and the test goes on.
  void Ok(const std::string& arguments) {
    Outcome outcome = Run(arguments);
    ASSERT_EQ(outcome.status, 0) << arguments << "\n" << outcome.output;
  }

  TestFolder folder_;
};

// The local date, as the library's clock gives it.
std::string Day(int daysFromToday) {
  // A daysFromToday of 2 adds 172800 seconds. localtime_r turns the instant into local calendar
  // fields, and the ten-character date plus its NUL fits the 16-byte buffer.
  std::time_t when = std::time(nullptr) + daysFromToday * 24 * 60 * 60;
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

TEST_F(Tool, GuestCardAcceptedUntilTheLocksClockPassesItsEnd) {
  const std::string today = Day(0), tomorrow = Day(1), after = Day(2);
  Ok("reader place");
  // The card is valid from midnight today until noon tomorrow.
  Ok("--system 12345678 make guest --room 1203 --start '" + today + " 00:00' --end '" + tomorrow +
     " 12:00'");
  // The lock's clock at 10:00 today lies inside that window, so diagnose reports result 1 and the
  // room as five digits, 1203 becoming 01203.
  Ok("reader lock --room 1203 --code 12345678 --time '" + today + " 10:00'");
  Outcome accepted = Run("--system 12345678 --json diagnose");
  EXPECT_EQ(accepted.status, 0);
  EXPECT_NE(accepted.output.find("\"result\": 1,"), std::string::npos) << accepted.output;
  EXPECT_NE(accepted.output.find("\"room code\": \"01203\""), std::string::npos) << accepted.output;

  // At 10:00 two days on, the clock is past noon tomorrow, so the same card is now refused with
  // -22.
  Ok("reader lock --room 1203 --code 12345678 --time '" + after + " 10:00'");
  Outcome refused = Run("--system 12345678 --json diagnose");
  EXPECT_NE(refused.output.find("\"result\": -22,"), std::string::npos) << refused.output;
  Outcome text = Run("--system 12345678 diagnose");
  EXPECT_NE(text.output.find("result: -22\n"), std::string::npos) << text.output;

  // Each result with its meaning, from the library header's table.
  EXPECT_NE(refused.output.find("\"result\": -22, \"meaning\": \"outside the card's validity"),
            std::string::npos)
      << refused.output;
  EXPECT_NE(text.output.find("result: -22\nmeaning: outside the card's validity"), std::string::npos)
      << text.output;
}

TEST_F(Tool, CommandLineMistakesAreUsageErrors) {
  Ok("reader place");
  const std::string guest = "make guest --room 1203 --start '2026-03-01 14:00' --end '2026-03-03 12:00'";
  // Each mistake must exit with 2: an unknown option, --flags with no value, --room with no value,
  // one word too many for beep, and a global option with no command.
  for (const std::string& mistake : {guest + " --colour red", guest + " --flags", std::string("read --room"),
                                     std::string("beep ok loud"), std::string("--json")}) {
    Outcome outcome = Run(mistake);
    EXPECT_EQ(outcome.status, 2) << mistake << "\n" << outcome.output;
  }
  EXPECT_EQ(Run(guest + " --json").status, 0) << "global options also follow the command";
  // The year parses but does not fit the card, so the run fails with 1 rather than the usage error
  // 2.
  EXPECT_EQ(Run("make guest --room 1203 --start '2026-03-01 14:00' --end '2226-03-03 12:00'").status, 1)
      << "a year the card cannot hold";

  Outcome help = Run("datacard --help", false);
  EXPECT_EQ(help.status, 0);
  // rfind at position 0 tests whether the output starts with the usage line. With standard error
  // dropped, that text must come on standard output.
  EXPECT_EQ(help.output.rfind("Usage: t5557-tool [GLOBAL] datacard", 0), 0u) << "help on standard output";
  Outcome version = Run("--version", false);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, std::string(PROJECT_VERSION) + "\n");
}

TEST_F(Tool, EveryCommandHasHelp) {
  for (const char* command : {"make", "read", "system-code", "datacard", "diagnose", "download",
                              "coprocessor", "version", "beep", "reader"}) {
    Outcome outcome = Run(std::string(command) + " --help");
    EXPECT_EQ(outcome.status, 0) << command;
    EXPECT_EQ(outcome.output.rfind("Usage: t5557-tool [GLOBAL] " + std::string(command), 0), 0u)
        << outcome.output;
  }
  // No command and an unknown command are both usage errors.
  EXPECT_EQ(Run("").status, 2);
  EXPECT_EQ(Run("unknown").status, 2);
  Ok("reader place");
  EXPECT_EQ(Run("make guest --room 1203").status, 2) << "missing --start";
}

TEST_F(Tool, RoomsFromACsvFileReachTheReader) {
  std::string csv = folder_.File("rooms.csv");
  FILE* file = std::fopen(csv.c_str(), "w");
  ASSERT_NE(file, nullptr);
  // The file holds a comment line and two rooms, one with a letter after its number.
  std::fputs("# building,floor,room\n1,12,1203\n1,12,1204A\n", file);
  std::fclose(file);
  Ok("reader attach");
  // With the reader attached, the download reports two rooms and result 1. After detach and place,
  // the same file is sent again, and the reader's first recorded packet must begin with the fixed
  // bytes below.
  Outcome outcome = Run("--json download '" + csv + "'");
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_NE(outcome.output.find("\"rooms\": 2, \"result\": 1"), std::string::npos) << outcome.output;
  Ok("reader detach");
  Ok("reader place");
  Ok("download '" + csv + "'");
  Outcome packets = Run("--json reader packets");
  EXPECT_NE(packets.output.find("{\"number\": 1, \"bytes\": \"303132303300310C0F01"), std::string::npos)
      << packets.output;
}

std::vector<uint8_t> FileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& file, const std::vector<uint8_t>& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // tool reads them. Any earlier contents of the file are truncated.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

TEST_F(Tool, CardOfGivenBlocksIsPlacedAndPrinted) {
  Ok("reader place --id DEADBEEF --blocks 00148050,01020304");
  // Blocks that were not given print as zeros; the card shows blocks 0 to 7.
  EXPECT_EQ(Run("reader card").output,
            "identifier: DEADBEEF\nblock 0: 00148050\nblock 1: 01020304\nblock 2: 00000000\n"
            "block 3: 00000000\nblock 4: 00000000\nblock 5: 00000000\nblock 6: 00000000\n"
            "block 7: 00000000\n");
  // A made card reads back through the same command.
  Ok("reader place --id 0A1B2C3D --password");
  Ok("make guest --room 1203 --start '2026-03-01 14:00' --end '2026-03-03 12:00'");
  Outcome made = Run("--json reader card");
  EXPECT_NE(made.output.find("\"identifier\": \"0A1B2C3D\", \"block 0\": \"00148050\""), std::string::npos)
      << made.output;

  std::string nineBlocks = "reader place --blocks 00000000";
  // Block 0 plus eight more makes nine blocks, one more than the eight the card prints.
  for (int b = 1; b < 9; ++b) nineBlocks += ",00000000";
  for (const std::string& bad : {std::string("reader place --blocks 0014805"),
                                 std::string("reader place --blocks 0014805X"), nineBlocks})
    EXPECT_EQ(Run(bad).status, 2) << bad;
  Ok("reader remove");
  // With no card on the reader, reader card fails with 1.
  EXPECT_EQ(Run("reader card").status, 1) << "no card";
}

TEST_F(Tool, TonesSoundedAreCounted) {
  Ok("beep ok");
  Ok("beep alarm");
  Ok("beep ok");
  // Two ok beeps and one alarm give two entries, one counted twice and one once.
  EXPECT_EQ(Run("--json reader tones").output,
            "{\"tones\": [{\"tone\": 3, \"count\": 2}, {\"tone\": 12, \"count\": 1}]}\n");
}

TEST_F(Tool, DataCardAndMemoryDeviceImagesGoThroughFiles) {
  std::vector<uint8_t> image(300);
  // i * 7 + 1, taken mod 256, changes from each byte to the next, so any shift of the image shows
  // up in the comparisons.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::string in = folder_.File("in.bin"), out = folder_.File("out.bin");
  WriteFile(in, image);

  Ok("reader load-data-card '" + in + "'");
  Ok("reader save-data-card '" + out + "'");
  std::vector<uint8_t> card = FileBytes(out);
  // The data card is saved whole, 16384 bytes, with the image at its start and zeros after it.
  ASSERT_EQ(card.size(), 16384u) << "the whole data card, zero after the image";
  EXPECT_TRUE(std::equal(image.begin(), image.end(), card.begin()));
  EXPECT_EQ(card.back(), 0);

  // 65236 is 65536 - 300, so the 300 bytes end exactly at the device's last byte. The address
  // 65237 below would run one byte past it and is refused.
  Ok("reader load-device '" + in + "' --address 65236");
  Ok("reader save-device '" + out + "'");
  std::vector<uint8_t> device = FileBytes(out);
  ASSERT_EQ(device.size(), 65536u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), device.end() - 300));

  // What does not fit is refused, and nothing changes.
  EXPECT_EQ(Run("reader load-device '" + in + "' --address 65237").status, 1);
  // This is one byte more than the 16384-byte data card, so the load fails and the saved card must
  // still equal the earlier copy.
  WriteFile(in, std::vector<uint8_t>(16385, 0xEE));
  EXPECT_EQ(Run("reader load-data-card '" + in + "'").status, 1);
  Ok("reader save-data-card '" + out + "'");
  EXPECT_EQ(FileBytes(out), card);
  // After remove-lock, saving the data card fails with 1. A load-data-card that names no file is a
  // usage error, 2.
  Ok("reader remove-lock");
  EXPECT_EQ(Run("reader save-data-card '" + out + "'").status, 1) << "no data card";
  EXPECT_EQ(Run("reader load-data-card").status, 2) << "no file named";
}

TEST_F(Tool, BusyReaderMakesTheLibraryWait) {
  // A second tool process holds the reader busy for up to 60 seconds and prints busy once it does.
  // A beep ok run meanwhile must still exit with 0, and WaitsForTheDevice must report true for it.
  BusyDevice tool({T5557_TOOL, "--reader", folder_.Path().string(), "reader", "busy", "--seconds", "60"});
  ASSERT_EQ(tool.FirstLine(), "busy");
  EXPECT_TRUE(WaitsForTheDevice(tool, [&] { EXPECT_EQ(Run("beep ok").status, 0); }));
  EXPECT_EQ(Run("reader busy").status, 2);
  // reader busy without --seconds is a usage error; with 0 seconds the tool prints busy and then
  // free: yes.
  EXPECT_EQ(Run("reader busy --seconds 0").output, "busy\nfree: yes\n");
}

}  // namespace
