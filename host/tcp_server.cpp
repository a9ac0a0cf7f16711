#include "host/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

std::system_error SocketError(const char* what) {
  return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

TTcpConnection::~TTcpConnection() { Close(); }

std::string TTcpConnection::ReadRequest() {
  size_t searched = 0;
  for (;;) {
    size_t nul = buffer_.find('\0', searched);
    if (nul != std::string::npos) {
      if (nul > kMaxRequestLength) throw RequestTooLongError();
      std::string request = buffer_.substr(0, nul);
      buffer_.erase(0, nul + 1);
      return request;
    }
    if (buffer_.size() > kMaxRequestLength) throw RequestTooLongError();
    searched = buffer_.size();
    char chunk[4096];
    ssize_t got = ::recv(socket_, chunk, sizeof chunk, 0);
    if (got == 0) throw std::system_error(ECONNRESET, std::generic_category(), "connection closed");
    if (got < 0) {
      if (errno == EINTR) continue;
      throw SocketError("recv");
    }
    buffer_.append(chunk, static_cast<size_t>(got));
  }
}

void TTcpConnection::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      throw SocketError("send");
    }
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
}

void TTcpConnection::Shutdown() {
  std::lock_guard<std::mutex> lock(closeMutex_);
  if (!closed_) ::shutdown(socket_, SHUT_RDWR);
}

void TTcpConnection::Close() {
  std::lock_guard<std::mutex> lock(closeMutex_);
  if (closed_) return;
  closed_ = true;
  ::shutdown(socket_, SHUT_RDWR);
  ::close(socket_);
}

TTcpServer::TTcpServer(int port, Execute execute) : port_(port), execute_(std::move(execute)) {}

TTcpServer::~TTcpServer() {
  if (Active()) {
    try {
      Deactivate();
    } catch (const StopTimeoutError&) {
      // The threads are joined below all the same.
    }
  }
  JoinAll();
}

void TTcpServer::Activate() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw SocketError("socket");
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port_));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, kBacklog) != 0) {
    int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(),
                            "Could not bind socket to port " + std::to_string(port_));
  }
  listenSocket_ = fd;
  acceptThread_ = std::thread(&TTcpServer::AcceptLoop, this);
}

void TTcpServer::AcceptLoop() {
  for (;;) {
    int socket = ::accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listening socket was shut down
    }
    std::lock_guard<std::mutex> lock(clientsMutex_);
    ReapFinished();
    Client& client = clients_.emplace_back();
    client.connection = std::make_unique<TTcpConnection>(socket);
    client.thread = std::thread(&TTcpServer::Serve, this, std::ref(client));
  }
}

void TTcpServer::Serve(Client& client) {
  TTcpConnection& connection = *client.connection;
  try {
    while (connection.IsOpen()) execute_(connection);
  } catch (...) {
    // A peer closing, an over-long request or a handler's error: the connection simply ends.
  }
  connection.Close();
  client.finished = true;
}

void TTcpServer::ReapFinished() {
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (it->finished) {
      it->thread.join();
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TTcpServer::AllFinished() {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  ReapFinished();
  return clients_.empty();
}

void TTcpServer::Deactivate() {
  if (!Active()) return;
  ::shutdown(listenSocket_, SHUT_RDWR);
  acceptThread_.join();
  ::close(listenSocket_);
  listenSocket_ = -1;
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    for (Client& client : clients_) client.connection->Shutdown();
  }
  auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  while (!AllFinished()) {
    if (std::chrono::steady_clock::now() >= deadline) throw StopTimeoutError();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void TTcpServer::JoinAll() {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  for (Client& client : clients_)
    if (client.thread.joinable()) client.thread.join();
  clients_.clear();
}
