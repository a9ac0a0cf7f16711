#include "host/tcp_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "tests/tcp_client.h"

namespace {

using namespace std::chrono_literals;

// Echoes each request back as "[request]" + NUL; "keep" leaves the connection open.
struct EchoServer {
  std::atomic<int> served{0};
  TTcpServer server{FreeLoopbackPort(), [this](TTcpConnection& c) {
                      std::string request = c.ReadRequest();
                      ++served;
                      c.Write("[" + request + "]" + std::string(1, '\0'));
                      if (request != "keep") c.Close();
                    }};
  EchoServer() { server.Activate(); }
};

TEST(TcpServer, FramesRequestsByNul) {
  EchoServer echo;
  struct Case {
    std::string sent, reply;
    bool closed;
  } cases[] = {
      {std::string("<a/>\r\n\0", 7), std::string("[<a/>\r\n]\0", 9), true},
      {std::string("\0", 1), std::string("[]\0", 3), true},
      // The second request in the same write is dropped when the connection closes.
      {std::string("one\0two\0", 8), std::string("[one]\0", 6), true},
      {std::string(16384, 'x') + '\0', "[" + std::string(16384, 'x') + "]" + '\0', true},
      {std::string(16385, 'x') + '\0', "", true},
      {std::string(20000, 'x'), "", true},  // no NUL at all
  };
  for (const auto& c : cases) {
    TestClient client(echo.server.Port());
    client.Send(c.sent);
    EXPECT_EQ(client.ReadReply(), c.reply) << c.sent.size();
    EXPECT_EQ(client.PeerClosed(), c.closed);
  }
}

TEST(TcpServer, KeptConnectionServesBufferedRequestsInTurn) {
  EchoServer echo;
  TestClient client(echo.server.Port());
  client.Send(std::string("keep\0keep\0last\0", 15));
  EXPECT_EQ(client.ReadReply(), std::string("[keep]\0", 7));
  EXPECT_EQ(client.ReadReply(), std::string("[keep]\0", 7));
  EXPECT_EQ(client.ReadReply(), std::string("[last]\0", 7));
  EXPECT_TRUE(client.PeerClosed());
}

TEST(TcpServer, IdleClientDoesNotHoldUpOthersAndStopClosesIt) {
  EchoServer echo;
  TestClient idle(echo.server.Port());
  idle.Send("half a request");
  {
    TestClient other(echo.server.Port());
    other.Send(std::string("x\0", 2));
    EXPECT_EQ(other.ReadReply(), std::string("[x]\0", 4));
  }
  echo.server.Deactivate();
  EXPECT_TRUE(idle.PeerClosed(2s));
  EXPECT_EQ(echo.served, 1);
  EXPECT_THROW(TestClient{echo.server.Port()}, std::runtime_error);
}

TEST(TcpServer, ClientClosingEarlyIsNotAnError) {
  EchoServer echo;
  {
    TestClient client(echo.server.Port());
    client.Send("never finished");
  }
  TestClient next(echo.server.Port());
  next.Send(std::string("y\0", 2));
  EXPECT_EQ(next.ReadReply(), std::string("[y]\0", 4));
}

TEST(TcpServer, PortInUseRaises) {
  EchoServer echo;
  TTcpServer second(echo.server.Port(), [](TTcpConnection&) {});
  try {
    second.Activate();
    FAIL();
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("Address already in use"), std::string::npos) << e.what();
  }
}

TEST(TcpServer, StopTimesOutOnABusyHandlerButStillWaitsForIt) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> handlerDone{false};
  auto server = std::make_unique<TTcpServer>(FreeLoopbackPort(), [&](TTcpConnection& c) {
    c.ReadRequest();
    released.wait();
    handlerDone = true;
    c.Close();
  });
  server->Activate();
  TestClient client(server->Port());
  client.Send(std::string("busy\0", 5));
  std::this_thread::sleep_for(100ms);
  EXPECT_THROW(server->Deactivate(), StopTimeoutError);
  auto releaser = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(200ms);
    release.set_value();
  });
  server.reset();  // joins the busy thread: nothing outlives the server
  EXPECT_TRUE(handlerDone);
}

}  // namespace

namespace {

using namespace std::chrono_literals;

TEST(ClientFilter, ParsesAddressesAndRanges) {
  struct Case {
    const char* list;
    const char* client;
    bool allowed;
  } cases[] = {
      {"", "203.0.113.9", true},
      {" , ", "203.0.113.9", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8, 192.168.1.20", "10.200.3.4", true},
      {"10.0.0.0/8, 192.168.1.20", "192.168.1.20", true},
      {"10.0.0.0/8, 192.168.1.20", "192.168.1.21", false},
      {"192.168.1.77/24", "192.168.1.5", true},  // host bits of the range are ignored
      {"0.0.0.0/0", "8.8.8.8", true},
      {"203.0.113.9/32", "203.0.113.8", false},
  };
  for (const auto& c : cases) {
    auto filter = TClientFilter::Parse(c.list);
    ASSERT_TRUE(filter) << c.list;
    in_addr client{};
    ::inet_pton(AF_INET, c.client, &client);
    EXPECT_EQ(filter->Allows(ntohl(client.s_addr)), c.allowed) << c.list << " / " << c.client;
  }
  for (const char* bad : {"10.0.0.0/33", "10.0.0/8", "host.example", "10.0.0.1/", "1.2.3.4/-1",
                          "::1"}) {
    std::string entry;
    EXPECT_FALSE(TClientFilter::Parse(std::string("127.0.0.1,") + bad, &entry)) << bad;
    EXPECT_EQ(entry, bad);
  }
}

TEST(ReportThrottle, OneReportAMinuteWithTheHeldBackCount) {
  TReportThrottle throttle;
  auto t0 = TReportThrottle::Clock::now();
  EXPECT_EQ(throttle.Count(t0), 1);
  EXPECT_EQ(throttle.Count(t0 + 1s), 0);
  EXPECT_EQ(throttle.Count(t0 + 59s), 0);
  EXPECT_EQ(throttle.Count(t0 + 60s), 3);
  EXPECT_EQ(throttle.Count(t0 + 121s), 1);
}

// An echo server with limits that records what the listener reports.
struct LimitedServer {
  std::mutex mutex;
  std::vector<TListenerReport> reports;
  TTcpServer server;

  explicit LimitedServer(TListenerLimits limits)
      : server(FreeLoopbackPort(), Echo, std::move(limits), [this](const TListenerReport& r) {
          std::lock_guard<std::mutex> lock(mutex);
          reports.push_back(r);
        }) {}

  static void Echo(TTcpConnection& c) {
    std::string request = c.ReadRequest();
    c.Write("[" + request + "]" + std::string(1, '\0'));
    if (request != "keep") c.Close();
  }

  // The reports of `kind` so far, as "client count".
  std::vector<std::string> Reported(TListenerReport::TKind kind) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> found;
    for (const auto& r : reports)
      if (r.Kind == kind) found.push_back(r.Client + " " + std::to_string(r.Count));
    return found;
  }
};

// Keeps a connection open after one answered request.
std::unique_ptr<TestClient> HeldClient(int port, const char* from = nullptr) {
  auto client = std::make_unique<TestClient>(port, from);
  client->Send(std::string("keep\0", 5));
  EXPECT_EQ(client->ReadReply(), std::string("[keep]\0", 7));
  return client;
}

// True when a new connection from `from` is answered; retried while closed connections are
// still being reaped.
bool Answered(int port, const char* from = nullptr) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    TestClient client(port, from);
    client.Send(std::string("x\0", 2));
    if (client.ReadReply(2s) == std::string("[x]\0", 4)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

bool RefusedAtOnce(int port, const char* from = nullptr) {
  TestClient client(port, from);
  client.Send(std::string("x\0", 2));
  return client.ReadReply(2s).empty() && client.PeerClosed(1s);
}

TEST(TcpServerLimits, ConnectionCapRefusesAndRecovers) {
  TListenerLimits limits;
  limits.MaxConnections = 2;
  LimitedServer limited(limits);
  limited.server.Activate();
  int port = limited.server.Port();
  auto first = HeldClient(port);
  auto second = HeldClient(port);
  EXPECT_TRUE(RefusedAtOnce(port));
  EXPECT_TRUE(RefusedAtOnce(port));
  // Two refusals inside one minute make one report.
  EXPECT_EQ(limited.Reported(TListenerReport::TooManyConnections),
            std::vector<std::string>{"127.0.0.1 1"});
  first.reset();
  EXPECT_TRUE(Answered(port));
}

TEST(TcpServerLimits, PerClientCapLeavesOtherClientsIn) {
  TListenerLimits limits;
  limits.MaxConnectionsPerClient = 1;
  LimitedServer limited(limits);
  limited.server.Activate();
  int port = limited.server.Port();
  auto held = HeldClient(port, "127.0.0.1");
  EXPECT_TRUE(RefusedAtOnce(port, "127.0.0.1"));
  EXPECT_TRUE(Answered(port, "127.0.0.2"));
  EXPECT_EQ(limited.Reported(TListenerReport::TooManyFromClient),
            std::vector<std::string>{"127.0.0.1 1"});
  held.reset();
  EXPECT_TRUE(Answered(port, "127.0.0.1"));
}

TEST(TcpServerLimits, OnlyAllowedClientsAreServed) {
  TListenerLimits limits;
  limits.AllowedClients = *TClientFilter::Parse("127.0.0.2, 127.0.1.0/24");
  LimitedServer limited(limits);
  limited.server.Activate();
  int port = limited.server.Port();
  EXPECT_TRUE(RefusedAtOnce(port, "127.0.0.1"));
  EXPECT_TRUE(Answered(port, "127.0.0.2"));
  EXPECT_TRUE(Answered(port, "127.0.1.9"));
  EXPECT_EQ(limited.Reported(TListenerReport::ClientRefused),
            std::vector<std::string>{"127.0.0.1 1"});
}

// Whether a TCP connection to `address`:`port` is accepted by the system.
bool Connects(const char* address, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &target.sin_addr);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  ::close(fd);
  return connected;
}

TEST(TcpServerLimits, ListensOnTheNamedAddressOnly) {
  TListenerLimits limits;
  limits.ListenAddress = "127.0.0.2";
  LimitedServer limited(limits);
  limited.server.Activate();
  EXPECT_TRUE(Connects("127.0.0.2", limited.server.Port()));
  EXPECT_FALSE(Connects("127.0.0.1", limited.server.Port()));

  limits.ListenAddress = "localhost";
  TTcpServer bad(FreeLoopbackPort(), LimitedServer::Echo, limits);
  EXPECT_THROW(bad.Activate(), std::system_error);
  EXPECT_FALSE(bad.Active());
}

TEST(TcpServerLimits, BegunRequestMustEndInTimeButIdleWaitsForEver) {
  TListenerLimits limits;
  limits.RequestTimeout = 300ms;
  LimitedServer limited(limits);
  limited.server.Activate();
  int port = limited.server.Port();
  TestClient idle(port);
  TestClient slow(port);
  slow.Send("<Request");
  EXPECT_TRUE(slow.PeerClosed(3s));
  EXPECT_EQ(limited.Reported(TListenerReport::RequestTimedOut),
            std::vector<std::string>{"127.0.0.1 1"});
  std::this_thread::sleep_for(200ms);  // idle for longer than the time-out in all
  idle.Send(std::string("late\0", 5));
  EXPECT_EQ(idle.ReadReply(), std::string("[late]\0", 7));
}

TEST(TcpServerLimits, ThreadThatCannotStartCostsOnlyItsConnection) {
  LimitedServer limited(TListenerLimits{});
  std::atomic<int> starts{0};
  limited.server.SetThreadStarter([&](std::function<void()> work) {
    if (starts++ == 0) throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    return std::thread(std::move(work));
  });
  limited.server.Activate();
  EXPECT_TRUE(RefusedAtOnce(limited.server.Port()));
  EXPECT_TRUE(Answered(limited.server.Port()));
  auto failed = limited.Reported(TListenerReport::ThreadFailed);
  EXPECT_EQ(failed, std::vector<std::string>{"127.0.0.1 1"});
}

// At the descriptor limit accept() fails; the listener must say so once and keep accepting as
// soon as connections close. Run in a child process, whose limit the test may lower.
TEST(TcpServerLimits, SurvivesTheDescriptorLimit) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  int port = FreeLoopbackPort();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    int report = pipeFds[1];
    TTcpServer server(port, LimitedServer::Echo, {}, [report](const TListenerReport& r) {
      std::string line = std::to_string(r.Kind) + "\n";
      (void)!::write(report, line.data(), line.size());
    });
    server.Activate();
    // Room for a few more descriptors: the rest of the clients wait in the backlog.
    int highest = ::dup(0);
    ::close(highest);
    rlimit limit{static_cast<rlim_t>(highest + 3), static_cast<rlim_t>(highest + 3)};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    (void)!::write(report, "ready\n", 6);
    ::pause();
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  FILE* reports = ::fdopen(pipeFds[0], "r");
  char line[64] = {};
  ASSERT_NE(::fgets(line, sizeof line, reports), nullptr);
  ASSERT_STREQ(line, "ready\n");

  // Each answered client keeps its connection, and so a descriptor, until it goes.
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<TestClient>(port));
    clients.back()->Send(std::string("keep\0", 5));
  }
  ASSERT_NE(::fgets(line, sizeof line, reports), nullptr);
  EXPECT_EQ(std::string(line), std::to_string(TListenerReport::AcceptFailed) + "\n");
  std::vector<std::unique_ptr<TestClient>> answered, waiting;
  for (auto& client : clients)
    (client->ReadReply(300ms) == std::string("[keep]\0", 7) ? answered : waiting)
        .push_back(std::move(client));
  EXPECT_FALSE(answered.empty());
  EXPECT_FALSE(waiting.empty());
  answered.clear();
  for (auto& client : waiting) {
    EXPECT_EQ(client->ReadReply(), std::string("[keep]\0", 7));
    client.reset();
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::fclose(reports);
}

}  // namespace

namespace {

using namespace std::chrono_literals;

TEST(TcpServerThreads, ThreadsAreReusedAndJoinedOnceIdle) {
  std::atomic<int> started{0};
  TTcpServer server(FreeLoopbackPort(), LimitedServer::Echo);
  server.SetThreadStarter([&](std::function<void()> work) {
    ++started;
    return std::thread(std::move(work));
  });
  server.Activate();
  for (int i = 0; i < 20; ++i) {
    TestClient client(server.Port());
    client.Send(std::string("x\0", 2));
    ASSERT_EQ(client.ReadReply(), std::string("[x]\0", 4));
    ASSERT_TRUE(client.PeerClosed());
  }
  // One after another: the first thread serves them all, give or take a close still under way.
  EXPECT_LE(started, 3);
  EXPECT_GE(server.ThreadCount(), 1u);
  // With no new connection the idle thread ends and is joined.
  auto deadline = std::chrono::steady_clock::now() + TTcpServer::kIdleThreadLinger + 3s;
  while (server.ThreadCount() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.ThreadCount(), 0u);
  EXPECT_TRUE(Answered(server.Port()));
}

TEST(TcpServerThreads, OneThreadPerOpenConnection) {
  TTcpServer server(FreeLoopbackPort(), LimitedServer::Echo);
  server.Activate();
  std::vector<std::unique_ptr<TestClient>> held;
  for (int i = 0; i < 6; ++i) held.push_back(HeldClient(server.Port()));
  EXPECT_EQ(server.ThreadCount(), 6u);
  server.Deactivate();
  EXPECT_EQ(server.ThreadCount(), 0u);
  for (auto& client : held) EXPECT_TRUE(client->PeerClosed(2s));
}

}  // namespace
