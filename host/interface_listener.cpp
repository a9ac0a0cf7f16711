#include "host/interface_listener.h"

#include "host/process_objects.h"
#include "platform/utf8.h"

namespace {

const TInterfaceMode kModes[] = {
    {imDoorlock, u"QorvelHovex门锁接口", u"门锁接口监听服务器已经启动...", "door lock"},
    {imPolice, u"QorvelHovex公安接口", u"公安接口监听服务器已经启动...", "police"},
    {imMember, u"QorvelHovex会员卡接口", u"会员卡接口监听服务器已经启动...", "member card"},
    {imHand, u"QorvelHovex手牌接口", u"手牌接口监听服务器已经启动...", "hand tag"},
};

}  // namespace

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
    default: return 0;
  }
}

TInterfaceListener::TInterfaceListener(TInfoMemo& memo, HandlerFactory createHandler)
    : memo_(memo), createHandler_(std::move(createHandler)) {}

void TInterfaceListener::StartListener() {
  TCPServer = std::make_unique<TTcpServer>(
      InterfacePort(InterfaceMode), [this](TTcpConnection& c) { TCPServerExecute(c); });
  if (const TInterfaceMode* mode = FindInterfaceMode(InterfaceMode)) memo_.AddLine(mode->StartLine);
  TCPServer->Activate();
}

void TInterfaceListener::StopListener() {
  if (!TCPServer) return;
  TCPServer->Deactivate();
  memo_.AddLine(u"接口监听服务器已经停止。");
}

int TInterfaceListener::Port() const { return TCPServer ? TCPServer->Port() : 0; }

void TInterfaceListener::TCPServerExecute(TTcpConnection& connection) {
  // The handler is freed and the connection closed on every path; an error then ends the
  // connection's thread without a reply.
  struct CloseUnlessKept {
    TTcpConnection& connection;
    ~CloseUnlessKept() {
      if (!(InterfaceMode == imDoorlock && KeepConnection)) connection.Close();
    }
  } closeUnlessKept{connection};
  std::unique_ptr<TMessageHandler> handler = createHandler_(memo_);
  std::string request = connection.ReadRequest();
  handler->ProcessMessage(connection, Utf8ToUtf16(request));
}
