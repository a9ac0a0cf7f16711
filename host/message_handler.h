#pragma once
// The per-request handler contract shared by the four interfaces: created for one request with
// the information memo, answers it through the connection and logs its own lines.
#include <string>

#include "host/info_memo.h"
#include "host/connection.h"

class TMessageHandler {
 public:
  explicit TMessageHandler(TInfoMemo& memo) : InfoMemo(memo) {}
  virtual ~TMessageHandler() = default;
  TMessageHandler(const TMessageHandler&) = delete;
  TMessageHandler& operator=(const TMessageHandler&) = delete;

  virtual void ProcessMessage(TConnection& connection, const std::u16string& request) = 0;

 protected:
  TInfoMemo& InfoMemo;  // kept, never written: handlers log to the log file
};
