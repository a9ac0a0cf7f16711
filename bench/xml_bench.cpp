// Loading requests: our document against pugixml on the same texts, both reading what a
// handler reads (the root, its type and every child's text). Prints each time ratio at the end.
//   build/bench/xml_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "xml/native_xml.h"

namespace {

// One child element: its tag name and its text, already escaped and written between the tags as it
// stands.
struct Field {
  const char* name;
  const char* value;
};

// The twelve children of an issue-card request; the guest name is GBK.
const Field kIssueFields[] = {
    {"RequestID", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
    {"RegisterId", "20240501143012-0000000101-R&amp;7"},
    {"BuildingCode", "01"},
    {"FloorCode", "12"},
    {"RoomNo", "1208"},
    {"GuestName", "\xD5\xC5\xC8\xFD / \xC0\xEE\xCB\xC4 / Zhang San"},
    {"CheckInDate", "2024-05-01"},
    {"CheckInTime", "14:30:00"},
    {"CheckOutDate", "2024-05-03"},
    {"CheckOutTime", "12:00:00"},
    {"IsCopyCard", "False"},
    {"KeepConnection", "True"},
};

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
// The root carries five attributes, so attribute parsing is part of the cost even though only type
// is read.
constexpr const char* kRootOpen =
    "<Request type=\"IssueCard\" hotel=\"Harbour View Hotel\" terminal=\"FrontDesk-03\" "
    "operator=\"night-shift\" sent=\"2024-05-01T14:30:12\">";

// Repeats all twelve fields copies times, each as indent, element and line_end; two copies give 24
// children.
std::string Children(const char* indent, const char* line_end, int copies) {
  std::string text;
  for (int copy = 0; copy < copies; ++copy) {
    for (const Field& field : kIssueFields) {
      text += indent;
      text += std::string("<") + field.name + ">" + field.value + "</" + field.name + ">";
      text += line_end;
    }
  }
  return text;
}

// The pretty form puts CRLF after the declaration, the root start tag, each child and the end tag,
// and indents the children by two spaces. The compact form has no whitespace between tags.
std::string Request(bool pretty, int copies) {
  const char* line_end = pretty ? "\r\n" : "";
  return std::string(kDeclaration) + line_end + kRootOpen + line_end +
         Children(pretty ? "  " : "", line_end, copies) + "</Request>" + line_end;
}

struct Document {
  const char* name;
  std::string text;
};

// Built once, on the first call. main registers from this list and PrintRatios walks it again, so
// the names match; Large has 32 copies, or 384 children.
const std::vector<Document>& Documents() {
  static const std::vector<Document> documents = {
      {"IssueCard", Request(false, 2)},
      {"IssueCardPretty", Request(true, 2)},
      {"Large", Request(true, 32)},
  };
  return documents;
}

void LoadNativeXml(benchmark::State& state, const std::string& text) {
  // Every iteration builds, loads and drops a fresh document, so construction and teardown are
  // timed too; the load result is not checked.
  for (auto _ : state) {
    TNativeXml document;
    document.LoadText(text);
    const TXmlNode* root = document.RootElement();
    std::string type = root->AttributeText("type");
    // DoNotOptimize keeps the copied strings from being removed as unused, which would leave only
    // the load timed.
    benchmark::DoNotOptimize(type);
    for (int i = 0; i < root->ChildCount(); ++i) {
      std::string value = root->ChildAt(i)->TextValue();
      benchmark::DoNotOptimize(value);
    }
  }
  // Lets the library report throughput in bytes of text per second over all iterations.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void LoadPugixml(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size());
    pugi::xml_node root = document.document_element();
    std::string type = root.attribute("type").value();
    benchmark::DoNotOptimize(type);
    for (pugi::xml_node child : root.children()) {
      std::string value = child.child_value();
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Keeps each benchmark's best CPU time per iteration over its repetitions, so that the pairs
// can be compared after the table; the best is the least disturbed by other work on the machine.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Aggregate rows such as mean and standard deviation are skipped. try_emplace stores the first
  // repetition's time under function_name, and later repetitions keep the minimum; the table is
  // then printed as usual.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      auto [entry, added] = seconds_.try_emplace(run.run_name.function_name, run.GetAdjustedCPUTime());
      if (!added) entry->second = std::min(entry->second, run.GetAdjustedCPUTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // A ratio below 1 means TNativeXml used less CPU time than pugixml on that text. A pair with
  // either side missing, for example one left out by a benchmark filter, is skipped.
  void PrintRatios() const {
    for (const Document& document : Documents()) {
      auto ours = seconds_.find(std::string("NativeXml/") + document.name);
      auto theirs = seconds_.find(std::string("Pugixml/") + document.name);
      if (ours == seconds_.end() || theirs == seconds_.end()) continue;
      std::printf("%-16s %6zu bytes  TNativeXml / pugixml CPU time = %.2f\n", document.name,
                  document.text.size(), ours->second / theirs->second);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Document& document : Documents()) {
    // Each name is a prefix plus the document name, the same key PrintRatios rebuilds; Initialize
    // then parses the benchmark flags.
    benchmark::RegisterBenchmark((std::string("NativeXml/") + document.name).c_str(),
                                 LoadNativeXml, document.text);
    benchmark::RegisterBenchmark((std::string("Pugixml/") + document.name).c_str(), LoadPugixml,
                                 document.text);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Runs after RunSpecifiedBenchmarks returns, so the ratios print below the whole table.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
