#pragma once
// A blocking loopback TCP client for tests: send bytes, read up to a NUL or to the peer's close.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

class TestClient {
 public:
  // `from`: the loopback address to connect from (127.0.0.0/8 all lies on this machine).
  explicit TestClient(int port, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from != nullptr) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &source.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
        throw std::runtime_error(std::string("cannot bind to ") + from);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  ~TestClient() { Close(); }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) throw std::runtime_error("send failed");
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
  }

  // Everything up to and including the next NUL, or all bytes until the peer closes or
  // `timeout` passes without data.
  std::string ReadReply(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string reply;
    char c;
    while (WaitReadable(timeout)) {
      ssize_t got = ::recv(fd_, &c, 1, 0);
      if (got <= 0) {
        closedByPeer_ = true;
        break;
      }
      reply.push_back(c);
      if (c == '\0') break;
    }
    return reply;
  }

  // True when the peer closes the connection within `timeout` (any unread bytes are dropped).
  bool PeerClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    if (closedByPeer_) return true;
    char c;
    while (WaitReadable(timeout)) {
      ssize_t got = ::recv(fd_, &c, 1, 0);
      if (got <= 0) return closedByPeer_ = true;
    }
    return false;
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  bool WaitReadable(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
  }

  int fd_ = -1;
  bool closedByPeer_ = false;
};

// A port that nothing listens on at the moment of asking.
inline int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}
