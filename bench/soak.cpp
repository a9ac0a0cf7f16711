// Soak: the real interface server under many idle connections and steady traffic at once, then
// left alone. Prints its threads and resident memory before, at the peak and afterwards, and
// whether every request got exactly one reply. Loopback only; it starts and stops the server.
//
//   soak --program build/host/NorvikDoorlock [--idle 1000] [--clients 8] [--seconds 120]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tcp_client.h"

// The current environment, passed to the server started by posix_spawn.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The zero byte is appended explicitly because the literal's own terminator is not part of the
// std::string; send then includes it.
const std::string kRequest = std::string("<Request type=\"ReadCard\"/>") + '\0';
// A thread of the server that has served its last connection ends after this long (2 s) and is
// joined within the next second.
constexpr auto kSettle = 5s;

// Defaults: 1000 idle connections, 8 load clients, 120 seconds of load.
struct Options {
  std::string program;
  int idle = 1000;
  int clients = 8;
  int seconds = 120;
};

// Always to the loopback address; -1 when the connect fails.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One request on a new connection: true when exactly one reply ending in one zero byte came
// back and the server then closed the connection.
bool OneRoundTrip(int port) {
  // Reads until the server closes or 10 s pass without data. "A\0" passes; "A\0B\0" fails because
  // its first zero, at 1, is not the last byte, at 3; an empty reply fails.
  int fd = Connect(port);
  if (fd < 0) return false;
  bool sent = ::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) ==
              static_cast<ssize_t>(kRequest.size());
  std::string reply;
  char buffer[4096];
  while (sent) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    reply.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return !reply.empty() && reply.back() == '\0' && reply.find('\0') == reply.size() - 1;
}

// "Threads" and "VmRSS" (kB) of a process.
std::pair<long, long> ThreadsAndResident(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long threads = 0, resident = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) threads = std::stol(line.substr(8));
    if (line.rfind("VmRSS:", 0) == 0) resident = std::stol(line.substr(6));
  }
  return {threads, resident};
}

void PrintFigures(const char* when, pid_t pid) {
  auto [threads, resident] = ThreadsAndResident(pid);
  // Resident memory in kB is shown as MB by dividing by 1024.
  std::printf("%-26s threads %5ld   resident %8.1f MB\n", when, threads, resident / 1024.0);
}

// Writes Option.ini with CRLF lines and a connection limit 256 above the idle count. The server's
// stdout and stderr both go to server.out. posix_spawn does not search PATH, so the program must
// be given as a path. It then tries to connect up to 500 times, 10 ms apart (about 5 s); if none
// succeeds, the server is killed and -1 returned.
pid_t StartServer(const Options& options, const std::filesystem::path& folder, int port) {
  std::ofstream(folder / "Option.ini") << "[SysOption]\r\nDoorlockPortNo=" << port
                                       << "\r\nMaxConnections=" << options.idle + 256 << "\r\n";
  std::string out = (folder / "server.out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string program = options.program, dir = folder.string();
  std::vector<char*> argv = {program.data(), const_cast<char*>("--headless"),
                             const_cast<char*>("--dir"), dir.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, options.program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
    return -1;
  posix_spawn_file_actions_destroy(&actions);
  for (int i = 0; i < 500; ++i) {
    int fd = Connect(port);
    if (fd >= 0) {
      ::close(fd);
      return pid;
    }
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  return -1;
}

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "soak: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--program") options.program = value();
    else if (arg == "--idle") options.idle = std::stoi(value());
    else if (arg == "--clients") options.clients = std::stoi(value());
    else if (arg == "--seconds") options.seconds = std::stoi(value());
    else {
      std::printf("usage: soak --program PATH [--idle N] [--clients N] [--seconds S]\n");
      // Any unknown argument prints the usage; only --help and -h exit with 0.
      std::exit(arg == "--help" || arg == "-h" ? 0 : 2);
    }
  }
  // idle may be 0, which skips the idle phase.
  if (options.program.empty() || options.idle < 0 || options.clients < 1 || options.seconds < 1 ||
      options.seconds > 3600) {
    std::fprintf(stderr, "soak: --program is required; --clients 1.., --seconds 1..3600\n");
    std::exit(2);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = Parse(argc, argv);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // Each idle connection holds a descriptor, so the soft limit is raised to the hard limit to let
  // 1000 or more fit.
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ::signal(SIGPIPE, SIG_IGN);

  auto folder = std::filesystem::temp_directory_path() / ("soak." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  int port = FreeLoopbackPort();
  pid_t server = StartServer(options, folder, port);
  if (server < 0) {
    std::fprintf(stderr, "soak: the server did not start listening (see %s)\n",
                 (folder / "server.out").c_str());
    return 1;
  }
  // The server is left to settle before the baseline is read.
  std::this_thread::sleep_for(kSettle);
  auto baseline = ThreadsAndResident(server);
  PrintFigures("idle, before", server);

  std::vector<int> idle;
  // Failed connects are skipped; the held count is printed against the request.
  for (int i = 0; i < options.idle; ++i)
    if (int fd = Connect(port); fd >= 0) idle.push_back(fd);
  std::printf("idle connections held      %zu of %d\n", idle.size(), options.idle);

  std::atomic<long> sent{0}, answered{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int i = 0; i < options.clients; ++i)
    clients.emplace_back([&] {
      while (!stop) {
        // Counted before the attempt, so every request that fails raises sent without raising
        // answered.
        ++sent;
        if (OneRoundTrip(port)) ++answered;
      }
    });
  long peakThreads = 0, peakResident = 0;
  // Samples the server once a second; only the highest thread count and memory are kept.
  for (auto end = Clock::now() + std::chrono::seconds(options.seconds); Clock::now() < end;) {
    std::this_thread::sleep_for(1s);
    auto [threads, resident] = ThreadsAndResident(server);
    peakThreads = std::max(peakThreads, threads);
    peakResident = std::max(peakResident, resident);
  }
  // Each client finishes its current round trip, which can take up to the 10 s poll, before the
  // join returns.
  stop = true;
  for (auto& client : clients) client.join();
  std::printf("%-26s threads %5ld   resident %8.1f MB\n", "peak, under load", peakThreads,
              peakResident / 1024.0);
  // Closing the idle connections, then settling, gives the server's threads for them time to end
  // before the after figures.
  for (int fd : idle) ::close(fd);
  std::this_thread::sleep_for(kSettle);
  auto after = ThreadsAndResident(server);
  PrintFigures("idle, after", server);

  // The rate divides by the configured seconds, not the measured time.
  std::printf("requests %ld, answered once %ld, failed %ld, %.0f per second\n", sent.load(),
              answered.load(), sent - answered, answered / double(options.seconds));
  std::printf("threads after / before     %.2f\n", after.first / double(baseline.first));
  std::printf("resident after / before    %.2f\n", after.second / double(baseline.second));
  ::kill(server, SIGTERM);
  int status = 0;
  ::waitpid(server, &status, 0);
  std::filesystem::remove_all(folder);
  // Memory is printed but not part of the verdict: clean means every request was answered once and
  // the thread count is no higher than its baseline.
  bool clean = sent == answered && after.first <= baseline.first;
  std::printf("%s\n", clean ? "every request answered once; threads back to their baseline"
                            : "NOT CLEAN: see the figures above");
  return clean ? 0 : 1;
}
