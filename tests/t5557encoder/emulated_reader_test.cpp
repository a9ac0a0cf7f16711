/*
 * Drives the emulated reader from two sides that share one folder: an EmulatedReader answers the
 * way the library's device does, and an EmulatedReaderControl acts as the tool that places cards,
 * injects failures and reads back tones, packets and memory. Both are built on the same path, so a
 * change made through one is seen by the other with no link between the objects. Each test makes
 * its own TestFolder, so state cannot pass from one test to the next. The checks cover the blank
 * card layout, the password write rules, port and version answers, the data card, the coprocessor,
 * the packet sink, the memory device, the named values, and tone counting under concurrent threads
 * and a forked process.
 */
#include "t5557encoder/emulated_reader.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <thread>

#include "tests/test_folder.h"

namespace t5557 {
namespace {

// Identifier given to blank cards; the mode 1 read returns it in bytes 4 to 7 of its 8 bytes.
constexpr Block kIdentifier = {0xDE, 0xAD, 0xBE, 0xEF};
// Password for cards placed in password mode; the mode 0 read returns it as the last 4 of 28
// bytes, which is block 7.
constexpr Block kPassword = {0x11, 0x22, 0x33, 0x44};

// Returns 28 bytes counting up from first, which is 4 bytes for each of blocks 1 to 7. For
// example, Pattern(0x10) starts with 0x10 0x11 0x12 0x13, which is what block 7 gets when a write
// starts there.
std::array<uint8_t, 28> Pattern(uint8_t first) {
  std::array<uint8_t, 28> bytes;
  // The sum is cast back to uint8_t, so any first above 0xE4 wraps to 0 before the end of the
  // array.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

TEST(EmulatedReader, ReadsIdentifierAndBlocks) {
  TestFolder folder;
  EmulatedReader reader(folder.Path());
  EmulatedReaderControl control(folder.Path());
  std::array<uint8_t, 8> head{};
  std::array<uint8_t, 28> blocks{};
  // With no card placed, the read answers 0.
  EXPECT_EQ(reader.ReadCard(head, 1), 0) << "no card yet";

  control.PlaceBlankCard(kIdentifier, true, kPassword);
  ASSERT_EQ(reader.ReadCard(head, 1), 1);
  EXPECT_EQ((Block{head[4], head[5], head[6], head[7]}), kIdentifier);
  // Mode 1 puts kConfigurationPassword in the first 4 bytes rather than the card's own password.
  EXPECT_EQ((Block{head[0], head[1], head[2], head[3]}), kConfigurationPassword);
  ASSERT_EQ(reader.ReadCard(blocks, 0), 1);
  // Mode 0 returns blocks 1 to 7 back to back, so bytes 24 to 27 are block 7.
  EXPECT_EQ((Block{blocks[24], blocks[25], blocks[26], blocks[27]}), kPassword);
  // Mode 2 is refused.
  EXPECT_EQ(reader.ReadCard(blocks, 2), 0);
}

TEST(EmulatedReader, WritesFollowThePasswordRules) {
  TestFolder folder;
  EmulatedReader reader(folder.Path());
  EmulatedReaderControl control(folder.Path());
  auto data = Pattern(0x40);
  // Each case places a fresh blank card and then writes blocks 1 to 7, with or without a password,
  // so no case depends on an earlier one.
  struct Case {
    const char* what;
    bool passwordMode;
    std::optional<Block> password;  // nothing: plain write
    bool written;
  } cases[] = {
      {"plain write, plain card", false, std::nullopt, true},
      {"password write, plain card", false, Block{9, 9, 9, 9}, true},
      {"plain write, password card", true, std::nullopt, false},
      {"right password", true, kPassword, true},
      {"wrong password", true, Block{0x11, 0x22, 0x33, 0x45}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    control.PlaceBlankCard(kIdentifier, c.passwordMode, kPassword);
    auto before = control.Card();
    // Writing 7 blocks from block 1 takes all 28 bytes of data.
    int result = c.password ? reader.WriteBlocksWithPassword(data, 1, 7, *c.password)
                            : reader.WriteBlocks(data, 1, 7);
    EXPECT_EQ(result, c.written ? 1 : 0);
    auto after = control.Card();
    ASSERT_TRUE(after.has_value());
    // A refused write must leave the whole card as it was, password block included.
    if (!c.written) {
      EXPECT_EQ(after, before);
      continue;
    }
    // Block 0 stays as it was even after a write that succeeds.
    EXPECT_EQ(after->blocks[0], before->blocks[0]);
    std::array<uint8_t, 28> read{};
    ASSERT_EQ(reader.ReadCard(read, 0), 1);
    // The card on the reader now holds data. In the second case this is true even though the
    // password was never checked.
    EXPECT_EQ(read, data);
  }
}

TEST(EmulatedReader, BlockZeroIsNeverWrittenAndWritingBlockSevenChangesThePassword) {
  TestFolder folder;
  EmulatedReader reader(folder.Path());
  EmulatedReaderControl control(folder.Path());
  control.PlaceBlankCard(kIdentifier, true, kPassword);
  auto data = Pattern(0x10);
  // A write that starts at block 0 is refused.
  EXPECT_EQ(reader.WriteBlocksWithPassword(data, 0, 1, kPassword), 0);
  // Blocks 2 to 8 would run past block 7, so the whole write is refused.
  EXPECT_EQ(reader.WriteBlocksWithPassword(data, 2, 7, kPassword), 0) << "past block 7";
  // Writing block 7 replaces the password with data's first 4 bytes, 0x10 to 0x13.
  ASSERT_EQ(reader.WriteBlocksWithPassword(data, 7, 1, kPassword), 1);
  Block new_password = {0x10, 0x11, 0x12, 0x13};
  EXPECT_EQ(control.Card()->blocks[7], new_password);
  // Once block 7 has been written, the old password no longer opens the card.
  EXPECT_EQ(reader.WriteBlocksWithPassword(data, 1, 1, kPassword), 0);
  EXPECT_EQ(reader.WriteBlocksWithPassword(data, 1, 1, new_password), 1);
}

// The tool and the library share nothing but the folder, so the checks below show that cards,
// tones, failures and removal pass between them.
TEST(EmulatedReader, StateIsSharedThroughTheFolder) {
  TestFolder folder;
  EmulatedReaderControl tool(folder.Path());
  EmulatedReader library(folder.Path());
  tool.PlaceBlankCard(kIdentifier, false);
  EXPECT_EQ(library.WriteBlocks(Pattern(1), 1, 7), 1);
  EXPECT_EQ(tool.Card()->blocks[1], (Block{1, 2, 3, 4}));

  // Tones are counted per value: two beeps of 3 and one of 12.
  library.Beep(3);
  library.Beep(12);
  library.Beep(3);
  EXPECT_EQ(tool.ToneCount(3), 2);
  EXPECT_EQ(tool.ToneCount(12), 1);

  // The injected code, -17, comes back from the next WriteBlocks, and that write leaves the card
  // untouched.
  tool.InjectFailure("WriteBlocks", -17);
  EXPECT_EQ(library.WriteBlocks(Pattern(9), 1, 7), -17);
  EXPECT_EQ(tool.Card()->blocks[1], (Block{1, 2, 3, 4})) << "the failed write wrote nothing";
  tool.RemoveCard();
  std::array<uint8_t, 8> head{};
  EXPECT_EQ(library.ReadCard(head, 1), 0);
}

TEST(EmulatedReader, AnswersOnItsPortAndGivesItsVersion) {
  TestFolder folder;
  EmulatedReader reader(folder.Path());
  EmulatedReaderControl control(folder.Path());
  // The default port opens, and opening it a second time also succeeds.
  EXPECT_EQ(reader.OpenPort(kDefaultReaderPort), 1);
  EXPECT_EQ(reader.OpenPort(kDefaultReaderPort), 1);
  // Another port is refused until the control moves the reader there. After the move, the default
  // port is refused.
  EXPECT_EQ(reader.OpenPort(4), 0);
  control.SetPort(4);
  EXPECT_EQ(reader.OpenPort(4), 1);
  EXPECT_EQ(reader.OpenPort(kDefaultReaderPort), 0);

  std::array<char, 30> version{};
  ASSERT_EQ(reader.ReadVersion(version), 1);
  // Only a nonempty text is checked here, not its content.
  EXPECT_GT(std::string(version.data()).size(), 0u);
}

TEST(EmulatedReader, DataCardCoprocessorAndPacketSink) {
  TestFolder folder;
  EmulatedReader reader(folder.Path());
  EmulatedReaderControl control(folder.Path());
  std::array<uint8_t, 4> bytes{};
  EXPECT_EQ(reader.ReadDataCard(0, bytes), 0) << "no data card";
  // The image is all zero except its last byte, so reading the last 4 bytes shows exactly where
  // that byte lands.
  std::vector<uint8_t> image(kDataCardSize);
  image[kDataCardSize - 1] = 0x5A;
  control.PlaceDataCard(image);
  EXPECT_EQ(reader.ReadDataCard(kDataCardSize - 4, bytes), 1);
  EXPECT_EQ(bytes, (std::array<uint8_t, 4>{0, 0, 0, 0x5A}));
  // A 4-byte read must fit wholly inside the image; starting 3 bytes from the end would need one
  // byte past it.
  EXPECT_EQ(reader.ReadDataCard(kDataCardSize - 3, bytes), 0) << "past the end";

  // The coprocessor applies the same bound as the data card: the write must end at or before
  // kCoprocessorSize.
  EXPECT_EQ(reader.WriteCoprocessor(kCoprocessorSize - 4, std::array<uint8_t, 4>{1, 2, 3, 4}), 1);
  EXPECT_EQ(reader.WriteCoprocessor(kCoprocessorSize - 3, bytes), 0);
  EXPECT_EQ(control.Coprocessor()[kCoprocessorSize - 1], 4);

  // The next two sends are refused and are not kept: the list below holds only the third and
  // fourth sends.
  control.RefusePackets(2);
  EXPECT_EQ(reader.SendPacket(7, std::array<uint8_t, 2>{0xAB, 0xCD}), 0);
  EXPECT_EQ(reader.SendPacket(7, std::array<uint8_t, 2>{0xAB, 0xCD}), 0);
  EXPECT_EQ(reader.SendPacket(7, std::array<uint8_t, 2>{0xAB, 0xCD}), 1);
  EXPECT_EQ(reader.SendPacket(255, std::array<uint8_t, 1>{0x01}), 1);
  EXPECT_EQ(control.Packets(), (std::vector<Packet>{{7, {0xAB, 0xCD}}, {255, {0x01}}}));
  control.ClearPackets();
  EXPECT_TRUE(control.Packets().empty());
}

TEST(EmulatedReader, MemoryDeviceAnswersOnlyWhileAttached) {
  TestFolder folder;
  EmulatedReader reader(folder.Path());
  EmulatedReaderControl control(folder.Path());
  std::array<uint8_t, 8> identity{};
  std::array<uint8_t, kDeviceRecordSize> record{1, 2, 3};
  std::array<uint8_t, 2> bytes{9, 8};
  // While no memory device is attached, the probe, the record send and the memory write all answer
  // 0.
  EXPECT_EQ(reader.ProbeMemoryDevice(identity), 0);
  EXPECT_EQ(reader.SendDeviceRecord(record), 0);
  EXPECT_EQ(reader.WriteDeviceMemory(0x4000, bytes), 0);
  control.AttachMemoryDevice();
  EXPECT_EQ(reader.ProbeMemoryDevice(identity), 1);
  EXPECT_EQ(reader.SendDeviceRecord(record), 1);
  // The device record is kept whole, including the zeros that follow the three set bytes.
  EXPECT_EQ(*control.DeviceRecord(), std::vector<uint8_t>(record.begin(), record.end()));
  EXPECT_EQ(reader.WriteDeviceMemory(kMemoryDeviceSize - 2, bytes), 1);
  // The last two bytes fit exactly; starting one byte later would run past kMemoryDeviceSize.
  EXPECT_EQ(reader.WriteDeviceMemory(kMemoryDeviceSize - 1, bytes), 0);
  std::array<uint8_t, 2> read{};
  EXPECT_EQ(reader.ReadDeviceMemory(kMemoryDeviceSize - 2, read), 1);
  EXPECT_EQ(read, bytes);
  control.DetachMemoryDevice();
  // Detaching hides the memory from the reader, but the control keeps its contents for the next
  // attach.
  EXPECT_EQ(reader.ReadDeviceMemory(kMemoryDeviceSize - 2, read), 0);
  control.AttachMemoryDevice();
  EXPECT_EQ(control.MemoryDevice()[kMemoryDeviceSize - 1], 8) << "kept while detached";
}

TEST(EmulatedReader, PacketSinkRefusesWhatItCannotKeep) {
  TestFolder folder;
  EmulatedReader reader(folder.Path());
  EmulatedReaderControl control(folder.Path());
  std::vector<uint8_t> longest(kMaxPacketSize, 0x5A);
  // A packet one byte over kMaxPacketSize is refused.
  EXPECT_EQ(reader.SendPacket(1, std::vector<uint8_t>(kMaxPacketSize + 1)), 0);
  // Fills the sink with exactly kPacketCapacity packets of the largest size, wrapping the channel
  // through 0 to 255.
  for (size_t n = 0; n < kPacketCapacity; ++n) ASSERT_EQ(reader.SendPacket(static_cast<int>(n % 256), longest), 1);
  // A full sink refuses even a one-byte packet.
  EXPECT_EQ(reader.SendPacket(0, std::array<uint8_t, 1>{1}), 0) << "full";
  auto packets = control.Packets();
  ASSERT_EQ(packets.size(), kPacketCapacity);
  // Packets are kept in the order they were sent, so the last entry is the last send.
  EXPECT_EQ(packets.back(), (Packet{static_cast<int>((kPacketCapacity - 1) % 256), longest}));
  control.ClearPackets();
  // Clearing the sink makes room for packets again.
  EXPECT_EQ(reader.SendPacket(0, std::array<uint8_t, 1>{1}), 1);
}

TEST(EmulatedReader, KeepsTheLibrarysNamedValues) {
  TestFolder folder;
  std::array<uint8_t, 6> buffer{};
  // A name that was never stored loads nothing.
  EXPECT_FALSE(LoadReaderValue(folder.Path(), "CardData/Sn", buffer));
  ASSERT_TRUE(StoreReaderValue(folder.Path(), "CardData/Sn", std::array<uint8_t, 4>{1, 2, 3, 4}));
  ASSERT_TRUE(LoadReaderValue(folder.Path(), "CardData/Sn", buffer));
  // A load copies the stored bytes and zeroes the rest of the buffer.
  EXPECT_EQ(buffer, (std::array<uint8_t, 6>{1, 2, 3, 4, 0, 0})) << "zero past the value";
  ASSERT_TRUE(StoreReaderValue(folder.Path(), "CardData/Sn", std::array<uint8_t, 2>{9, 8}));
  ASSERT_TRUE(LoadReaderValue(folder.Path(), "CardData/Sn", buffer));
  EXPECT_EQ(buffer, (std::array<uint8_t, 6>{9, 8, 0, 0, 0, 0})) << "a shorter value replaces it whole";

  // kNamedValueSize bytes is the longest value a name can hold.
  EXPECT_TRUE(StoreReaderValue(folder.Path(), "OpenRecord/Data", std::vector<uint8_t>(kNamedValueSize, 7)));
  EXPECT_FALSE(StoreReaderValue(folder.Path(), "OpenRecord/Data", std::vector<uint8_t>(kNamedValueSize + 1)));
  // Two names are already taken, so starting at 2 fills every remaining slot.
  for (size_t n = 2; n < kNamedValueSlots; ++n)
    EXPECT_TRUE(StoreReaderValue(folder.Path(), "Extra/" + std::to_string(n), buffer));
  EXPECT_FALSE(StoreReaderValue(folder.Path(), "OneName/TooMany", buffer)) << "every slot taken";
  // A name that already has a slot can be stored again when all slots are full.
  EXPECT_TRUE(StoreReaderValue(folder.Path(), "CardData/Sn", buffer)) << "a known name still stores";
}

TEST(EmulatedReader, ThreadsAndProcessesShareOneReader) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs fork(), which Windows lacks; the Windows checks share the reader between the tool and a caller";
#else
  TestFolder folder;
  constexpr int kBeeps = 200;
  // The child beeps tone 3 through its own reader and leaves with _exit, so it never runs the test
  // framework's teardown.
  pid_t child = ::fork();
  if (child == 0) {
    EmulatedReader own(folder.Path());
    for (int i = 0; i < kBeeps; ++i) own.Beep(3);
    ::_exit(0);
  }
  std::vector<std::thread> threads;
  // Threads 0 and 2 beep 12 and thread 1 beeps 3, so with the child's beeps each tone should total
  // 2 * kBeeps.
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      EmulatedReader reader(folder.Path());
      for (int i = 0; i < kBeeps; ++i) reader.Beep(t % 2 ? 3 : 12);
    });
  for (auto& t : threads) t.join();
  ::waitpid(child, nullptr, 0);
  EmulatedReaderControl control(folder.Path());
  EXPECT_EQ(control.ToneCount(3), 2 * kBeeps);
  EXPECT_EQ(control.ToneCount(12), 2 * kBeeps);
  // Beyond the two totals, Repairs() must read 0 after the concurrent writers.
  EXPECT_EQ(control.Repairs(), 0u);
#endif
}

}  // namespace
}  // namespace t5557
