#pragma once
// The interface modes and the main window's listener duties: start and stop the listener of
// the process's interface mode and serve each connection with a fresh handler per request.
#include <functional>
#include <memory>
#include <string>

#include "host/info_memo.h"
#include "host/message_handler.h"
#include "host/options.h"
#include "host/tcp_server.h"

enum TInterfaceModeNo { imDoorlock = 1, imPolice = 2, imMember = 3, imHand = 4 };

struct TInterfaceMode {
  int Mode;
  std::u16string Title;      // application and main-window title
  std::u16string StartLine;  // memo line when the listener starts
  const char* Name;          // for the console: "door lock"
};

// The mode's texts, or nullptr for a mode outside 1 to 4.
const TInterfaceMode* FindInterfaceMode(int mode);

// The listener port of a mode from the system options.
int InterfacePort(int mode);

// The listener's limits from the system options. An AllowedClients list that cannot be read
// lets nobody in.
TListenerLimits ListenerLimits(const TSysOption& options);

class TInterfaceListener {
 public:
  using HandlerFactory = std::function<std::unique_ptr<TMessageHandler>(TInfoMemo&)>;

  TInterfaceListener(TInfoMemo& memo, HandlerFactory createHandler);

  // Writes the mode's start line to the memo, then binds the mode's port. Raises
  // std::system_error when the port cannot be bound; the start line is written all the same.
  void StartListener();
  // Closes every connection and waits for its thread; writes the stop line. Raises
  // StopTimeoutError (and writes no stop line) when a handler is still busy after 5000 ms.
  void StopListener();

  int Port() const;

 private:
  void TCPServerExecute(TTcpConnection& connection);

  TInfoMemo& memo_;
  HandlerFactory createHandler_;
  std::unique_ptr<TTcpServer> TCPServer;
};
