#include "host/tcp_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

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
