#include "host/tcp_server.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace {

// ---- Sockets: the calls that differ between the systems

#if defined(_WIN32)

// Winsock is started once, at the first listener, and ends with the process.
void StartSockets() {
  static const int started = [] {
    WSADATA data;
    if (int error = ::WSAStartup(MAKEWORD(2, 2), &data))
      throw std::system_error(error, std::system_category(), "WSAStartup");
    return 0;
  }();
  (void)started;
}

int LastSocketError() { return ::WSAGetLastError(); }
std::system_error SocketError(int error, const std::string& what) {
  return std::system_error(error, std::system_category(), what);
}
bool Interrupted(int error) { return error == WSAEINTR; }
// accept() found nothing to take after all (the listener does not block), or a connection that
// its client gave up.
bool AcceptAgain(int error) {
  return error == WSAEINTR || error == WSAEWOULDBLOCK || error == WSAECONNABORTED ||
         error == WSAECONNRESET;
}
// Errors of accept() that leave the listener sound: the next accept may succeed once other
// connections have closed or memory has come back.
bool IsResourceShortage(int error) { return error == WSAEMFILE || error == WSAENOBUFS; }

TSocket OpenListenSocket() {
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}
// Windows' SO_REUSEADDR would let a second program take a port that is in use; a port in
// TIME_WAIT can be bound again there without it. Exclusive use refuses the second program.
// The listener does not block: a shutdown does not wake a blocked accept on Windows, and a
// client that gives up between the poll and the accept must not leave it blocked.
void SetListenOptions(TSocket socket) {
  BOOL yes = TRUE;
  ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
  u_long nonBlocking = 1;
  ::ioctlsocket(socket, FIONBIO, &nonBlocking);
}
// An accepted socket inherits the listener's mode; connections block.
TSocket AcceptOn(TSocket listener, sockaddr_in& peer) {
  int length = sizeof peer;
  TSocket socket = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
  u_long blocking = 0;
  if (socket != kNoSocket) ::ioctlsocket(socket, FIONBIO, &blocking);
  return socket;
}
long ReceiveSome(TSocket socket, char* buffer, size_t size) {
  return ::recv(socket, buffer, static_cast<int>(size), 0);
}
long SendSome(TSocket socket, const char* bytes, size_t size) {
  return ::send(socket, bytes, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
}
int PollOne(TSocket socket, int timeoutMs) {
  WSAPOLLFD p{socket, POLLIN, 0};
  return ::WSAPoll(&p, 1, timeoutMs);
}
// A blocked recv in another thread is woken by the cancel, not by the shutdown alone.
void ShutdownSocket(TSocket socket) {
  ::shutdown(socket, SD_BOTH);
  ::CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
}
void CloseSocket(TSocket socket) { ::closesocket(socket); }

#else

void StartSockets() {}

int LastSocketError() { return errno; }
std::system_error SocketError(int error, const std::string& what) {
  return std::system_error(error, std::generic_category(), what);
}
bool Interrupted(int error) { return error == EINTR; }
bool AcceptAgain(int error) { return error == EINTR || error == ECONNABORTED; }
// Errors of accept() that leave the listener sound: the next accept may succeed once other
// connections have closed or memory has come back.
bool IsResourceShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

TSocket OpenListenSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
void SetListenOptions(TSocket socket) {
  int yes = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}
TSocket AcceptOn(TSocket listener, sockaddr_in& peer) {
  socklen_t length = sizeof peer;
  return ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
}
long ReceiveSome(TSocket socket, char* buffer, size_t size) {
  return ::recv(socket, buffer, size, 0);
}
long SendSome(TSocket socket, const char* bytes, size_t size) {
  return ::send(socket, bytes, size, MSG_NOSIGNAL);
}
int PollOne(TSocket socket, int timeoutMs) {
  pollfd p{socket, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs);
}
void ShutdownSocket(TSocket socket) { ::shutdown(socket, SHUT_RDWR); }
void CloseSocket(TSocket socket) { ::close(socket); }

#endif

std::system_error SocketError(const char* what) { return SocketError(LastSocketError(), what); }

// ---- Listening

constexpr std::chrono::milliseconds kFirstBackOff{5};
constexpr std::chrono::milliseconds kLongestBackOff{1000};

// Accepted and closed at once: the client sees its connection end without a reply.
void CloseAccepted(TSocket socket) {
  ShutdownSocket(socket);
  CloseSocket(socket);
}

}  // namespace

int TReportThrottle::Count(Clock::time_point now) {
  ++held_;
  if (last_ && now - *last_ < interval_) return 0;
  last_ = now;
  return std::exchange(held_, 0);
}

TTcpConnection::~TTcpConnection() { Close(); }

bool TTcpConnection::WaitReadable(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    int ready = PollOne(socket_, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
    if (ready > 0) return true;
    if (ready < 0 && !Interrupted(LastSocketError())) throw SocketError("poll");
  }
}

std::string TTcpConnection::ReadRequest() {
  size_t searched = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline;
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
    if (requestTimeout_.count() > 0 && !buffer_.empty()) {
      if (!deadline) deadline = std::chrono::steady_clock::now() + requestTimeout_;
      if (!WaitReadable(*deadline)) throw RequestTimeoutError();
    }
    char chunk[4096];
    long got = ReceiveSome(socket_, chunk, sizeof chunk);
    if (got == 0) throw std::system_error(ECONNRESET, std::generic_category(), "connection closed");
    if (got < 0) {
      int error = LastSocketError();
      if (Interrupted(error)) continue;
      throw SocketError(error, "recv");
    }
    buffer_.append(chunk, static_cast<size_t>(got));
  }
}

void TTcpConnection::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    long sent = SendSome(socket_, bytes.data(), bytes.size());
    if (sent < 0) {
      int error = LastSocketError();
      if (Interrupted(error)) continue;
      throw SocketError(error, "send");
    }
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
}

void TTcpConnection::Shutdown() {
  std::lock_guard<std::mutex> lock(closeMutex_);
  if (!closed_) ShutdownSocket(socket_);
}

void TTcpConnection::Close() {
  std::lock_guard<std::mutex> lock(closeMutex_);
  if (closed_) return;
  closed_ = true;
  ShutdownSocket(socket_);
  CloseSocket(socket_);
}

TTcpServer::TTcpServer(int port, Execute execute, TListenerLimits limits, Report report)
    : port_(port),
      execute_(std::move(execute)),
      limits_(std::move(limits)),
      report_(std::move(report)),
      startThread_([](std::function<void()> work) { return std::thread(std::move(work)); }) {}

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
  StartSockets();
  TSocket fd = OpenListenSocket();
  if (fd == kNoSocket) throw SocketError("socket");
  SetListenOptions(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!limits_.ListenAddress.empty() &&
      ::inet_pton(AF_INET, limits_.ListenAddress.c_str(), &address.sin_addr) != 1) {
    CloseSocket(fd);
    throw std::system_error(EINVAL, std::generic_category(),
                            "Not an IPv4 address to listen on: " + limits_.ListenAddress);
  }
  address.sin_port = htons(static_cast<uint16_t>(port_));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, kBacklog) != 0) {
    int error = LastSocketError();
    CloseSocket(fd);
    throw SocketError(error, "Could not bind socket to port " + std::to_string(port_));
  }
  listenSocket_ = fd;
  stopping_ = false;
  acceptThread_ = std::thread(&TTcpServer::AcceptLoop, this);
}

void TTcpServer::AcceptLoop() {
  std::chrono::milliseconds backOff{0};
  for (;;) {
    if (!WaitForConnection()) return;
    sockaddr_in peer{};
    TSocket socket = AcceptOn(listenSocket_, peer);
    if (socket != kNoSocket) {
      backOff = std::chrono::milliseconds::zero();
      Admit(socket, ntohl(peer.sin_addr.s_addr));
      continue;
    }
    int error = LastSocketError();
    if (AcceptAgain(error)) continue;
    if (stopping_) return;
    // Anything else is waited out: said once when it begins, then retried less and less often.
    if (backOff == std::chrono::milliseconds::zero()) {
      if (IsResourceShortage(error))
        Tell({TListenerReport::AcceptFailed, "", SocketError(error, "accept").code().message()});
      backOff = kFirstBackOff;
    } else {
      backOff = std::min(backOff * 2, kLongestBackOff);
    }
    if (!BackOff(backOff)) return;
  }
}

bool TTcpServer::WaitForConnection() {
  for (;;) {
    // A connection, a shutdown or an error: accept tells, unless stopping. Windows does not
    // wake the poll when the listener is shut down: the time-out finds the stop then.
    if (PollOne(listenSocket_, 1000) != 0 || stopping_) return !stopping_;
    std::lock_guard<std::mutex> lock(clientsMutex_);
    ReapFinished();
  }
}

bool TTcpServer::BackOff(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(stopMutex_);
  return !stopSignal_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

void TTcpServer::Admit(TSocket socket, uint32_t peer) {
  if (!limits_.AllowedClients.Allows(peer))
    return Refuse(socket, TListenerReport::ClientRefused, refusedThrottle_, peer);
  std::lock_guard<std::mutex> lock(clientsMutex_);
  ReapFinished();
  if (limits_.MaxConnections > 0 && open_ >= static_cast<size_t>(limits_.MaxConnections))
    return Refuse(socket, TListenerReport::TooManyConnections, connectionLimitThrottle_, peer);
  int& fromPeer = clientCounts_[peer];
  if (limits_.MaxConnectionsPerClient > 0 && fromPeer >= limits_.MaxConnectionsPerClient)
    return Refuse(socket, TListenerReport::TooManyFromClient, clientLimitThrottle_, peer);
  auto connection = std::make_unique<TTcpConnection>(socket, peer, limits_.RequestTimeout);
  if (!waiting_.empty()) {
    Worker& worker = *waiting_.back();
    waiting_.pop_back();
    worker.connection = std::move(connection);
    worker.wake.notify_one();
  } else {
    Worker& worker = workers_.emplace_back();
    worker.connection = std::move(connection);
    try {
      worker.thread = startThread_([this, &worker] { Work(worker); });
    } catch (const std::system_error& e) {
      workers_.pop_back();  // closes the connection
      if (fromPeer == 0) clientCounts_.erase(peer);
      if (int count = threadThrottle_.Count(TReportThrottle::Clock::now()))
        Tell({TListenerReport::ThreadFailed, FormatIPv4(peer), e.what(), count});
      return;
    }
  }
  ++open_;
  ++fromPeer;
}

void TTcpServer::Refuse(TSocket socket, TListenerReport::TKind kind, TReportThrottle& throttle,
                        uint32_t peer) {
  CloseAccepted(socket);
  if (int count = throttle.Count(TReportThrottle::Clock::now()))
    Tell({kind, FormatIPv4(peer), "", count});
}

void TTcpServer::Tell(TListenerReport report) {
  if (!report_) return;
  try {
    report_(report);
  } catch (...) {
    // A report that cannot be written must not cost the listener.
  }
}

void TTcpServer::Work(Worker& worker) {
  std::unique_lock<std::mutex> lock(clientsMutex_);
  while (worker.connection) {
    TTcpConnection& connection = *worker.connection;
    lock.unlock();
    Serve(connection);
    lock.lock();
    Release(worker);
    if (stopping_) break;
    waiting_.push_back(&worker);
    worker.wake.wait_for(lock, kIdleThreadLinger,
                         [&] { return worker.connection != nullptr || stopping_; });
    if (!worker.connection) std::erase(waiting_, &worker);
  }
  worker.finished = true;
}

void TTcpServer::Serve(TTcpConnection& connection) {
  try {
    while (connection.IsOpen()) execute_(connection);
  } catch (const RequestTimeoutError&) {
    int count;
    {
      std::lock_guard<std::mutex> lock(timeoutMutex_);
      count = timeoutThrottle_.Count(TReportThrottle::Clock::now());
    }
    if (count > 0) Tell({TListenerReport::RequestTimedOut, FormatIPv4(connection.Peer()), "", count});
  } catch (...) {
    // A peer closing, an over-long request or a handler's error: the connection simply ends.
  }
}

void TTcpServer::Release(Worker& worker) {
  auto count = clientCounts_.find(worker.connection->Peer());
  if (count != clientCounts_.end() && --count->second <= 0) clientCounts_.erase(count);
  --open_;
  worker.connection.reset();
}

void TTcpServer::ReapFinished() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->finished) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t TTcpServer::ThreadCount() {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  return workers_.size();
}

bool TTcpServer::AllFinished() {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  ReapFinished();
  return workers_.empty();
}

void TTcpServer::Deactivate() {
  if (!Active()) return;
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopping_ = true;
  }
  stopSignal_.notify_all();
  ShutdownSocket(listenSocket_);
  acceptThread_.join();
  CloseSocket(listenSocket_);
  listenSocket_ = kNoSocket;
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    for (Worker& worker : workers_) {
      if (worker.connection) worker.connection->Shutdown();
      worker.wake.notify_one();
    }
  }
  auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  while (!AllFinished()) {
    if (std::chrono::steady_clock::now() >= deadline) throw StopTimeoutError();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void TTcpServer::JoinAll() {
  // Joined without the lock, which a thread still needs to finish; splicing keeps every worker
  // where its thread sees it.
  std::list<Worker> ending;
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    ending.splice(ending.end(), workers_);
    for (Worker& worker : ending) worker.wake.notify_one();
  }
  for (Worker& worker : ending)
    if (worker.thread.joinable()) worker.thread.join();
}
