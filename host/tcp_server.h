#pragma once
// The request listener: accepts TCP connections on the local IPv4 addresses and gives each its
// own thread, which reads NUL-terminated requests and hands them to the program's per-request
// work. Stopping closes every connection and waits for the threads. Only stopping ends the
// accept loop: running out of descriptors, memory or threads costs single connections, never
// the listener.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/client_filter.h"
#include "host/connection.h"

// A socket as the system hands it out: a descriptor, or a Winsock SOCKET handle on Windows.
#if defined(_WIN32)
using TSocket = uintptr_t;
#else
using TSocket = int;
#endif
// No socket at all (INVALID_SOCKET on Windows).
inline constexpr TSocket kNoSocket = static_cast<TSocket>(-1);

// Raised by a read that finds no NUL within kMaxRequestLength bytes.
class RequestTooLongError : public std::runtime_error {
 public:
  RequestTooLongError() : std::runtime_error("Max line length exceeded.") {}
};

// Raised by a read when a request has begun but not ended within the request time-out.
class RequestTimeoutError : public std::runtime_error {
 public:
  RequestTimeoutError() : std::runtime_error("Request timed out.") {}
};

// Raised by Deactivate when connection threads are still busy after the stop timeout.
class StopTimeoutError : public std::runtime_error {
 public:
  StopTimeoutError() : std::runtime_error("Terminate Thread Timeout") {}
};

// One accepted connection, used by its own thread only.
class TTcpConnection : public TConnection {
 public:
  static constexpr size_t kMaxRequestLength = 16384;

  // `requestTimeout` zero: a request may take as long as it likes.
  TTcpConnection(TSocket socket, uint32_t peer = 0,
                 std::chrono::milliseconds requestTimeout = std::chrono::milliseconds::zero())
      : socket_(socket), peer_(peer), requestTimeout_(requestTimeout) {}
  ~TTcpConnection() override;

  // The bytes before the next NUL; the NUL is consumed, bytes after it stay for the next read.
  // Waits without limit for a request to begin; once its first byte is here the rest must come
  // within the request time-out. Raises RequestTooLongError, RequestTimeoutError, or
  // std::system_error when the peer closes or the connection is shut down.
  std::string ReadRequest();
  void Write(std::string_view bytes) override;

  // Wakes a blocked read from another thread; the connection is unusable afterwards.
  void Shutdown();
  bool IsOpen() const { return !closed_; }
  void Close();
  // The client's IPv4 address, host byte order.
  uint32_t Peer() const { return peer_; }

 private:
  // Waits until the socket has data or `deadline` passes; false on the time-out.
  bool WaitReadable(std::chrono::steady_clock::time_point deadline);

  TSocket socket_;
  uint32_t peer_;
  std::chrono::milliseconds requestTimeout_;
  std::mutex closeMutex_;  // a shutdown from another thread never meets a closed descriptor
  std::atomic<bool> closed_{false};
  std::string buffer_;
};

// What the listener owes its owner besides the requests: where it listens, whom it serves and
// how many at once. The defaults set no limit at all.
struct TListenerLimits {
  std::string ListenAddress;      // an IPv4 address; empty means every local address
  int MaxConnections = 0;         // open connections at once; 0 means no limit
  int MaxConnectionsPerClient = 0;  // open connections of one client address; 0 means no limit
  TClientFilter AllowedClients;   // empty allows everyone
  std::chrono::milliseconds RequestTimeout{0};  // from a request's first byte to its NUL; 0: none
};

// Connections the listener could not serve, for the owner's log. Refusals that can come in
// floods are reported at most once a minute, with how many there were since the last report.
struct TListenerReport {
  enum TKind {
    AcceptFailed,      // accept() failed (no descriptors, buffers or memory); it keeps trying
    ThreadFailed,      // no thread could be started for a connection; that one was closed
    TooManyConnections,  // MaxConnections reached; the new connection was closed
    TooManyFromClient,   // MaxConnectionsPerClient reached for `Client`
    ClientRefused,     // `Client` is not among the allowed clients
    RequestTimedOut,   // `Client` began a request and did not end it in time; closed
  };
  TKind Kind;
  std::string Client;  // dotted address, where one is known
  std::string Error;   // the system's message, for the failures
  int Count = 1;       // events of this kind since the last report of it
};

// Lets one report a minute through and counts the events held back into the next one.
class TReportThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TReportThrottle(Clock::duration interval = std::chrono::minutes(1)) : interval_(interval) {}

  // The count to report for an event at `now`, or 0 to stay quiet.
  int Count(Clock::time_point now);

 private:
  Clock::duration interval_;
  std::optional<Clock::time_point> last_;
  int held_ = 0;
};

// One thread per open connection. A thread whose connection has ended waits a moment for the
// next one, so a busy listener starts few threads; an idle one ends, and the listener joins it
// within a second, so its memory comes back without waiting for the next connection.
class TTcpServer {
 public:
  // The work done on a connection's thread each time: read and answer one request. The
  // connection stays open afterwards only while the work leaves it open; an exception ends it.
  using Execute = std::function<void(TTcpConnection&)>;
  using Report = std::function<void(const TListenerReport&)>;
  // Starts a connection's thread; raises std::system_error when none can be had.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;

  static constexpr int kBacklog = 15;
  static constexpr std::chrono::milliseconds kStopTimeout{5000};
  // How long a thread without a connection waits for the next one before it ends.
  static constexpr std::chrono::milliseconds kIdleThreadLinger{2000};

  TTcpServer(int port, Execute execute, TListenerLimits limits = {}, Report report = {});
  // Waits for every connection thread, however long a handler still takes, so that no request
  // outlives the objects it uses.
  ~TTcpServer();

  // Binds the port and starts accepting. Raises std::system_error with the socket's message.
  void Activate();
  // Replaces how connection threads are started (tests make it fail).
  void SetThreadStarter(ThreadStarter starter) { startThread_ = std::move(starter); }
  // Stops accepting, closes every connection and waits up to kStopTimeout for their threads.
  // Raises StopTimeoutError when some are still running.
  void Deactivate();

  int Port() const { return port_; }
  bool Active() const { return listenSocket_ != kNoSocket; }
  // Connection threads that have not been joined yet, serving or waiting for a connection.
  size_t ThreadCount();

 private:
  struct Worker {
    std::thread thread;
    std::unique_ptr<TTcpConnection> connection;  // the one being served; empty while waiting
    std::condition_variable wake;                // a connection was handed over, or stopping
    bool finished = false;
  };

  void AcceptLoop();
  // Waits until a connection may be accepted, joining ended threads meanwhile; false when
  // stopping.
  bool WaitForConnection();
  // Waits `delay` or until stopping; false when stopping.
  bool BackOff(std::chrono::milliseconds delay);
  // Hands a new connection to a waiting thread or a new one, or closes it and says why.
  void Admit(TSocket socket, uint32_t peer);
  void Refuse(TSocket socket, TListenerReport::TKind kind, TReportThrottle& throttle, uint32_t peer);
  void Tell(TListenerReport report);
  // A connection thread: serves connections until none comes within kIdleThreadLinger.
  void Work(Worker& worker);
  void Serve(TTcpConnection& connection);
  // Closes the worker's connection and forgets it in the counts. Holds clientsMutex_.
  void Release(Worker& worker);
  // Joins the threads that have ended. Holds clientsMutex_.
  void ReapFinished();
  bool AllFinished();
  void JoinAll();

  int port_;
  Execute execute_;
  TListenerLimits limits_;
  Report report_;
  ThreadStarter startThread_;
  TSocket listenSocket_ = kNoSocket;
  std::thread acceptThread_;
  std::mutex stopMutex_;
  std::condition_variable stopSignal_;
  std::atomic<bool> stopping_{false};
  std::mutex clientsMutex_;
  std::list<Worker> workers_;
  std::vector<Worker*> waiting_;           // workers without a connection
  size_t open_ = 0;                        // connections being served
  std::map<uint32_t, int> clientCounts_;  // open connections per client address
  // The accept thread's own; the time-out throttle is shared by the connection threads.
  TReportThrottle connectionLimitThrottle_, clientLimitThrottle_, refusedThrottle_, threadThrottle_;
  std::mutex timeoutMutex_;
  TReportThrottle timeoutThrottle_;
};
