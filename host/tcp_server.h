#pragma once
// The request listener: accepts TCP connections on all local IPv4 addresses and gives each its
// own thread, which reads NUL-terminated requests and hands them to the program's per-request
// work. Stopping closes every connection and waits for the threads.
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

// The connection as a handler sees it: the request that was read and a way to write the reply.
class TConnection {
 public:
  virtual ~TConnection() = default;
  // Writes all bytes in one go; raises std::system_error when the peer is gone.
  virtual void Write(std::string_view bytes) = 0;
};

// Raised by a read that finds no NUL within kMaxRequestLength bytes.
class RequestTooLongError : public std::runtime_error {
 public:
  RequestTooLongError() : std::runtime_error("Max line length exceeded.") {}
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

  explicit TTcpConnection(int socket) : socket_(socket) {}
  ~TTcpConnection() override;

  // The bytes before the next NUL; the NUL is consumed, bytes after it stay for the next read.
  // Waits without time limit. Raises RequestTooLongError, or std::system_error when the peer
  // closes or the connection is shut down.
  std::string ReadRequest();
  void Write(std::string_view bytes) override;

  // Wakes a blocked read from another thread; the connection is unusable afterwards.
  void Shutdown();
  bool IsOpen() const { return !closed_; }
  void Close();

 private:
  int socket_;
  std::mutex closeMutex_;  // a shutdown from another thread never meets a closed descriptor
  std::atomic<bool> closed_{false};
  std::string buffer_;
};

class TTcpServer {
 public:
  // The work done on a connection's thread each time: read and answer one request. The
  // connection stays open afterwards only while the work leaves it open; an exception ends it.
  using Execute = std::function<void(TTcpConnection&)>;

  static constexpr int kBacklog = 15;
  static constexpr std::chrono::milliseconds kStopTimeout{5000};

  TTcpServer(int port, Execute execute);
  // Waits for every connection thread, however long a handler still takes, so that no request
  // outlives the objects it uses.
  ~TTcpServer();

  // Binds the port and starts accepting. Raises std::system_error with the socket's message.
  void Activate();
  // Stops accepting, closes every connection and waits up to kStopTimeout for their threads.
  // Raises StopTimeoutError when some are still running.
  void Deactivate();

  int Port() const { return port_; }
  bool Active() const { return listenSocket_ >= 0; }

 private:
  struct Client {
    std::unique_ptr<TTcpConnection> connection;
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  void AcceptLoop();
  void Serve(Client& client);
  void ReapFinished();
  bool AllFinished();
  void JoinAll();

  int port_;
  Execute execute_;
  int listenSocket_ = -1;
  std::thread acceptThread_;
  std::mutex clientsMutex_;
  std::list<Client> clients_;
};
