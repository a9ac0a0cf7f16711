// The record store's cost on the issue path: issue-card round trips against the real server with
// both store options on, once on the SQLite file and once on a PostgreSQL database (a throwaway
// server started here), in one run, and their ratio.
//
//   store_bench [--requests N]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/pg_cluster.h"
#include "tests/tcp_client.h"

// Passed to posix_spawn so that the server inherits this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The real server, headless, in a folder of its own; stopped and removed at the end.
class Server {
 public:
  // The port is chosen first because it is written into Option.ini, which the server reads from
  // the folder named by --dir and then listens on.
  explicit Server(const std::string& extraOptions) : port_(FreeLoopbackPort()) {
    char pattern[] = "/tmp/norvik-store-bench.XXXXXX";
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable array
    // rather than a literal.
    folder_ = ::mkdtemp(pattern);
    // The lines end in CRLF; extraOptions goes after the [DoorlockOption] section, which is how
    // the PostgreSQL run adds its own [Database] section.
    std::ofstream(folder_ + "/Option.ini")
        << "[SysOption]\r\nDoorlockPortNo=" << port_
        << "\r\n[DoorlockOption]\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n"
        << extraOptions;
    std::vector<std::string> args = {NORVIK_PROGRAM, "--headless", "--dir", folder_};
    std::vector<char*> argv;
    // posix_spawn takes non-const char pointers, so these point into args, which must outlive the
    // spawn; the list ends with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdout goes to /dev/null, so the server's output does not mix with the printed figures;
    // its stderr still reaches the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, NORVIK_PROGRAM, &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start " + std::string(NORVIK_PROGRAM));
    posix_spawn_file_actions_destroy(&actions);
    // Polls up to 1000 times at 10 ms, about ten seconds, by opening a probe connection; the first
    // connect returns, and each runtime_error from a refused connect means waiting again.
    for (int i = 0; i < 1000; ++i) {
      try {
        TestClient probe(port_);
        return;
      } catch (const std::runtime_error&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    throw std::runtime_error("the server did not start listening");
  }
  // waitpid reaps the child after SIGTERM, so the server has stopped writing before its folder and
  // record files are removed.
  ~Server() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(folder_);
  }

  // Each request opens a new connection, so every timed round trip includes the connect; the text
  // is ended by one NUL byte.
  std::string Request(const std::string& text) {
    TestClient client(port_);
    client.Send(text + std::string(1, '\0'));
    return client.ReadReply();
  }

 private:
  int port_;
  std::string folder_;
  pid_t pid_ = -1;
};

// The room is 1000 plus n modulo 50, and a copy is requested when n % 4 == 3: n = 7 gives room
// 1007 as a copy, and n = 53 gives room 1003 as a new card.
std::string IssueRequest(int n) {
  // A new card for one of 50 rooms, then now and then a copy of it.
  std::string room = std::to_string(1000 + n % 50);
  return "<Request type=\"IssueCard\"><RequestID/><RegisterId>R" + std::to_string(n) +
         "</RegisterId><BuildingNo>01</BuildingNo><FloorNo>02</FloorNo><RoomNo>" + room +
         "</RoomNo><GuestName>Bench</GuestName><CheckInDate>2026-12-01</CheckInDate>"
         "<CheckInTime>10:00:00</CheckInTime><CheckOutDate>2026-12-02</CheckOutDate>"
         "<CheckOutTime>12:00:00</CheckOutTime><IsCopy>" +
         (n % 4 == 3 ? "1" : "0") + "</IsCopy></Request>";
}

struct Figures {
  double medianUs = 0, meanUs = 0;
  int failed = 0;
};

Figures Measure(Server& server, int requests) {
  // The untimed warm-up uses n = 0 to 19, the same register ids and rooms as the first timed
  // requests.
  for (int i = 0; i < 20; ++i) server.Request(IssueRequest(i));  // warm up
  std::vector<double> times;
  Figures figures;
  for (int i = 0; i < requests; ++i) {
    auto started = Clock::now();
    std::string reply = server.Request(IssueRequest(i));
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    // A failed reply is counted but its time is still kept in the figures.
    if (reply.find("<ResultCode>200</ResultCode>") == std::string::npos) ++figures.failed;
  }
  std::sort(times.begin(), times.end());
  // With an even count this takes the upper of the two middle values, so 500 times give index 250;
  // main keeps requests at least 1, so times is never empty.
  figures.medianUs = times[times.size() / 2];
  for (double t : times) figures.meanUs += t / times.size();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int requests = 500;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--requests") == 0 && i + 1 < argc) {
      // atoi gives 0 for text that is no number, and max raises that, or any negative value, to 1.
      requests = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: store_bench [--requests N]\n");
      return 2;
    }
  }
  // Checked before the SQLite run, so a machine without PostgreSQL fails at once rather than after
  // half the work.
  if (!PgClusterAvailable()) {
    std::fprintf(stderr, "store_bench: no PostgreSQL server programs under /usr/lib/postgresql\n");
    return 1;
  }
  try {
    Figures sqlite, postgres;
    {
      // Each server lives in its own block, so it is stopped and its folder removed before the
      // next one starts; an empty extraOptions keeps the SQLite file.
      Server server("");
      sqlite = Measure(server, requests);
    }
    {
      // Declared before the server, so the server is destroyed first and never outlives its
      // database.
      PgCluster cluster(/*durable=*/true);  // syncs commits to disk, as SQLite does
      std::string url = cluster.Url(cluster.CreateDatabase());
      Server server("[Database]\r\nUrl=" + url + "\r\n");
      postgres = Measure(server, requests);
    }
    std::printf("issue-card round trip, both store options on, %d sequential requests\n",
                requests);
    std::printf("  SQLite      median %8.0f us  mean %8.0f us  failed %d\n", sqlite.medianUs,
                sqlite.meanUs, sqlite.failed);
    std::printf("  PostgreSQL  median %8.0f us  mean %8.0f us  failed %d\n", postgres.medianUs,
                postgres.meanUs, postgres.failed);
    // A ratio above 1 means the PostgreSQL store is slower per round trip.
    std::printf("  PostgreSQL / SQLite: median %.2f  mean %.2f\n",
                postgres.medianUs / sqlite.medianUs, postgres.meanUs / sqlite.meanUs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
