// t5557-tool: every export of the card library, by name, from a shell; and the emulated reader
// it drives (cards, a simulated lock's data card, the memory device, received packets).
// It loads the shared library as a front-desk program does and works on the reader's folder,
// so what it does is what a caller of the library would see.
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/codepage.h"
#include "platform/dynamic_library.h"
#include "t5557encoder/card_image.h"
#include "t5557encoder/conversions.h"
#include "t5557encoder/emulated_reader.h"
#include "t5557encoder/lock_simulator.h"
#include "t5557encoder/t5557encoder.h"

namespace {

using namespace t5557;

// Exit codes: 0 when the command's last recorded call answered T5557_OK, 1 for any other answer or
// an exception, 2 for a rejected command line.
constexpr int kOk = 0, kFailed = 1, kUsageError = 2;

// --- Command line ---

// The command line as parsed: the command, its words and its options.
struct Arguments {
  std::vector<std::string> words;                   // command and its positional arguments
  std::multimap<std::string, std::string> options;  // --name value, --flag -> ""

  // True when the option was given, including flags, which are stored with an empty value.
  bool Has(const std::string& name) const { return options.count(name) > 0; }
  // With an option given more than once, find may return any of its values; All returns every one
  // of them.
  std::string Get(const std::string& name, const std::string& otherwise = "") const {
    auto found = options.find(name);
    return found == options.end() ? otherwise : found->second;
  }
  // Values come back in the order they were given, because the multimap keeps equal keys in
  // insertion order.
  std::vector<std::string> All(const std::string& name) const {
    std::vector<std::string> values;
    for (auto [it, end] = options.equal_range(name); it != end; ++it) values.push_back(it->second);
    return values;
  }
};

// Decimal, or hex with 0x.
std::optional<long> Number(const std::string& text) {
  // A 0x or 0X prefix counts only at the very start. Examples: "42" gives 42 and "0x1F" gives 31.
  // "0x" alone fails because nothing follows the prefix. "12ab" fails because parsing stops before
  // the end. A value too large for long also fails, since from_chars reports out of range.
  bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
  std::string digits = hex ? text.substr(2) : text;
  long value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// A building is a character: "A" or "1" stand for their codes; longer texts are numbers.
std::optional<long> BuildingNumber(const std::string& text) {
  // A single character stands for its own code, so "A" gives 65 and "1" gives 49, not 1. "12" or
  // "0x41" go through Number.
  if (text.size() == 1) return static_cast<unsigned char>(text[0]);
  return Number(text);
}

// Thrown for a bad command line. Run catches it, prints the message and the command's help, and
// exits with kUsageError.
struct UsageError {
  std::string message;
};

long NumberOption(const Arguments& args, const std::string& name, long otherwise) {
  if (!args.Has(name)) return otherwise;
  // Only --building goes through BuildingNumber. An absent option yields `otherwise`; a present
  // but unparsable one throws.
  auto value = name == "building" ? BuildingNumber(args.Get(name)) : Number(args.Get(name));
  if (!value) throw UsageError{"--" + name + " takes a number"};
  return *value;
}

std::string Required(const Arguments& args, const std::string& name) {
  if (!args.Has(name)) throw UsageError{"--" + name + " is required"};
  return args.Get(name);
}

// "A-B" -> A, B.
std::pair<long, long> Range(const Arguments& args, const std::string& name) {
  // "3-7" gives {3, 7}, and "5" without a dash gives {5, 5}. A leading dash leaves an empty first
  // part, which Number rejects.
  std::string text = Required(args, name);
  auto dash = text.find('-');
  auto first = Number(text.substr(0, dash));
  auto second = dash == std::string::npos ? first : Number(text.substr(dash + 1));
  if (!first || !second) throw UsageError{"--" + name + " takes FIRST-LAST"};
  return {*first, *second};
}

// "08:30-18:00,19:15-23:59" -> the begin and end texts, `count` of them, empty when missing.
std::vector<std::string> Periods(const Arguments& args, size_t count) {
  // With count 6, "08:30-18:00,19:15-23:59" gives {"08:30", "18:00", "19:15", "23:59", "", ""}.
  // count is the number of texts, two per period. An absent --periods gives count empty strings.
  // An empty item such as in "a-b,,c-d" has no dash and throws.
  std::vector<std::string> times;
  std::istringstream in(args.Get("periods"));
  std::string period;
  while (std::getline(in, period, ',')) {
    auto dash = period.find('-');
    if (dash == std::string::npos) throw UsageError{"--periods takes BEGIN-END,BEGIN-END"};
    times.push_back(period.substr(0, dash));
    times.push_back(period.substr(dash + 1));
  }
  if (times.size() > count) throw UsageError{"--periods: too many periods"};
  times.resize(count);
  return times;
}

// --- Report: printed as "name: value" lines, or as JSON ---

class Report {
 public:
  using List = std::vector<Report>;
  // Fields keep insertion order, and the same name may appear more than once.
  void Add(const std::string& name, const std::string& text) { fields_.push_back({name, text}); }
  void Add(const std::string& name, long number) { fields_.push_back({name, number}); }
  void Add(const std::string& name, List list) { fields_.push_back({name, std::move(list)}); }

  std::string Text(const std::string& indent = "") const {
    std::string out;
    for (const auto& [name, value] : fields_) {
      out += indent + name + ":";
      // Texts are held in GBK, the card library's encoding, and are converted to UTF-8 only on
      // output.
      if (auto* text = std::get_if<std::string>(&value)) out += " " + platform::GbkToUtf8(*text) + "\n";
      if (auto* number = std::get_if<long>(&value)) out += " " + std::to_string(*number) + "\n";
      if (auto* list = std::get_if<List>(&value)) {
        // A list prints its item count, then each item indented two more spaces and followed by a
        // "-" line.
        out += " " + std::to_string(list->size()) + "\n";
        for (const Report& item : *list) out += item.Text(indent + "  ") + (indent + "  -\n");
      }
    }
    return out;
  }

  // Duplicate field names become duplicate JSON keys. A list becomes an array of objects, built
  // recursively.
  std::string Json() const {
    std::string out = "{";
    for (size_t i = 0; i < fields_.size(); ++i) {
      const auto& [name, value] = fields_[i];
      out += (i ? ", " : "") + Quoted(name) + ": ";
      if (auto* text = std::get_if<std::string>(&value)) out += Quoted(platform::GbkToUtf8(*text));
      if (auto* number = std::get_if<long>(&value)) out += std::to_string(*number);
      if (auto* list = std::get_if<List>(&value)) {
        out += "[";
        for (size_t j = 0; j < list->size(); ++j) out += (j ? ", " : "") + (*list)[j].Json();
        out += "]";
      }
    }
    return out + "}";
  }

 private:
  static std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  }

  std::vector<std::pair<std::string, std::variant<std::string, long, List>>> fields_;
};

// --- The library, bound by name ---

class Library {
 public:
  // Construction throws runtime_error when the library cannot be loaded, so a Library object
  // always holds a loaded library.
  explicit Library(const std::string& path) : library_(Load(path)) {}

  template <class Function>
  Function* Get(const char* name) const {
    std::string reason;
    // The loader's reason text is not used; the thrown error names only the missing export.
    auto* function = library_.Get<Function>(name, reason);
    if (!function) throw std::runtime_error(std::string("the card library has no ") + name);
    return function;
  }

 private:
  static platform::DynamicLibrary Load(const std::string& path) {
    std::string reason;
    auto library = platform::DynamicLibrary::Load(path, reason);
    if (!library) throw std::runtime_error("cannot load the card library: " + reason);
    return *library;
  }

  platform::DynamicLibrary library_;
};

// CALL(T5557_ReadRom)(number): the export of that name, typed by its declaration.
#define CALL(name) library.Get<decltype(name)>(#name)

// State for one command run. The command adds to report, and Record keeps result at the last
// recorded answer. Run prints the report and picks the exit code from result after the command
// returns.
struct Context {
  const Library& library;
  const Arguments& args;
  EmulatedReaderControl reader;
  Report report;
  int result = T5557_OK;  // of the command's last export
};

// Reads a fixed-width text field up to `size` bytes, stopping at the first NUL. A field that fills
// all `size` bytes without a NUL yields exactly `size` characters.
std::string Field(const char* record, size_t offset, size_t size) {
  return std::string(record + offset, strnlen(record + offset, size));
}
// memcpy reads the two bytes without an alignment requirement. The value is signed and in native
// byte order, so bytes FF FF give -1.
long Field16(const char* record, size_t offset) {
  int16_t value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

// The library's result codes and their meanings, from its header's one table.
struct ResultMeaning {
  int code;
  const char* meaning;
};
// Each T5557_RESULT_CODES entry expands to {code, meaning}, so this table follows the header's
// list.
constexpr ResultMeaning kResultMeanings[] = {
#define T5557_TOOL_MEANING_(name, code, meaning) {code, meaning},
    T5557_RESULT_CODES(T5557_TOOL_MEANING_)
#undef T5557_TOOL_MEANING_
};

// A linear search. A code missing from the table gets the generic text.
std::string Meaning(int code) {
  for (const ResultMeaning& m : kResultMeanings)
    if (m.code == code) return m.meaning;
  return "a result of the reader, passed on";
}

// A call's result, and beside it its meaning ("meaning" for the command's result).
int16_t Record(Context& c, const std::string& call, int16_t result) {
  c.report.Add(call, static_cast<long>(result));
  c.report.Add(call == "result" ? "meaning" : call + " meaning", Meaning(result));
  c.result = result;
  return result;
}

// --- Commands: making cards ---

using Maker = std::function<int16_t(const Library&, const Arguments&, char*)>;

// Built once, on first use, and keyed by the make KIND word. Each lambda maps options onto one
// export's parameters, passing literal 0 or empty values for the parameters the tool does not
// expose. The building defaults to 0 for guest and to '1' (49) for floor, building, install and
// checkout.
const std::map<std::string, Maker>& Makers() {
  static const std::map<std::string, Maker> makers = {
      {"guest", [](const Library& library, const Arguments& a, char* out) {
         return CALL(T5557_MakeGuestCard)(out, NumberOption(a, "building", 0), 0, Required(a, "room").c_str(),
                                           Required(a, "start").c_str(), Required(a, "end").c_str(),
                                           NumberOption(a, "flags", 0));
       }},
      {"floor", [](const Library& library, const Arguments& a, char* out) {
         auto [first, last] = Range(a, "floors");
         // Six texts make three periods; any period not given is passed as empty strings.
         auto t = Periods(a, 6);
         return CALL(T5557_MakeFloorCard)(out, NumberOption(a, "building", '1'), first, last, t[0].c_str(),
                                           t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(), t[5].c_str(),
                                           0, Required(a, "end").c_str());
       }},
      {"building", [](const Library& library, const Arguments& a, char* out) {
         return CALL(T5557_MakeBuildingCard)(out, NumberOption(a, "building", '1'), 0, Required(a, "end").c_str());
       }},
      {"emergency", [](const Library& library, const Arguments& a, char* out) {
         return CALL(T5557_MakeEmergentCard)(out, 0, Required(a, "end").c_str());
       }},
      {"chief", [](const Library& library, const Arguments& a, char* out) {
         return CALL(T5557_MakeChiefCard)(out, 0, Required(a, "end").c_str());
       }},
      {"install", [](const Library& library, const Arguments& a, char* out) {
         return CALL(T5557_MakeInstallCard)(out, NumberOption(a, "building", '1'), NumberOption(a, "floor", 1),
                                             Required(a, "room").c_str(), NumberOption(a, "type", 1),
                                             NumberOption(a, "building-switch", 0), 0);
       }},
      {"lost", [](const Library& library, const Arguments& a, char* out) {
         return CALL(T5557_MakeLostCard)(out, Required(a, "card").c_str());
       }},
      {"unlost", [](const Library& library, const Arguments& a, char* out) {
         return CALL(T5557_MakeUnLostCard)(out, Required(a, "card").c_str());
       }},
      {"time", [](const Library& library, const Arguments& a, char* out) {
         return CALL(T5557_MakeTimeCard)(out, Required(a, "time").c_str());
       }},
      {"data", [](const Library& library, const Arguments&, char* out) { return CALL(T5557_MakeDataCard)(out); }},
      {"stop", [](const Library& library, const Arguments&, char* out) { return CALL(T5557_MakeStopCard)(out); }},
      {"manage", [](const Library& library, const Arguments&, char* out) {
         return CALL(T5557_MakeManageCard)(out, 0, 0, 0, 0, 0);
       }},
      {"update", [](const Library& library, const Arguments&, char* out) { return CALL(T5557_MakeUpdateCard)(out); }},
      {"client", [](const Library& library, const Arguments& a, char*) {
         // This export takes no card buffer, so `out` goes unused.
         return CALL(T5557_MakeClientCard)(Required(a, "access").c_str(), Required(a, "code").c_str());
       }},
      {"checkout", [](const Library& library, const Arguments& a, char* out) {
         auto [first, last] = Range(a, "floors");
         // The two flags pass as 1 when given and 0 otherwise.
         return CALL(T5557_MakeCheckoutCard)(out, NumberOption(a, "building", '1'), first, last,
                                              a.Has("all-floors"), a.Has("whole-building"), 0,
                                              Required(a, "end").c_str());
       }},
      {"office", [](const Library& library, const Arguments& a, char* out) {
         // Four texts make two periods; the two further time arguments are passed as empty
         // strings.
         auto t = Periods(a, 4);
         return CALL(T5557_MakeOfficeCard)(out, 0, Required(a, "room").c_str(), Required(a, "start").c_str(),
                                            Required(a, "end").c_str(), t[0].c_str(), t[1].c_str(), t[2].c_str(),
                                            t[3].c_str(), "", "", NumberOption(a, "office-byte", 0));
       }},
  };
  return makers;
}

void Make(Context& c) {
  // The words must be exactly "make" and a KIND known to Makers.
  if (c.args.words.size() != 2 || !Makers().count(c.args.words[1])) throw UsageError{"make: which kind?"};
  const Library& library = c.library;
  char number[T5557_CARD_NUMBER_SIZE] = {};
  // If reading the card fails, that answer becomes the command's result and the maker is never
  // called.
  if (Record(c, "T5557_ReadRom", CALL(T5557_ReadRom)(number)) != T5557_OK) return;
  char made[T5557_CARD_NUMBER_SIZE] = {};
  // `made` is filled by the export but never reported; the card number shown is the one
  // T5557_ReadRom returned.
  Record(c, "result", Makers().at(c.args.words[1])(library, c.args, made));
  c.report.Add("card number", std::string(number));
}

// --- Commands: reading ---

const char* const kKindNames[] = {"client", "guest",  "floor",  "building", "emergency", "chief",
                                  "install", "lost",  "un-lost", "time",    "data",      "",
                                  "stop",    "update", "checkout", "office", "manage"};

std::string KindName(long kind) {
  // Indexes the 17-entry table. Slot 11 is empty, so 11 prints "kind 11", and so does any value
  // outside 0 to 16.
  return kind >= 0 && kind < 17 && *kKindNames[kind] ? kKindNames[kind] : "kind " + std::to_string(kind);
}

// The card number and kind are always added. Text fields appear only when non-empty and number
// fields only when non-zero, so a guest card's report leaves out unused fields.
void AddInformation(Report& report, const char* r) {
  long kind = Field16(r, T5557_INFO_KIND);
  report.Add("card number", Field(r, T5557_INFO_CARD_NUMBER, 17));
  report.Add("kind", KindName(kind));
  std::vector<std::pair<const char*, std::string>> texts = {
      {"building", Field(r, T5557_INFO_BUILDING, 1)}, {"room code", Field(r, T5557_INFO_ROOM_CODE, 6)},
      {"install mask", Field(r, T5557_INFO_MASK, 13)}, {"start", Field(r, T5557_INFO_START, 20)},
      {"end", Field(r, T5557_INFO_END, 20)},           {"listed card", Field(r, T5557_INFO_LISTED_CARD, 17)},
      {"system code", Field(r, T5557_INFO_SYSTEM_CODE, 9)}, {"client code", Field(r, T5557_INFO_CLIENT_CODE, 9)}};
  for (auto& [name, text] : texts)
    if (!text.empty()) report.Add(name, text);
  for (int p = 0; p < 3; ++p) {
    // Period p starts at slot 2p and ends at slot 2p+1, each T5557_INFO_TIME_STEP bytes apart. For
    // p = 1, begin is at TIME1 + 2×STEP and end at TIME1 + 3×STEP. Only an empty begin hides the
    // period.
    std::string begin = Field(r, T5557_INFO_TIME1 + T5557_INFO_TIME_STEP * 2 * p, 9);
    std::string end = Field(r, T5557_INFO_TIME1 + T5557_INFO_TIME_STEP * (2 * p + 1), 9);
    if (!begin.empty()) report.Add("period " + std::to_string(p + 1), begin + "-" + end);
  }
  std::vector<std::pair<const char*, size_t>> numbers = {
      {"first floor", T5557_INFO_FIRST_FLOOR}, {"second floor", T5557_INFO_SECOND_FLOOR},
      {"guest flag 7", T5557_INFO_GUEST_FLAG7}, {"guest flag 6", T5557_INFO_GUEST_FLAG6},
      {"all floors", T5557_INFO_ALL_FLOORS},   {"whole building", T5557_INFO_WHOLE_BUILDING},
      {"install level", T5557_INFO_LEVEL},     {"office byte", T5557_INFO_OFFICE_BYTE}};
  for (auto& [name, offset] : numbers)
    if (Field16(r, offset) != 0) report.Add(name, Field16(r, offset));
}

// Adds every lock setting even when empty; only the system code is left out when blank.
void AddDataCardRecord(Report& report, const char* r) {
  report.Add("lock building", Field(r, T5557_DATA_BUILDING, 1));
  report.Add("lock floor", Field16(r, T5557_DATA_FLOOR));
  report.Add("lock room code", Field(r, T5557_DATA_ROOM_CODE, 7));
  report.Add("match mask", Field(r, T5557_DATA_MASK, 13));
  report.Add("options", Field16(r, T5557_DATA_OPTIONS));
  if (!Field(r, T5557_DATA_SYSTEM_CODE, 9).empty()) report.Add("system code", Field(r, T5557_DATA_SYSTEM_CODE, 9));
  report.Add("guest cut-off", Field(r, T5557_DATA_CUT_OFF, 20));
  report.Add("lock time", Field(r, T5557_DATA_LOCK_TIME, 20));
  report.Add("status word", Field16(r, T5557_DATA_STATUS));
  report.Add("status byte", Field16(r, T5557_DATA_STATUS_BYTE));
  report.Add("value", Field16(r, T5557_DATA_VALUE));
  report.Add("last card", Field(r, T5557_DATA_LAST_CARD, 17));
  Report::List listed;
  for (int n = 0; n < T5557_DATA_LISTED_COUNT; ++n) {
    std::string number = Field(r, T5557_DATA_LISTED_CARDS + T5557_CARD_NUMBER_SIZE * n, 17);
    // A slot of sixteen '0' characters counts as empty and is skipped, so only listed cards
    // appear.
    if (number == std::string(16, '0')) continue;
    Report item;
    item.Add("card number", number);
    listed.push_back(item);
  }
  report.Add("listed cards", listed);
}

// --service passes kServiceKey, which makes the library add the system codes and the card image;
// otherwise the key is 0.
uint32_t Key(const Context& c) { return c.args.Has("service") ? kServiceKey : 0; }

void Read(Context& c) {
  const Library& library = c.library;
  bool stored = c.args.Has("stored");
  // With --stored no card is read, so the library decodes the copy kept from its last read.
  if (!stored) {
    char number[T5557_CARD_NUMBER_SIZE] = {};
    if (Record(c, "T5557_ReadRom", CALL(T5557_ReadRom)(number)) != T5557_OK) return;
  }
  // The record is not cleared beforehand; it is read only after the library answered T5557_OK.
  char record[T5557_INFO_SIZE];
  char image[T5557_IMAGE_TEXT_SIZE] = {};
  if (Record(c, "result", CALL(T5557_GetCardInformation)(record, stored, Key(c), image)) != T5557_OK) return;
  AddInformation(c.report, record);
  if (*image) c.report.Add("image", std::string(image));
}

void SystemCode(Context& c) {
  const Library& library = c.library;
  char code[9] = {};
  if (Record(c, "result", CALL(T5557_ReadSystemPas)(code)) == T5557_OK) c.report.Add("system code", std::string(code));
}

// --check reports only T5557_ReadDataCard's answer. Otherwise the full record is decoded, and the
// open-door records are drained one at a time until the call answers anything but T5557_OK. That
// final answer is not recorded, so the exit status rests on T5557_ReadDataCard_EX. The building
// and room each record returns are not reported.
void DataCard(Context& c) {
  const Library& library = c.library;
  if (c.args.Has("check")) {
    Record(c, "result", CALL(T5557_ReadDataCard)(0));
    return;
  }
  std::vector<char> record(T5557_DATA_RECORD_SIZE);
  if (Record(c, "result", CALL(T5557_ReadDataCard_EX)(record.data(), c.args.Has("stored"), Key(c), nullptr)) !=
      T5557_OK)
    return;
  AddDataCardRecord(c.report, record.data());
  Report::List records;
  char building, room[T5557_ROOM_CODE_SIZE], time[T5557_DATE_TIME_SIZE], number[T5557_CARD_NUMBER_SIZE];
  int16_t type;
  while (CALL(T5557_ReadOneOpenDoorRecord)(&building, room, &type, time, number) == T5557_OK) {
    Report item;
    item.Add("type", static_cast<long>(type));
    item.Add("time", std::string(time));
    item.Add("card number", std::string(number));
    records.push_back(item);
  }
  c.report.Add("open-door records", records);
}

void Diagnose(Context& c) {
  const Library& library = c.library;
  // The vectors start zeroed, so a record the library leaves unfilled decodes as empty fields
  // instead of stale bytes.
  std::vector<char> data(T5557_DATA_RECORD_SIZE), info(T5557_INFO_SIZE);
  Record(c, "result", CALL(T5557_Diagnose)(data.data(), info.data()));
  Report lock, card;
  AddDataCardRecord(lock, data.data());
  AddInformation(card, info.data());
  c.report.Add("lock", Report::List{lock});
  c.report.Add("card", Report::List{card});
  c.result = T5557_OK;  // a refusal is an answer, not a failure of the tool
}

// CSV lines "building,floor,room"; blank lines and lines starting with # are skipped.
std::vector<T5557_ROOM> ReadRooms(const std::string& path) {
  // Opening is checked here, so a missing file is reported as a usage error with the download
  // help.
  std::ifstream in(path);
  if (!in) throw UsageError{"cannot read " + path};
  std::vector<T5557_ROOM> rooms;
  std::string line;
  while (std::getline(in, line)) {
    // Drops a trailing carriage return, so files with CRLF line endings parse the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string building, floor, room;
    std::getline(fields, building, ',');
    std::getline(fields, floor, ',');
    // Only the first three fields are read, so anything after a third comma is ignored. The
    // building uses BuildingNumber, so "A" gives 65.
    std::getline(fields, room, ',');
    auto b = BuildingNumber(building);
    auto f = Number(floor);
    if (!b || !f || room.empty() || room.size() > 13) throw UsageError{"bad room line: " + line};
    // Building and floor are narrowed to int16_t. The braces zero the room array, so a room
    // shorter than the array ends in NUL bytes.
    T5557_ROOM entry{static_cast<int16_t>(*b), static_cast<int16_t>(*f), {}};
    std::memcpy(entry.room, room.data(), room.size());
    rooms.push_back(entry);
  }
  return rooms;
}

void Download(Context& c) {
  if (c.args.words.size() != 2) throw UsageError{"download: which file?"};
  const Library& library = c.library;
  auto rooms = ReadRooms(c.args.words[1]);
  // The room count is reported before the export is called, so it shows even when the download
  // fails.
  c.report.Add("rooms", static_cast<long>(rooms.size()));
  Record(c, "result", CALL(T5557_DownloadRoomData)(static_cast<int32_t>(rooms.size()), rooms.data()));
}

std::vector<uint8_t> HexBytes(const std::string& text) {
  // The buffer holds half the text length: "0a1b" gives two bytes, and an odd trailing digit has
  // no room.
  std::vector<uint8_t> bytes(text.size() / 2);
  HexToBytes(text.c_str(), bytes);
  return bytes;
}

void Coprocessor(Context& c) {
  const Library& library = c.library;
  const auto& w = c.args.words;
  // Requires exactly four words: coprocessor, read or write, ADDRESS, and LENGTH or HEXBYTES.
  // Anything else is a usage error.
  std::optional<long> address = w.size() == 4 ? Number(w[2]) : std::nullopt;
  if (!address || (w[1] != "read" && w[1] != "write")) throw UsageError{"coprocessor read|write ADDRESS ..."};
  if (w[1] == "write") {
    auto bytes = HexBytes(w[3]);
    Record(c, "result", CALL(T5557_DS2460Write)(*address, static_cast<int32_t>(bytes.size()), bytes.data()));
    return;
  }
  auto length = Number(w[3]);
  if (!length || *length < 0 || *length > 255) throw UsageError{"coprocessor read: LENGTH 0 to 255"};
  std::vector<uint8_t> bytes(*length);
  // The bytes are reported only when the read answers 1.
  if (Record(c, "result", CALL(T5557_DS2460Read)(*address, *length, bytes.data())) == 1)
    c.report.Add("bytes", BytesToHex(bytes));
}

void Version(Context& c) {
  const Library& library = c.library;
  // The version buffer may be filled to all 8 bytes without a NUL, so it and the information text
  // are cut with strnlen.
  char reader[40] = {}, version[8] = {}, info[2000] = {};
  Record(c, "T5557_GetRfRwVersion", CALL(T5557_GetRfRwVersion)(reader));
  c.report.Add("reader version", std::string(reader));
  // Each call is recorded, so the exit status follows T5557_GetRfDllInfo, the last one.
  Record(c, "T5557_GetRfDllVersion", CALL(T5557_GetRfDllVersion)(version));
  c.report.Add("library version", std::string(version, strnlen(version, 8)));
  Record(c, "T5557_GetRfDllInfo", CALL(T5557_GetRfDllInfo)(info));
  c.report.Add("library information", std::string(info, strnlen(info, sizeof info)));
}

void Beep(Context& c) {
  const Library& library = c.library;
  std::string tone = c.args.words.size() == 2 ? c.args.words[1] : "";
  if (tone == "ok") Record(c, "result", CALL(T5557_BeepOk)());
  else if (tone == "alarm") Record(c, "result", CALL(T5557_BeepAlarm)());
  else if (tone == "failure") Record(c, "result", CALL(T5557_BeepFailure)());
  else throw UsageError{"beep ok|alarm|failure"};
}

// --- Commands: the emulated reader ---

DateTime DateTimeOption(const Arguments& args, const std::string& name, DateTime otherwise) {
  // Accepts years 2000 to 2031 only. An absent option keeps `otherwise`, the LockSettings default.
  if (!args.Has(name)) return otherwise;
  auto value = ParseDateTime(args.Get(name));
  if (!value || value->year < 2000 || value->year > 2031) throw UsageError{"--" + name + ": a date-time 2000 to 2031"};
  return *value;
}

Code Identifier(const std::string& hex) {
  Code code;
  HexToBytes(hex.c_str(), code);
  return code;
}

// "--event TYPE,CARD,TIME", as often as there were openings.
OpenDoorRecord Event(const std::string& text) {
  std::istringstream in(text);
  std::string type, card, time;
  std::getline(in, type, ',');
  std::getline(in, card, ',');
  std::getline(in, time);
  auto t = Number(type);
  auto when = ParseDateTime(time);
  if (!t || *t < 0 || *t > 15 || !when) throw UsageError{"--event TYPE,CARD,TIME: " + text};
  return {Identifier(card), static_cast<int>(*t), *when};
}

LockSettings Lock(const Arguments& a) {
  // Starts from the LockSettings defaults, and each option given overrides one field. The
  // narrowing casts keep only the low bits: --floor 300 becomes 44.
  LockSettings lock;
  lock.room = a.Get("room", lock.room);
  lock.building = static_cast<uint8_t>(NumberOption(a, "building", lock.building));
  lock.floor = static_cast<uint8_t>(NumberOption(a, "floor", lock.floor));
  lock.options = static_cast<uint8_t>(NumberOption(a, "options", lock.options));
  if (a.Has("mask")) HexToBytes(a.Get("mask").c_str(), lock.matchMask);
  if (a.Has("code")) lock.systemCode = InternalSystemCode(a.Get("code").c_str());
  lock.time = DateTimeOption(a, "time", lock.time);
  lock.cutOff = DateTimeOption(a, "cut-off", lock.cutOff);
  lock.status = static_cast<uint16_t>(NumberOption(a, "status", lock.status));
  lock.statusByte = static_cast<uint8_t>(NumberOption(a, "status-byte", lock.statusByte));
  std::istringstream listed(a.Get("listed"));
  for (std::string card; std::getline(listed, card, ',');) lock.listedCards.push_back(Identifier(card));
  // The version mark is on unless --no-version-mark is given.
  lock.versionMark = !a.Has("no-version-mark");
  return lock;
}

// "W0,W1,..": blocks from block 0 on, each 8 hex digits; the rest of `card` stays.
void SetBlocks(Transponder& card, const std::string& text) {
  std::istringstream in(text);
  size_t block = 0;
  for (std::string word; std::getline(in, word, ',');) {
    // Each word must be exactly eight hex digits. A word beyond the card's last block also throws.
    bool hex = word.size() == 8 && word.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!hex || block == card.blocks.size()) throw UsageError{"--blocks takes up to 8 words of 8 hex digits"};
    HexToBytes(word.c_str(), card.blocks[block++]);
  }
}

std::vector<uint8_t> ReadImage(const std::string& file, size_t limit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file above the limit is an ordinary failure (exit 1), not a usage error.
  if (bytes.size() > limit)
    throw std::runtime_error(file + " holds more than " + std::to_string(limit) + " bytes");
  return bytes;
}

void WriteImage(const std::string& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Write errors surface only at the flush, and the file is truncated even then.
  if (!out.flush()) throw std::runtime_error("cannot write " + file);
}

const std::string& FileWord(const Context& c) {
  // Requires exactly "reader", ACTION and FILE.
  if (c.args.words.size() != 3) throw UsageError{"reader " + c.args.words[1] + " FILE"};
  return c.args.words[2];
}

// Works on the emulated reader without the card library. The reader command's usesLibrary is
// false, so no port is opened. An unknown or missing ACTION is a usage error.
void ReaderControl(Context& c) {
  const auto& w = c.args.words;
  std::string what = w.size() >= 2 ? w[1] : "";
  EmulatedReaderControl& reader = c.reader;
  if (what == "place") {
    Code id = Identifier(c.args.Get("id", "0A1B2C3D"));
    // The blank card is placed first. --blocks then reads it back, overwrites blocks 0, 1, … as
    // given, and places it again, so the identifier and any password setup from the first
    // placement remain.
    reader.PlaceBlankCard(id, c.args.Has("password"), Identifier(c.args.Get("password-value", "00000000")));
    if (c.args.Has("blocks")) {
      Transponder card = *reader.Card();
      SetBlocks(card, c.args.Get("blocks"));
      reader.PlaceCard(card);
    }
  } else if (what == "card") {
    auto card = reader.Card();
    if (!card) throw std::runtime_error("no card lies on the reader");
    c.report.Add("identifier", BytesToHex(card->identifier));
    for (size_t b = 0; b < card->blocks.size(); ++b)
      c.report.Add("block " + std::to_string(b), BytesToHex(card->blocks[b]));
  } else if (what == "tones") {
    Report::List tones;
    for (auto [tone, count] : reader.Tones()) {
      Report item;
      item.Add("tone", static_cast<long>(tone));
      item.Add("count", static_cast<long>(count));
      tones.push_back(item);
    }
    c.report.Add("tones", tones);
  } else if (what == "load-data-card") {
    reader.PlaceDataCard(ReadImage(FileWord(c), kDataCardSize));
  } else if (what == "save-data-card") {
    auto image = reader.DataCard();
    if (!image) throw std::runtime_error("no lock data card lies on the reader");
    WriteImage(FileWord(c), *image);
  } else if (what == "load-device") {
    long address = NumberOption(c.args, "address", 0);
    // The file limit is what remains after the address. At kMemoryDeviceSize the limit is 0, so
    // only an empty file fits.
    if (address < 0 || static_cast<size_t>(address) > kMemoryDeviceSize) throw UsageError{"--address: 0 to 65536"};
    reader.LoadMemoryDevice(static_cast<size_t>(address),
                            ReadImage(FileWord(c), kMemoryDeviceSize - static_cast<size_t>(address)));
  } else if (what == "save-device") {
    WriteImage(FileWord(c), reader.MemoryDevice());
  } else if (what == "busy") {
    // The default of -1 makes a missing --seconds fail the range check.
    long seconds = NumberOption(c.args, "seconds", -1);
    if (seconds < 0 || seconds > 24 * 3600) throw UsageError{"busy --seconds N"};
    reader.HoldBusy(std::chrono::seconds(seconds), [] { std::cout << "busy" << std::endl; });
    // Added only after HoldBusy returns, so Run prints it once the reader is free.
    c.report.Add("free", "yes");
  } else if (what == "remove") {
    reader.RemoveCard();
  } else if (what == "lock") {
    std::vector<OpenDoorRecord> events;
    for (const auto& e : c.args.All("event")) events.push_back(Event(e));
    auto image = LockDataCard(Lock(c.args), events);
    // --into-device writes the image at address 0 of the memory device instead of laying it on the
    // reader. Events keep the order they were given in.
    if (c.args.Has("into-device")) reader.LoadMemoryDevice(0, image);
    else reader.PlaceDataCard(image);
    c.report.Add("open-door records", static_cast<long>(events.size()));
  } else if (what == "remove-lock") {
    reader.RemoveDataCard();
  } else if (what == "attach") {
    reader.AttachMemoryDevice();
  } else if (what == "detach") {
    reader.DetachMemoryDevice();
  } else if (what == "packets") {
    Report::List packets;
    for (const Packet& p : reader.Packets()) {
      Report item;
      item.Add("number", static_cast<long>(p.number));
      item.Add("bytes", BytesToHex(p.bytes));
      packets.push_back(item);
    }
    c.report.Add("packets", packets);
    if (c.args.Has("clear")) reader.ClearPackets();
  } else if (what == "refuse") {
    reader.RefusePackets(static_cast<int>(NumberOption(c.args, "count", 1)));
  } else if (what == "fail" && w.size() >= 4 && Number(w[3])) {
    reader.InjectFailure(w[2], static_cast<int>(*Number(w[3])), w.size() > 4 ? static_cast<int>(Number(w[4]).value_or(1)) : 1);
  } else if (what == "show") {
    auto card = reader.Card();
    c.report.Add("card", card ? BytesToHex(card->identifier) : std::string("none"));
    c.report.Add("lock data card", reader.DataCard() ? "yes" : "no");
    c.report.Add("memory device", reader.MemoryDeviceAttached() ? "attached" : "not attached");
    c.report.Add("packets", static_cast<long>(reader.Packets().size()));
    c.report.Add("success tones", static_cast<long>(reader.ToneCount(kToneSuccess)));
    c.report.Add("alarm tones", static_cast<long>(reader.ToneCount(kToneAlarm)));
  } else {
    throw UsageError{"reader: which action?"};
  }
}

// --- Command table ---

struct Command {
  const char* name;
  void (*run)(Context&);
  bool usesLibrary;
  const char* help;
  const char* words = "";        // what its positional arguments are, for the help
  size_t maxWords = 0;
  const char* valueOptions = "";  // the options it takes, with a value each
  const char* flagOptions = "";   // and without
};

// The reader row allows four words, the most any action needs: fail OPERATION CODE N.
const Command kCommands[] = {
    {"make", Make, true,
     "Usage: t5557-tool [GLOBAL] make KIND [OPTIONS]\n"
     "Reads the card on the reader (T5557_ReadRom) and makes it a card of KIND:\n"
     "  guest     --room R --start T --end T [--building C] [--flags N]\n"
     "  floor     --floors A-B --periods B-E,B-E,B-E --end D [--building C]\n"
     "  building  --end D [--building C]          emergency, chief  --end D\n"
     "  install   --room R --type 1|2|4|8 [--floor N] [--building C] [--building-switch N]\n"
     "  lost, unlost  --card NUMBER               time  --time T\n"
     "  checkout  --floors TOP-BOTTOM --end D [--building C] [--all-floors] [--whole-building]\n"
     "  office    --room R --start D --end D --periods B-E,B-E [--office-byte N]\n"
     "  client    --access CODE --code HEX8       data, stop, manage, update\n"
     "T is \"yyyy-mm-dd hh:nn\", D \"yyyy-mm-dd\", B and E \"hh:nn\"; C a building character (A, 1)\n"
     "or a number of two or more digits or 0x hex.\n",
     "KIND", 1,
     "room start end building flags floors periods type floor building-switch card time access code office-byte",
     "all-floors whole-building"},
    {"read", Read, true,
     "Usage: t5557-tool [GLOBAL] read [--stored] [--service]\n"
     "Reads the card on the reader and prints its information record. --stored decodes the copy\n"
     "of the last card read instead; --service adds the system codes and the card image.\n",
     "", 0, "", "stored service"},
    {"system-code", SystemCode, true,
     "Usage: t5557-tool [GLOBAL] system-code\n"
     "Reads a client card and prints the system code it carries (T5557_ReadSystemPas).\n"},
    {"datacard", DataCard, true,
     "Usage: t5557-tool [GLOBAL] datacard [--stored] [--service] [--check]\n"
     "Reads the lock data card and lists the lock's settings and its open-door records.\n"
     "--stored reads the copy kept by the last live read; --check only reads the card\n"
     "(T5557_ReadDataCard) and prints the result.\n",
     "", 0, "", "stored service check"},
    {"diagnose", Diagnose, true,
     "Usage: t5557-tool [GLOBAL] diagnose\n"
     "Tells why the lock whose data card is on the reader would refuse the card on the reader:\n"
     "result 1 (accepted) or a negative code (see t5557encoder.h), with both records.\n"},
    {"download", Download, true,
     "Usage: t5557-tool [GLOBAL] download ROOMS.csv\n"
     "Sends the rooms (lines \"building,floor,room\", # for comments; the building a character)\n"
     "to the lock-programming\n"
     "device: the memory device when attached, else packets through the reader.\n",
     "ROOMS", 1,
     "",
     ""},
    {"coprocessor", Coprocessor, true,
     "Usage: t5557-tool [GLOBAL] coprocessor read ADDRESS LENGTH\n"
     "       t5557-tool [GLOBAL] coprocessor write ADDRESS HEXBYTES\n"
     "Reads or writes the reader's coprocessor memory (T5557_DS2460Read, T5557_DS2460Write).\n",
     "ARGUMENTS", 3,
     "",
     ""},
    {"version", Version, true,
     "Usage: t5557-tool [GLOBAL] version\n"
     "Prints the reader's version and the library's version and information texts.\n"},
    {"beep", Beep, true,
     "Usage: t5557-tool [GLOBAL] beep ok|alarm|failure\n"
     "Sounds a tone through the library (T5557_BeepOk, T5557_BeepAlarm, T5557_BeepFailure).\n",
     "TONE", 1,
     "",
     ""},
    {"reader", ReaderControl, false,
     "Usage: t5557-tool [GLOBAL] reader ACTION [OPTIONS]\n"
     "Handles the emulated reader directly:\n"
     "  place [--id HEX8] [--password] [--password-value HEX8] [--blocks HEX8,HEX8,...]\n"
     "                               lay a blank card on it; --blocks sets blocks 0, 1, ... as given\n"
     "  card                         the identifier and blocks 0 to 7 of the card on it\n"
     "  remove                       take the card off\n"
     "  lock [--room R] [--building C] [--floor N] [--options N] [--mask HEX12] [--code HEX8]\n"
     "       [--time T] [--cut-off T] [--status N] [--status-byte N] [--listed HEX8,HEX8]\n"
     "       [--event TYPE,CARDHEX8,T]... [--no-version-mark] [--into-device]\n"
     "                               put a simulated lock's data card on the reader (or into\n"
     "                               the memory device)\n"
     "  remove-lock                  take the lock data card off\n"
     "  load-data-card FILE          lay the data card whose image (up to 16384 bytes) is in FILE\n"
     "  save-data-card FILE          write the image of the data card on the reader to FILE\n"
     "  load-device FILE [--address N]   fill the memory device from N (default 0) with FILE\n"
     "  save-device FILE             write the memory device's 65536 bytes to FILE\n"
     "  attach, detach               attach or detach the lock-programming memory device\n"
     "  packets [--clear]            the room-data packets received\n"
     "  refuse [--count N]           refuse the next N packets\n"
     "  fail OPERATION CODE [N]      the next N calls of a reader operation answer CODE\n"
     "  tones                        every tone sounded so far, with its count\n"
     "  busy --seconds N             keep the reader busy for N seconds: every call waits; prints\n"
     "                               \"busy\" once the reader is held\n"
     "  show                         what lies on the reader\n",
     "ACTION", 4,
     "id password-value blocks room building floor options mask code time cut-off status status-byte listed event "
     "count address seconds",
     "password no-version-mark into-device clear"},
};

const char* const kUsage =
    "Usage: t5557-tool [GLOBAL] COMMAND [ARGUMENTS]\n"
    "Calls the exports of the card library on the emulated reader.\n"
    "GLOBAL options:\n"
    "  --reader DIR     the reader's folder (default $T5557_READER_DIR, else ./t5557reader)\n"
    "  --library PATH   the card library to load (default $T5557_LIBRARY, else the built one)\n"
    "  --system HEX8    the lock system code (T5557_Initialization; default the built-in one)\n"
    "  --port N         the reader's port (default 1)\n"
    "  --json           print the results as JSON\n"
    "  --version        print the version and stop\n"
    "Commands: make, read, system-code, datacard, diagnose, download, coprocessor, version,\n"
    "beep, reader. Run 't5557-tool COMMAND --help' for a command's details.\n";

// Order of precedence: --library, then a non-empty $T5557_LIBRARY, then the built-in path.
std::string LibraryPath(const Arguments& args) {
  if (args.Has("library")) return args.Get("library");
  if (const char* path = std::getenv("T5557_LIBRARY"); path && *path) return path;
  return T5557_LIBRARY_PATH;
}

int Run(const Command& command, const Arguments& args) {
  // The library finds its reader through the environment, as in a front-desk program.
  if (args.Has("reader")) platform::SetSharedStateFolder("T5557_READER_DIR", args.Get("reader"));
  try {
    Library library(LibraryPath(args));
    // The port is opened and closed only for commands that use the library. --system's
    // T5557_Initialization answer is not recorded. The command runs only if opening the port
    // answered T5557_OK. The port is closed even when the command failed. The report, complete or
    // partial, is printed before the exit code is chosen. When an exception is thrown, the port is
    // not closed and no report is printed.
    Context c{library, args, EmulatedReaderControl(), {}, T5557_OK};
    if (command.usesLibrary) {
      Record(c, "T5557_OpenPort",
             CALL(T5557_OpenPort)(static_cast<int32_t>(NumberOption(args, "port", 1))));
      if (args.Has("system")) CALL(T5557_Initialization)(args.Get("system").c_str());
    }
    if (c.result == T5557_OK) command.run(c);
    // Closing's answer is ignored, so it never changes the exit status.
    if (command.usesLibrary) CALL(T5557_ClosePort)(0);
    std::cout << (args.Has("json") ? c.report.Json() + "\n" : c.report.Text());
    return c.result == T5557_OK ? kOk : kFailed;
  } catch (const UsageError& e) {
    std::cerr << e.message << "\n" << command.help;
    return kUsageError;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return kFailed;
  }
}

// --- Command line ---

// Help is the command's own usage text, then the options as the parser lists them.
class HelpFormatter : public CLI::Formatter {
 public:
  // Each command's help already begins with its own Usage line, so the description prints verbatim
  // and the parser's usage line is suppressed.
  std::string make_description(const CLI::App* app) const override { return app->get_description(); }
  std::string make_usage(const CLI::App*, std::string) const override { return ""; }
};

// Splits on whitespace; an empty list gives no names.
std::vector<std::string> Names(std::string_view list) {
  std::vector<std::string> names;
  std::istringstream in{std::string(list)};
  for (std::string name; in >> name;) names.push_back(name);
  return names;
}

// What the parser fills: every option's values (an option may be given more than once), every
// flag's count, and each command's words.
struct Parsed {
  std::map<std::string, std::vector<std::string>> values;
  std::map<std::string, CLI::Option*> flags;
  std::map<std::string, std::vector<std::string>> words;
};

void AddValues(CLI::App& app, Parsed& parsed, std::string_view names) {
  for (const std::string& name : Names(names)) {
    // Each occurrence takes one value, and TakeAll keeps them all, so repeated --event options
    // arrive in order.
    app.add_option("--" + name, parsed.values[name])
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  }
}

void AddFlags(CLI::App& app, Parsed& parsed, std::string_view names) {
  // The Option pointer is kept so ArgumentsOf can read the flag's count after parsing.
  for (const std::string& name : Names(names)) parsed.flags[name] = app.add_flag("--" + name);
}

// The arguments of the command given, its options and the global ones.
Arguments ArgumentsOf(const Command& command, const Parsed& parsed) {
  Arguments args;
  // The command name becomes words[0], so commands find their first positional argument at
  // words[1].
  args.words.push_back(command.name);
  const auto& words = parsed.words.at(command.name);
  args.words.insert(args.words.end(), words.begin(), words.end());
  // Every option's values go in, but only options given on the command line have any. A flag
  // counted at least once becomes an empty value so that Has finds it.
  for (const auto& [name, values] : parsed.values)
    for (const std::string& value : values) args.options.emplace(name, value);
  for (const auto& [name, flag] : parsed.flags)
    if (flag->count() > 0) args.options.emplace(name, "");
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(kUsage, "t5557-tool");
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_version_flag("--version", PROJECT_VERSION);
  app.require_subcommand(1);
  Parsed parsed;
  AddValues(app, parsed, "reader library system port");
  AddFlags(app, parsed, "json");
  std::map<const CLI::App*, const Command*> commands;
  for (const Command& command : kCommands) {
    CLI::App* sub = app.add_subcommand(command.name, command.help);
    // Global options may also follow the command.
    sub->fallthrough();
    // Commands without words still get an empty entry, so ArgumentsOf's at() always finds one.
    if (command.maxWords > 0)
      sub->add_option(command.words, parsed.words[command.name])->expected(0, static_cast<int>(command.maxWords));
    else
      parsed.words[command.name];
    AddValues(*sub, parsed, command.valueOptions);
    AddFlags(*sub, parsed, command.flagOptions);
    commands[sub] = &command;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version go to standard output and succeed; every other error is a usage error.
    return app.exit(e) == 0 ? kOk : kUsageError;
  }
  // require_subcommand(1) guarantees exactly one subcommand after a successful parse, so front()
  // exists and is in the map.
  const Command& command = *commands.at(app.get_subcommands().front());
  return Run(command, ArgumentsOf(command, parsed));
}
