/*
 * Ties the system options to the TCP server. ListenerLimits and InterfacePort read the options,
 * and StartListener builds the server for the process's interface mode with them; each accepted
 * connection runs TCPServerExecute, which reads one request and hands it to a fresh handler from
 * the factory. Problems the server meets come back as TListenerReport values and are logged as the
 * text ReportLine builds. The memo given to the constructor receives the start and stop lines and
 * is passed to every handler.
 */
#include "host/interface_listener.h"

#include <algorithm>

#include "host/process_objects.h"
#include "platform/utf8.h"

namespace {

// FindInterfaceMode searches this table by mode number, so the order of its rows does not matter.
const TInterfaceMode kModes[] = {
    {imDoorlock, u"QorvelHovex门锁接口", u"门锁接口监听服务器已经启动...", "door lock"},
    {imPolice, u"QorvelHovex公安接口", u"公安接口监听服务器已经启动...", "police"},
    {imMember, u"QorvelHovex会员卡接口", u"会员卡接口监听服务器已经启动...", "member card"},
    {imHand, u"QorvelHovex手牌接口", u"手牌接口监听服务器已经启动...", "hand tag"},
};

// Text in the reports and in the options is GBK; the lines built here are UTF-16.
std::u16string Wide(const std::string& text) { return platform::GbkToUtf16(text); }
std::u16string Number(int value) { return Wide(std::to_string(value)); }

// The log line of a connection the listener could not serve.
std::u16string ReportLine(const TListenerReport& r) {
  // Both are built up front, even for kinds whose line does not use them.
  std::u16string client = Wide(r.Client), count = Number(r.Count);
  switch (r.Kind) {
    case TListenerReport::AcceptFailed:
      return u"接受连接失败:" + Wide(r.Error) + u",稍后重试";
    case TListenerReport::ThreadFailed:
      return u"无法创建连接线程,已关闭" + client + u"的连接:" + Wide(r.Error) + u",共" + count + u"次";
    case TListenerReport::TooManyConnections:
      // The limits shown are read from the current options, not from the report.
      return u"连接数已达上限" + Number(SysOption->MaxConnections) + u",已拒绝" + count + u"个连接";
    case TListenerReport::TooManyFromClient:
      return u"客户端" + client + u"的连接数已达上限" + Number(SysOption->MaxConnectionsPerClient) +
             u",已拒绝" + count + u"个连接";
    case TListenerReport::ClientRefused:
      return u"客户端" + client + u"不在允许的客户端之内,已拒绝" + count + u"个连接";
    case TListenerReport::RequestTimedOut:
      return u"客户端" + client + u"的请求未在" + Number(SysOption->RequestTimeoutSeconds) +
             u"秒内收完,已关闭连接,共" + count + u"次";
  }
  // Reached only for a Kind outside the enum; the log then gets an empty line.
  return u"";
}

}  // namespace

TListenerLimits ListenerLimits(const TSysOption& options) {
  TListenerLimits limits;
  limits.ListenAddress = options.ListenAddress;
  // A negative setting is clamped to 0, as are the per-client limit and the timeout below: -5
  // becomes 0.
  limits.MaxConnections = std::max(options.MaxConnections, 0);
  limits.MaxConnectionsPerClient = std::max(options.MaxConnectionsPerClient, 0);
  // A list that cannot be read was meant to keep clients out: it lets nobody in.
  limits.AllowedClients =
      TClientFilter::Parse(options.AllowedClients).value_or(TClientFilter::Nobody());
  limits.RequestTimeout = std::chrono::seconds(std::max(options.RequestTimeoutSeconds, 0));
  return limits;
}

const TInterfaceMode* FindInterfaceMode(int mode) {
  for (const auto& m : kModes)
    if (m.Mode == mode) return &m;
  return nullptr;
}

int InterfacePort(int mode) {
  switch (mode) {
    case imDoorlock: return SysOption->DoorlockPortNo;
    case imPolice: return SysOption->PolicePortNo;
    case imMember: return SysOption->MemberPortNo;
    case imHand: return SysOption->HandPortNo;
    // A mode outside 1 to 4 gets port 0.
    default: return 0;
  }
}

TInterfaceListener::TInterfaceListener(TInfoMemo& memo, HandlerFactory createHandler)
    : memo_(memo), createHandler_(std::move(createHandler)) {}

void TInterfaceListener::StartListener() {
  // Any earlier server is replaced. The server's reports go only to the log, never to the memo.
  TCPServer = std::make_unique<TTcpServer>(
      InterfacePort(InterfaceMode), [this](TTcpConnection& c) { TCPServerExecute(c); },
      ListenerLimits(*SysOption), [](const TListenerReport& r) { LogLine(ReportLine(r)); });
  // A mode without texts writes no start line but still activates the server.
  if (const TInterfaceMode* mode = FindInterfaceMode(InterfaceMode)) memo_.AddLine(mode->StartLine);
  TCPServer->Activate();
}

void TInterfaceListener::StopListener() {
  // Stopping before any start does nothing and writes no stop line.
  if (!TCPServer) return;
  TCPServer->Deactivate();
  memo_.AddLine(u"接口监听服务器已经停止。");
}

// 0 until the first start.
int TInterfaceListener::Port() const { return TCPServer ? TCPServer->Port() : 0; }

void TInterfaceListener::TCPServerExecute(TTcpConnection& connection) {
  // The handler is freed and the connection closed on every path; an error then ends the
  // connection's thread without a reply.
  struct CloseUnlessKept {
    TTcpConnection& connection;
    ~CloseUnlessKept() {
      // In door-lock mode with KeepConnection set the connection stays open; otherwise it is
      // closed here, also when reading or handling throws.
      if (!(InterfaceMode == imDoorlock && KeepConnection)) connection.Close();
    }
  } closeUnlessKept{connection};
  // Declared after the guard, so the handler is destroyed before the connection is closed.
  std::unique_ptr<TMessageHandler> handler = createHandler_(memo_);
  std::string request = connection.ReadRequest();
  // The request bytes are taken as UTF-8 and handed over as UTF-16.
  handler->ProcessMessage(connection, Utf8ToUtf16(request));
}
