// Load tool: round-trip latency and throughput of zero-terminated requests against a server on
// this machine, and a minimal server of the same framing to compare against. Loopback only.
//
//   load_tool server  [--port P] [--seconds S]
//   load_tool client  --port P [--clients N] [--requests N] [--seconds S] [--request TEXT]
//   load_tool compare --port P | --self-target  [--seconds S] [--request TEXT]
//   load_tool launch  --port P [--runs N] -- PROGRAM ARGS...
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- Fixed texts and limits

constexpr std::string_view kDefaultRequest =
    R"(<?xml version="1.0" encoding="UTF-8"?><Request type="ReadCard"></Request>)";
// The door-lock server's answer to a successful read, byte for byte (this file is UTF-8).
constexpr std::string_view kMinimalReply =
    "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
    "<ResultMessage>读卡成功</ResultMessage><CardNo>202405011430101</CardNo></DoorResponse>";

// ReadToNul gives up on a request once more than this many bytes come before its zero byte, so the
// minimal server sends no reply to such a request.
constexpr size_t kLongestRequest = 16384;  // as the real listener
// A reply may run to 1 MiB before its zero byte; beyond that the round trip counts as an error.
constexpr size_t kLongestReply = 1 << 20;
// The listen backlog of MinimalServer.
constexpr int kBacklog = 15;               // as the real listener
// SetTimeouts truncates this to whole seconds for SO_RCVTIMEO and SO_SNDTIMEO. A blocked send or
// recv then returns -1, which SendAll and ReadToNul report as failure.
constexpr auto kIoTimeout = 5s;            // no socket call of ours waits longer
// The poll timeout of the accept loop and the sleep of RunServer's wait loop, so a Stop or a
// signal takes effect within about this long.
constexpr auto kPollInterval = 100ms;
constexpr int kMaxClients = 256;
constexpr double kMaxSeconds = 600;
// Besides capping --requests, this is the request budget when none is given, so the time limit
// decides.
constexpr long kMaxRequests = 10'000'000;
// Counted separately by each client thread and reset by each answered request.
constexpr int kGiveUpAfterFailures = 100;  // in a row: the server is gone
// Warm-up round trips are sent before measuring and their times are not recorded.
constexpr int kWarmUpRequests = 20;

// Set by OnSignal and polled by the loops of RunServer, Measure's client threads and RunLaunch;
// atomic so that threads other than the one running the handler see the store.
std::atomic<bool> interrupted{false};

// Converts fractional seconds to the clock's tick, truncating; for example 0.1 gives 100 ms.
Clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// ---- Sockets

class Socket {
 public:
  // A new IPv4 TCP socket, close-on-exec so programs started by Spawn do not inherit it; throws
  // when none can be made.
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  }
  // Takes ownership of an already open descriptor, such as one from accept4, and closes it on
  // destruction.
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The moved-from Socket keeps -1, so only one owner closes the descriptor; move assignment is
  // deleted, so a Socket is never reassigned.
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

void SetTimeouts(int fd) {
  timeval tv{std::chrono::duration_cast<std::chrono::seconds>(kIoTimeout).count(), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The host is already in network byte order inside in_addr; only the port is converted, by htons.
sockaddr_in Address(in_addr host, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = host;
  address.sin_port = htons(port);
  return address;
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a write to a closed peer
// into an error rather than SIGPIPE. A zero return is treated as failure like a negative one, so
// the loop cannot spin.
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(size_t(sent));
  }
  return true;
}

// Reads until a zero byte and gives the bytes before it; nothing when the peer closes first,
// the read fails or times out, or more than `limit` bytes come before the zero.
std::optional<std::string> ReadToNul(int fd, size_t limit) {
  std::string received;
  char chunk[4096];
  for (;;) {
    ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return std::nullopt;
    // Only the newly received bytes are searched, since earlier chunks are known to hold no zero.
    size_t searchFrom = received.size();
    received.append(chunk, size_t(count));
    size_t nul = received.find('\0', searchFrom);
    if (nul != std::string::npos) {
      // A zero at offset exactly `limit` is accepted: with limit 16384, a request of 16384 bytes
      // passes and one of 16385 does not.
      if (nul > limit) return std::nullopt;
      // Drops the zero and any bytes after it in the same chunk; one message per connection is all
      // that is read.
      received.resize(nul);
      return received;
    }
    // Checked only after a whole chunk is appended, so up to `limit` plus 4095 bytes can be held
    // before giving up.
    if (received.size() > limit) return std::nullopt;
  }
}

// ---- Minimal server: one thread per connection, one request, the fixed reply, close

class MinimalServer {
 public:
  MinimalServer(in_addr host, uint16_t port) {
    int on = 1;
    // SO_REUSEADDR lets the port be bound again while connections from an earlier run still wait
    // out their close.
    setsockopt(listener_.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = Address(host, port);
    if (::bind(listener_.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.fd(), kBacklog) != 0)
      throw std::runtime_error(std::string("cannot listen: ") + std::strerror(errno));
    // getsockname reads back the port actually bound, which is how Port() reports the free port
    // the kernel chose when 0 was asked for.
    socklen_t length = sizeof address;
    getsockname(listener_.fd(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, once the listener is bound and port_ set, because AcceptLoop uses both.
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  // Stop here joins every thread even when the server is left by an exception or early return.
  ~MinimalServer() { Stop(); }

  uint16_t Port() const { return port_; }

  // Stops accepting, cuts the open connections and waits for their threads.
  void Stop() {
    // The joinable test makes a second Stop, such as the destructor's after an explicit call, do
    // nothing.
    if (!acceptor_.joinable()) return;
    stopping_ = true;
    // The acceptor is joined before connections_ is touched, since until then it adds and removes
    // elements.
    acceptor_.join();
    // Shutting the sockets down wakes any Serve blocked in recv or send, so the joins below need
    // not wait out the 5 s timeout.
    for (Connection& connection : connections_) ::shutdown(connection.socket.fd(), SHUT_RDWR);
    // Destroying each Connection joins its thread and then closes its socket.
    connections_.clear();
  }

 private:
  // Kept in a std::list, whose elements never move, so the reference the serving thread holds
  // stays valid while other connections are added or reaped.
  struct Connection {
    explicit Connection(int fd) : socket(fd) {}
    ~Connection() {
      if (thread.joinable()) thread.join();
    }
    Socket socket;  // closed only after its thread has ended, so no other socket takes its number
    // Written by the serving thread as its last step and read by ReapFinished on the acceptor
    // thread.
    std::atomic<bool> done{false};
    std::thread thread;
  };

  // Each pass reaps finished connections, then waits at most kPollInterval, so stopping_ is seen
  // within that time; a failed accept is ignored and the loop goes on.
  void AcceptLoop() {
    pollfd waiting{listener_.fd(), POLLIN, 0};
    while (!stopping_) {
      ReapFinished();
      if (::poll(&waiting, 1, int(kPollInterval.count())) <= 0) continue;
      int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // The element is built in place before its thread starts, so the thread's reference points
      // at its final address.
      Connection& connection = connections_.emplace_back(fd);
      connection.thread = std::thread([&connection] { Serve(connection); });
    }
  }

  // The fixed reply and a zero byte are sent whatever the request says; a request that fails to
  // arrive whole gets no reply, only the shutdown.
  static void Serve(Connection& connection) {
    int fd = connection.socket.fd();
    SetTimeouts(fd);
    if (ReadToNul(fd, kLongestRequest)) {
      std::string reply(kMinimalReply);
      reply += '\0';
      SendAll(fd, reply);
    }
    ::shutdown(fd, SHUT_RDWR);
    connection.done = true;
  }

  // Removal joins each finished thread and closes its socket, keeping the list and the open
  // descriptors bounded over a long run.
  void ReapFinished() {
    connections_.remove_if([](const Connection& connection) { return connection.done.load(); });
  }

  Socket listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::list<Connection> connections_;  // touched by the acceptor, and by Stop after it ended
  std::thread acceptor_;
};

// ---- Client load

struct Target {
  // host is in network byte order; port is in host order and converted by Address; name is only
  // printed.
  in_addr host;
  uint16_t port;
  std::string name;
};

// requests is shared by all clients of a measurement; seconds sets one wall-clock deadline;
// whichever is reached first ends it.
struct Budget {
  long requests;
  double seconds;
};

struct Measurement {
  std::vector<double> latenciesUs;  // of the requests answered
  // Counts failed round trips: connect, send or read failures and replies that differ from the
  // expected text.
  long errors = 0;
  // Wall time of the measured phase, warm-up excluded.
  double seconds = 0;
};

// One connection, one request, its reply up to the zero byte; the time from connect to reply.
std::optional<double> RoundTrip(const Target& target, std::string_view framedRequest,
                                std::optional<std::string_view> expectedReply) {
  // Timing starts before the socket is made, so the latency covers socket setup, connect, send and
  // the wait for the zero byte.
  Clock::time_point start = Clock::now();
  Socket socket;
  SetTimeouts(socket.fd());
  // Reset instead of a normal close: thousands of connections per second would otherwise fill
  // the port range with sockets waiting out their close.
  linger reset{1, 0};
  setsockopt(socket.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  int on = 1;
  // Disables Nagle's algorithm so small writes are sent at once.
  setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address = Address(target.host, target.port);
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return std::nullopt;
  if (!SendAll(socket.fd(), framedRequest)) return std::nullopt;
  std::optional<std::string> reply = ReadToNul(socket.fd(), kLongestReply);
  // With an expected reply any other text is an error; without one any complete reply counts.
  if (!reply || (expectedReply && *reply != *expectedReply)) return std::nullopt;
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The framed request, with its terminating zero, is built once and shared read-only by all client
// threads.
Measurement Measure(const Target& target, int clients, Budget budget, std::string_view request,
                    std::optional<std::string_view> expectedReply) {
  std::string framed(request);
  framed += '\0';
  // Unrecorded, and given up at the first failure so that a dead server costs no time here.
  for (int i = 0; i < kWarmUpRequests && RoundTrip(target, framed, expectedReply); ++i) {
  }

  // Each client takes a ticket before each request, so the clients together make at most
  // budget.requests attempts: with a budget of 10, tickets 0 to 9 run and the claim that returns
  // 10 stops its client.
  std::atomic<long> claimed{0};
  // One Measurement per thread, so threads record without locking; the vector is not resized while
  // they run and is merged after the joins.
  std::vector<Measurement> perClient(static_cast<size_t>(clients));
  Clock::time_point start = Clock::now();
  Clock::time_point deadline = start + Seconds(budget.seconds);
  std::vector<std::thread> threads;
  for (Measurement& mine : perClient)
    threads.emplace_back([&, &mine = mine] {
      int failuresInARow = 0;
      // The checks run in this order on every pass, so a signal or the deadline stops a client
      // before it claims another ticket.
      while (!interrupted && Clock::now() < deadline && claimed++ < budget.requests &&
             failuresInARow < kGiveUpAfterFailures) {
        if (std::optional<double> latency = RoundTrip(target, framed, expectedReply)) {
          mine.latenciesUs.push_back(*latency);
          failuresInARow = 0;
        } else {
          ++mine.errors;
          ++failuresInARow;
        }
      }
      if (failuresInARow >= kGiveUpAfterFailures)
        std::fprintf(stderr, "load_tool: a client gave up on %s after %d failures in a row\n",
                     target.name.c_str(), kGiveUpAfterFailures);
    });
  for (std::thread& thread : threads) thread.join();

  Measurement all;
  // Taken after every join, so the time includes round trips that were still running at the
  // deadline.
  all.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (Measurement& mine : perClient) {
    all.latenciesUs.insert(all.latenciesUs.end(), mine.latenciesUs.begin(), mine.latenciesUs.end());
    all.errors += mine.errors;
  }
  // Sorted for Percentile, which indexes by rank.
  std::sort(all.latenciesUs.begin(), all.latenciesUs.end());
  return all;
}

// ---- Figures

// Nearest-rank percentile of sorted values; 0 for none.
double Percentile(const std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  // Nearest rank: rank = ceil(fraction × n), clamped to 1..n, value at rank − 1. With 200 values,
  // 0.99 gives rank 198, sorted[197]; with 3 values, 0.5 gives rank 2, the middle one.
  auto rank = size_t(std::ceil(fraction * double(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

struct Figures {
  // Latencies in microseconds and answered requests per second.
  double p50, p99, perSecond;
};

Figures FiguresOf(const Measurement& m) {
  // Only answered requests count toward the rate; a measurement with no elapsed time gives 0.
  return {Percentile(m.latenciesUs, 0.50), Percentile(m.latenciesUs, 0.99),
          m.seconds > 0 ? double(m.latenciesUs.size()) / m.seconds : 0};
}

void PrintHeader() {
  std::printf("%7s  %-8s %9s %7s %10s %10s %10s\n", "clients", "server", "replies", "errors",
              "p50 us", "p99 us", "req/s");
}

void PrintRow(int clients, const std::string& server, const Measurement& m) {
  Figures f = FiguresOf(m);
  std::printf("%7d  %-8s %9zu %7ld %10.1f %10.1f %10.1f\n", clients, server.c_str(),
              m.latenciesUs.size(), m.errors, f.p50, f.p99, f.perSecond);
  // Flushed so each row appears as its measurement ends, even when stdout is a pipe.
  std::fflush(stdout);
}

// Gives 0 when the denominator is not positive, such as a baseline with no replies, rather than
// dividing by zero.
double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

// A measurement is clean only with no errors and at least one reply.
bool Clean(const Measurement& m) { return m.errors == 0 && !m.latenciesUs.empty(); }

// ---- Command line

struct Options {
  // The first argument not starting with "--"; a second such word is an error.
  std::string mode;
  in_addr host{htonl(INADDR_LOOPBACK)};
  // Optional so that no --port differs from --port 0, which server mode uses to take a free port.
  std::optional<long> port;
  int clients = 1;
  // Unset means RunClient runs on time alone.
  std::optional<long> requests;
  // Unset means each mode's default: server 60 s, client 5 s (600 with --requests), compare 2 s.
  std::optional<double> seconds;
  std::string request{kDefaultRequest};
  bool selfTarget = false;
  int runs = 5;
  // Everything after "--" lands here unparsed, even words that look like options.
  std::vector<std::string> program;  // launch: the command after --
};

constexpr const char* kUsage = R"(usage:
  load_tool server  [--port P] [--seconds S]
      Minimal server on the loopback address: reads one request up to its zero byte (at most
      16384 bytes), answers a fixed door-lock read-card reply and a zero byte, closes. One
      thread per connection. Port 0 (the default) takes a free port; the port is printed.
      Stops after S seconds (default 60) or on SIGINT/SIGTERM.
  load_tool client  --port P [--clients N] [--requests N] [--seconds S] [--request TEXT]
      N clients (default 1) each connect per request, send TEXT and a zero byte, read the reply
      to its zero byte. Runs until N requests in all or S seconds (default 5), whichever is first.
  load_tool compare (--port P | --self-target) [--seconds S] [--request TEXT]
      Starts the minimal server in this process on a free port and measures it and the target
      server at P, with 1 and with 32 clients, S seconds each (default 2); prints both and the
      ratios target/minimal. --self-target measures a second minimal server as the target.
  load_tool launch --port P [--runs N] -- PROGRAM ARGS...
      Starts PROGRAM N times (default 5), one at a time: the time from the spawn to the first
      connection accepted on P, and the resident memory (VmRSS) 0.5 s later, idle; then stops it
      with SIGTERM. Prints the medians. PROGRAM's output is discarded.
options common to all:
  --host A        a loopback address (127.x.x.x, default 127.0.0.1)
  --request TEXT  request text (default: a door-lock ReadCard request)
  --help          this text
Prints p50 and p99 of the round trip (connect to the reply's zero byte) and replies per second.
Exit status: 0 when every request was answered, 1 when some were not, 2 on a usage error.
)";

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "load_tool: %s\n(see load_tool --help)\n", message.c_str());
  std::exit(2);
}

// strtod accepts fractions and exponents, and the whole text must be consumed; the bounds are
// inclusive. Callers cast to integers, so "--clients 2.9" gives 2.
double NumberArgument(const std::string& name, const char* text, double low, double high) {
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
    UsageError(name + " wants a number from " + std::to_string(long(low)) + " to " +
               std::to_string(long(high)));
  return value;
}

in_addr LoopbackArgument(const std::string& text) {
  in_addr host{};
  std::string literal = text == "localhost" ? "127.0.0.1" : text;
  if (inet_pton(AF_INET, literal.c_str(), &host) != 1 || (ntohl(host.s_addr) >> 24) != 127)
    UsageError("--host must be a loopback address (127.x.x.x), not " + text);
  return host;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the next argument as the flag's value and advances i past it; a flag with nothing
    // after it is a usage error.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) UsageError(arg + " wants a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--port") {
      options.port = long(NumberArgument(arg, value(), 0, 65535));
    } else if (arg == "--host") {
      options.host = LoopbackArgument(value());
    } else if (arg == "--clients") {
      options.clients = int(NumberArgument(arg, value(), 1, kMaxClients));
    } else if (arg == "--requests") {
      options.requests = long(NumberArgument(arg, value(), 1, double(kMaxRequests)));
    } else if (arg == "--seconds") {
      options.seconds = NumberArgument(arg, value(), 0.1, kMaxSeconds);
    } else if (arg == "--request") {
      options.request = value();
    } else if (arg == "--self-target") {
      options.selfTarget = true;
    } else if (arg == "--runs") {
      options.runs = int(NumberArgument(arg, value(), 1, 1000));
    } else if (arg == "--") {
      options.program.assign(argv + i + 1, argv + argc);
      break;
    } else if (options.mode.empty() && arg.rfind("--", 0) != 0) {
      options.mode = arg;
    } else {
      UsageError("unknown argument " + arg);
    }
  }
  if (options.mode.empty()) UsageError("name a mode: server, client, compare or launch");
  if (options.request.find('\0') != std::string::npos) UsageError("the request holds a zero byte");
  return options;
}

// ---- Modes

int RunServer(const Options& options) {
  // Port 0 when none is given, so the kernel picks one and the line below prints it.
  MinimalServer server(options.host, uint16_t(options.port.value_or(0)));
  char address[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &options.host, address, sizeof address);
  std::printf("listening on %s:%u\n", address, unsigned(server.Port()));
  std::fflush(stdout);
  Clock::time_point end = Clock::now() + Seconds(options.seconds.value_or(60));
  while (!interrupted && Clock::now() < end) std::this_thread::sleep_for(kPollInterval);
  server.Stop();
  return 0;
}

int RunClient(const Options& options) {
  if (!options.port) UsageError("client wants --port");
  Target target{options.host, uint16_t(*options.port), "target"};
  // With only --requests, the time cap is kMaxSeconds so the count decides; with neither, 5 s and
  // kMaxRequests, so time decides.
  Budget budget{options.requests.value_or(kMaxRequests),
                options.seconds.value_or(options.requests ? kMaxSeconds : 5)};
  Measurement m = Measure(target, options.clients, budget, options.request, std::nullopt);
  PrintHeader();
  PrintRow(options.clients, target.name, m);
  return Clean(m) ? 0 : 1;
}

int RunCompare(const Options& options) {
  // Exactly one of the two is required: the values are equal when both or neither are given.
  if (options.port.has_value() == options.selfTarget)
    UsageError("compare wants either --port or --self-target");
  MinimalServer minimal(options.host, 0);
  // A second minimal server as the target, so baseline and target run the same code on different
  // ports.
  std::optional<MinimalServer> selfTarget;
  if (options.selfTarget) selfTarget.emplace(options.host, 0);
  Target baseline{options.host, minimal.Port(), "minimal"};
  Target target{options.host, selfTarget ? selfTarget->Port() : uint16_t(*options.port), "target"};
  Budget budget{kMaxRequests, options.seconds.value_or(2)};
  // Replies from the minimal servers are checked against the fixed text; an external target's
  // replies are accepted as they come.
  std::optional<std::string_view> minimalReply = kMinimalReply;

  std::printf("request %zu bytes, %.1f s per measurement, target port %u\n",
              options.request.size(), budget.seconds, unsigned(target.port));
  PrintHeader();
  bool clean = true;
  std::vector<std::string> ratios;
  // For each client count the baseline is measured first, then the target.
  for (int clients : {1, 32}) {
    Measurement base = Measure(baseline, clients, budget, options.request, minimalReply);
    PrintRow(clients, baseline.name, base);
    Measurement measured = Measure(target, clients, budget, options.request,
                                   selfTarget ? minimalReply : std::nullopt);
    PrintRow(clients, target.name, measured);
    // One unclean measurement out of the four makes the exit status 1.
    clean = clean && Clean(base) && Clean(measured);
    Figures b = FiguresOf(base), t = FiguresOf(measured);
    // The ratios are collected and printed after the table; above 1 for p50 and p99 means the
    // target is slower, below 1 for throughput means it answered fewer.
    char line[160];
    std::snprintf(line, sizeof line,
                  "ratio target/minimal, %2d client%s: p50 %.2f  p99 %.2f  throughput %.2f",
                  clients, clients == 1 ? " " : "s", Ratio(t.p50, b.p50), Ratio(t.p99, b.p99),
                  Ratio(t.perSecond, b.perSecond));
    ratios.push_back(line);
  }
  for (const std::string& line : ratios) std::printf("%s\n", line.c_str());
  return clean ? 0 : 1;
}

// The median of `values` (sorted here); 0 for none.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return Percentile(values, 0.5);
}

// VmRSS of process `pid` in kB; 0 when it cannot be read.
double ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
  return 0;
}

// stdout and stderr go to /dev/null; posix_spawnp searches PATH for the program. The arguments are
// copied because exec wants non-const char pointers. posix_spawnp returns an error number rather
// than setting errno.
pid_t Spawn(const std::vector<std::string>& program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = program;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + program[0] + ": " + std::strerror(error));
  return pid;
}

// Spawn to the first accepted connection, in ms; nothing when the program ended or took 10 s.
std::optional<double> TimeToFirstConnection(pid_t pid, const Target& target) {
  Clock::time_point start = Clock::now();
  while (Clock::now() - start < 10s) {
    Socket socket;
    sockaddr_in address = Address(target.host, target.port);
    if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
    std::this_thread::sleep_for(100us);
  }
  return std::nullopt;
}

// Each run is stopped with SIGTERM and waited for before the next starts, so runs never overlap on
// the port. Memory is read 0.5 s after the first connection. A run that never connects ends the
// command with status 1 and prints no medians.
int RunLaunch(const Options& options) {
  if (!options.port || options.program.empty()) UsageError("launch wants --port and -- PROGRAM");
  Target target{options.host, uint16_t(*options.port), options.program[0]};
  std::vector<double> startMs, residentKb;
  for (int run = 0; run < options.runs && !interrupted; ++run) {
    pid_t pid = Spawn(options.program);
    std::optional<double> ms = TimeToFirstConnection(pid, target);
    if (ms) {
      std::this_thread::sleep_for(500ms);
      startMs.push_back(*ms);
      residentKb.push_back(ResidentKb(pid));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (!ms) {
      std::fprintf(stderr, "load_tool: %s accepted no connection on port %u\n",
                   options.program[0].c_str(), unsigned(target.port));
      return 1;
    }
  }
  std::printf("start-up %.2f ms  idle VmRSS %.0f kB  (median of %zu runs)\n", Median(startMs),
              Median(residentKb), startMs.size());
  return 0;
}

// Only stores the atomic flag; each loop that polls it then ends in its own way.
void OnSignal(int) { interrupted = true; }

}  // namespace

int main(int argc, char** argv) {
  // Parsed before the handlers are installed; usage errors and --help exit directly.
  Options options = ParseOptions(argc, argv);
  // A write to a closed socket then returns an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // SIGINT and SIGTERM only set the flag, so a running mode stops its servers, joins its threads
  // and reaps its child before returning.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  try {
    if (options.mode == "server") return RunServer(options);
    if (options.mode == "client") return RunClient(options);
    if (options.mode == "compare") return RunCompare(options);
    if (options.mode == "launch") return RunLaunch(options);
    // UsageError exits, so no return follows.
    UsageError("unknown mode " + options.mode);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "load_tool: %s\n", error.what());
    return 1;
  }
}
