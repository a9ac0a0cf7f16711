#pragma once
// The connection as a request handler sees it: a way to write the reply. The listener's sockets
// implement it; tests and tools give their own.
#include <string_view>

class TConnection {
 public:
  virtual ~TConnection() = default;
  // Writes all bytes in one go; raises std::system_error when the peer is gone.
  virtual void Write(std::string_view bytes) = 0;
};
