// The card library's exports on the emulated reader: CPU time per call, against the aims of a
// written guest card (read + make) within 10 us and a diagnosis within 20 us. Prints each
// export's CPU time and its ratio to the aim at the end.
//   build/bench/card_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "t5557encoder/card_image.h"
#include "t5557encoder/emulated_reader.h"
#include "t5557encoder/library_state.h"
#include "t5557encoder/lock_simulator.h"
#include "t5557encoder/t5557encoder.h"

namespace {

constexpr t5557::Block kIdentifier = {0x0A, 0x1B, 0x2C, 0x3D};
constexpr const char* kSystemCode = "12345678";

// One reader folder for the whole run, as a front-desk program has: a guest card on the reader
// and a lock's data card beside it.
class Desk {
 public:
  Desk() {
    folder_ = std::filesystem::temp_directory_path() / ("card_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    ::setenv("T5557_READER_DIR", folder_.c_str(), 1);
    t5557::EmulatedReaderControl reader(folder_);
    reader.PlaceBlankCard(kIdentifier, true);
    t5557::LockSettings lock;
    lock.systemCode = t5557::InternalSystemCode(kSystemCode);
    reader.PlaceDataCard(t5557::LockDataCard(lock, {}));
    // Nothing waits in a benchmark.
    t5557::State().kernel.pause = [](std::chrono::milliseconds) {};
    T5557_OpenPort(1);
    T5557_Initialization(kSystemCode);
    char number[T5557_CARD_NUMBER_SIZE] = {};
    T5557_ReadRom(number);
    T5557_MakeGuestCard(number, 0, 0, "1203", "2026-03-01 14:00", "2099-03-03 12:00", 0);
  }
  ~Desk() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::filesystem::path folder_;
};

Desk& TheDesk() {
  static Desk desk;
  return desk;
}

void Check(benchmark::State& state, int16_t result) {
  if (result != T5557_OK) state.SkipWithError(("result " + std::to_string(result)).c_str());
}

void BM_ReadRomAndMakeGuestCard(benchmark::State& state) {
  TheDesk();
  char number[T5557_CARD_NUMBER_SIZE] = {};
  for (auto _ : state) {
    Check(state, T5557_ReadRom(number));
    Check(state, T5557_MakeGuestCard(number, 0, 0, "1203", "2026-03-01 14:00", "2099-03-03 12:00", 0));
  }
}
BENCHMARK(BM_ReadRomAndMakeGuestCard);

void BM_Diagnose(benchmark::State& state) {
  TheDesk();
  static char data[T5557_DATA_RECORD_SIZE], info[T5557_INFO_SIZE];
  for (auto _ : state) Check(state, T5557_Diagnose(data, info));
}
BENCHMARK(BM_Diagnose);

void BM_GetCardInformation(benchmark::State& state) {
  TheDesk();
  char record[T5557_INFO_SIZE];
  for (auto _ : state) Check(state, T5557_GetCardInformation(record, 0, 0, nullptr));
}
BENCHMARK(BM_GetCardInformation);

void BM_ReadDataCard_EX(benchmark::State& state) {
  TheDesk();
  static char record[T5557_DATA_RECORD_SIZE];
  for (auto _ : state) Check(state, T5557_ReadDataCard_EX(record, 0, 0, nullptr));
}
BENCHMARK(BM_ReadDataCard_EX);

void BM_ReadRom(benchmark::State& state) {
  TheDesk();
  char number[T5557_CARD_NUMBER_SIZE] = {};
  for (auto _ : state) Check(state, T5557_ReadRom(number));
}
BENCHMARK(BM_ReadRom);

// The aims, in microseconds of CPU per call; calls without an aim are printed for reference.
const std::map<std::string, double> kAimMicroseconds = {
    {"BM_ReadRomAndMakeGuestCard", 10.0},
    {"BM_Diagnose", 20.0},
};

// Keeps each benchmark's CPU time (the median when repeated) and prints it against its aim.
class AimReporter : public benchmark::ConsoleReporter {
 public:
  AimReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      double microseconds = run.GetAdjustedCPUTime() * 1e6 /
                            benchmark::GetTimeUnitMultiplier(run.time_unit);
      std::string name = run.run_name.function_name;
      if (aggregate || !medians_.count(name) || !repeated_.count(name)) medians_[name] = microseconds;
      if (aggregate) repeated_[name] = true;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-30s %12s %10s %8s\n", "export call", "CPU us/call", "aim us", "ratio");
    for (const auto& [name, microseconds] : medians_) {
      auto aim = kAimMicroseconds.find(name);
      if (aim == kAimMicroseconds.end()) {
        std::printf("%-30s %12.2f %10s %8s\n", name.c_str(), microseconds, "-", "-");
      } else {
        std::printf("%-30s %12.2f %10.1f %8.2f\n", name.c_str(), microseconds, aim->second,
                    microseconds / aim->second);
      }
    }
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, bool> repeated_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  AimReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
