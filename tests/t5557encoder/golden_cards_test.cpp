// Every line of golden_cards.txt made again through the exports must give the same card.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "t5557encoder/conversions.h"
#include "tests/t5557encoder/reader_fixture.h"

namespace {

// One parsed golden line: the line number for traces, then the five '|' fields in order: the case
// name, the system code ("-" for none), the card identifier in hex, the call text, and the
// expected blocks 1 to 7 in hex.
struct GoldenCase {
  int line = 0;
  std::string name, code, identifier, call, blocks;
};

// Only spaces are stripped, not tabs. An all-space text gives "" because find_first_not_of returns
// npos; for example "  ab " gives first 2 and last 3, so substr(2, 2) is "ab".
std::string Trim(const std::string& s) {
  size_t first = s.find_first_not_of(' ');
  size_t last = s.find_last_not_of(' ');
  return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

// Reads the file named by GOLDEN_CARDS. Blank lines are skipped, and so are lines whose very first
// character is '#'; an indented '#' line is parsed as a case. If the file cannot be opened,
// getline fails at once and the list comes back empty, which the test's ASSERT_FALSE reports.
std::vector<GoldenCase> LoadCases() {
  std::ifstream in(GOLDEN_CARDS);
  std::vector<GoldenCase> cases;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (Trim(text).empty() || text[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream parts(text);
    // A trailing '|' adds no empty field: "a|b|c|d|e|" still splits into 5 fields, because the
    // last getline extracts nothing and stops the loop.
    for (std::string field; std::getline(parts, field, '|');) fields.push_back(Trim(field));
    // A line with the wrong field count fails the test here but is then dropped, so the remaining
    // lines still run.
    EXPECT_EQ(fields.size(), 5u) << "line " << line;
    if (fields.size() == 5) cases.push_back({line, fields[0], fields[1], fields[2], fields[3], fields[4]});
  }
  return cases;
}

// The arguments of a call: OUT, "text" or a number.
class Arguments {
 public:
  // Splits on commas outside double quotes, so "a,b" stays one item. Quotes stay in items_ and are
  // stripped only in texts_. For OUT, 65, "2026-03-01 14:00" the items are OUT, 65 and the quoted
  // date, and Text(2) is the date without its quotes.
  explicit Arguments(const std::string& list) {
    std::string current;
    bool quoted = false;
    for (char c : list) {
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted) {
        items_.push_back(Trim(current));
        current.clear();
      } else {
        current += c;
      }
    }
    // An empty list gives Count 0 and a trailing empty item is dropped, but an empty item between
    // two commas is still counted.
    if (!Trim(current).empty()) items_.push_back(Trim(current));
    for (auto& item : items_)
      if (item.size() >= 2 && item.front() == '"') texts_.push_back(item.substr(1, item.size() - 2));
      else texts_.push_back(item);
  }
  size_t Count() const { return items_.size(); }
  // The pointer lives as long as this Arguments object; at() throws std::out_of_range for an index
  // past Count.
  const char* Text(size_t i) const { return texts_.at(i).c_str(); }
  // Base 0 reads "0x1F" as hex, "017" as octal and "12" as decimal. std::stol throws on text such
  // as OUT, and the result is narrowed to 32 bits.
  int32_t Number(size_t i) const { return static_cast<int32_t>(std::stol(items_.at(i), nullptr, 0)); }

 private:
  std::vector<std::string> items_, texts_;
};

using Call = std::function<int16_t(const Arguments&, char*)>;

// Maps each call name to its argument count and an adapter. The count includes the OUT placeholder
// at index 0, which the adapters skip, so numbering starts at 1. MakeClientCard takes no output
// buffer and reads its two texts from indexes 0 and 1.
const std::map<std::string, std::pair<size_t, Call>>& Calls() {
  using A = const Arguments&;
  static const std::map<std::string, std::pair<size_t, Call>> calls = {
      {"MakeGuestCard", {7, [](A a, char* out) {
         return T5557_MakeGuestCard(out, a.Number(1), a.Number(2), a.Text(3), a.Text(4), a.Text(5), a.Number(6));
       }}},
      {"MakeFloorCard", {12, [](A a, char* out) {
         return T5557_MakeFloorCard(out, a.Number(1), a.Number(2), a.Number(3), a.Text(4), a.Text(5),
                                    a.Text(6), a.Text(7), a.Text(8), a.Text(9), a.Number(10), a.Text(11));
       }}},
      {"MakeBuildingCard", {4, [](A a, char* out) {
         return T5557_MakeBuildingCard(out, a.Number(1), a.Number(2), a.Text(3));
       }}},
      {"MakeEmergentCard", {3, [](A a, char* out) { return T5557_MakeEmergentCard(out, a.Number(1), a.Text(2)); }}},
      {"MakeChiefCard", {3, [](A a, char* out) { return T5557_MakeChiefCard(out, a.Number(1), a.Text(2)); }}},
      {"MakeLostCard", {2, [](A a, char* out) { return T5557_MakeLostCard(out, a.Text(1)); }}},
      {"MakeUnLostCard", {2, [](A a, char* out) { return T5557_MakeUnLostCard(out, a.Text(1)); }}},
      {"MakeTimeCard", {2, [](A a, char* out) { return T5557_MakeTimeCard(out, a.Text(1)); }}},
      {"MakeInstallCard", {7, [](A a, char* out) {
         return T5557_MakeInstallCard(out, a.Number(1), a.Number(2), a.Text(3), a.Number(4), a.Number(5), a.Number(6));
       }}},
      {"MakeDataCard", {1, [](A, char* out) { return T5557_MakeDataCard(out); }}},
      {"MakeStopCard", {1, [](A, char* out) { return T5557_MakeStopCard(out); }}},
      {"MakeUpdateCard", {1, [](A, char* out) { return T5557_MakeUpdateCard(out); }}},
      {"MakeManageCard", {6, [](A a, char* out) {
         return T5557_MakeManageCard(out, a.Number(1), a.Number(2), a.Number(3), a.Number(4), a.Number(5));
       }}},
      {"MakeCheckoutCard", {8, [](A a, char* out) {
         return T5557_MakeCheckoutCard(out, a.Number(1), a.Number(2), a.Number(3), a.Number(4), a.Number(5),
                                       a.Number(6), a.Text(7));
       }}},
      {"MakeOfficeCard", {12, [](A a, char* out) {
         return T5557_MakeOfficeCard(out, a.Number(1), a.Text(2), a.Text(3), a.Text(4), a.Text(5), a.Text(6),
                                     a.Text(7), a.Text(8), a.Text(9), a.Text(10), a.Number(11));
       }}},
      {"MakeClientCard", {2, [](A a, char*) { return T5557_MakeClientCard(a.Text(0), a.Text(1)); }}},
  };
  return calls;
}

class GoldenCards : public ReaderTest {};

TEST_F(GoldenCards, EveryCaseGivesItsImage) {
  auto cases = LoadCases();
  ASSERT_FALSE(cases.empty());
  std::set<std::string> kinds_covered;
  for (const auto& c : cases) {
    SCOPED_TRACE("golden_cards.txt line " + std::to_string(c.line) + ": " + c.name);
    size_t open = c.call.find('(');
    ASSERT_NE(open, std::string::npos);
    std::string name = c.call.substr(0, open);
    // The argument list is the text between the first '(' and the last ')'.
    Arguments arguments(c.call.substr(open + 1, c.call.rfind(')') - open - 1));
    auto call = Calls().find(name);
    ASSERT_NE(call, Calls().end()) << name;
    // The arity check runs before any argument is read, so a short list fails here instead of
    // throwing from at().
    ASSERT_EQ(arguments.Count(), call->second.first);

    // The reset comes before ReadyCard so that neither the system code nor the card read by the
    // previous case carries over. With "-" ReadyCard skips T5557_Initialization, and the fresh
    // state's own code is used.
    t5557::State() = t5557::LibraryState{};
    t5557::Block identifier;
    t5557::HexToBytes(c.identifier.c_str(), identifier);
    ReadyCard(identifier, c.code == "-" ? nullptr : c.code.c_str());
    char out[T5557_CARD_NUMBER_SIZE] = {};
    ASSERT_EQ(call->second.second(arguments, out), T5557_OK);
    // The golden image is compared with what the emulated reader holds after the write, not with
    // the text in out.
    EXPECT_EQ(t5557::BytesToHex(Blocks()), c.blocks);
    kinds_covered.insert(name);
  }
  // Names are inserted only after they were found in Calls(), so equal sizes mean each table entry
  // ran at least once.
  EXPECT_EQ(kinds_covered.size(), Calls().size()) << "every Make call has a golden case";
}

}  // namespace
