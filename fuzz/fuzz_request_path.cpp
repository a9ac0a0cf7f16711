// Any bytes from a client, through the whole request path of one interface: framing at the zero
// byte, UTF-8, the envelope and the interface's handler, with the emulated encoder in a
// temporary folder and the record store in memory. Each request gets at most one reply, which
// ends in exactly one zero byte and loads back as a document; nothing else than the documented
// errors leaves a handler. The first byte chooses the interface (1 to 4).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "device/doorlock.h"
#include "device/lockgateway_binding.h"
#include "host/date_time.h"
#include "host/interface_listener.h"
#include "host/process_objects.h"
#include "host/startup.h"
#include "messages/doorlock_record_manager.h"
#include "messages/request_frame.h"
#include "platform/utf8.h"
#include "xml/native_xml.h"

namespace {

class NullMemo : public TInfoMemo {
 public:
  void AddLine(std::u16string_view) override { std::abort(); }  // handlers never write here
};

class ReplyRecorder : public TConnection {
 public:
  void Write(std::string_view bytes) override {
    ++Writes;
    Bytes.append(bytes);
  }
  int Writes = 0;
  std::string Bytes;
};

// The process-wide objects, made once: every input runs against the same program.
void SetUpProgram() {
  static bool done = [] {
    auto folder = std::filesystem::temp_directory_path() /
                  ("fuzz_request_path." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ProgramFolder = folder.string() + "/";
    ::setenv("LOCKGATEWAY_STATE_DIR", (folder / "Encoder").c_str(), 1);
    SysOption = new TSysOption(ProgramFolder + "Option.ini");
    SysOption->UseNativeDoorlockDb = true;
    SysOption->SaveDoorlockRecord = true;
    DoorlockOption = new TOption(ProgramFolder + "Option.ini");
    // Every line is formed and converted, then thrown away.
    LogFile = new TLogFile("/dev/null");
    LogFile->Enabled = [] { return true; };
    DoorlockRecordManager = new TDoorlockRecordManager();
    DoorlockRecordManager->Open(":memory:");
    Doorlock = new TNorvikDoorlock(LockGateway{&::SelectDoorLockType, &::MakeCardOpenPort,
                                               &::SystemInitialization, &::GetBeep, &::ReadRom,
                                               &::MakeGuestCard, &::ReadGuestCard});
    Doorlock->OpenPort();
    return true;
  }();
  (void)done;
}

void CheckReply(const ReplyRecorder& reply) {
  if (reply.Writes > 1) std::abort();
  if (reply.Writes == 0) return;
  const std::string& bytes = reply.Bytes;
  if (bytes.empty() || bytes.back() != '\0' || bytes.find('\0') != bytes.size() - 1) std::abort();
  TNativeXml document;
  document.LoadText(bytes.substr(0, bytes.size() - 1));  // a parse error aborts the run
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  const TInterfaceMode* mode = FindInterfaceMode(data[0]);
  if (mode == nullptr) return 0;
  SetUpProgram();
  InterfaceMode = mode->Mode;
  KeepConnection = false;

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  int sendBuffer = 256 * 1024;
  ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  if (::send(pair[1], data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) std::abort();
  ::close(pair[1]);

  TTcpConnection connection(pair[0]);
  NullMemo memo;
  for (;;) {
    std::string request;
    try {
      request = connection.ReadRequest();
    } catch (const RequestTooLongError&) {
      break;
    } catch (const std::system_error&) {
      break;  // the client's bytes are all read
    }
    ReplyRecorder reply;
    try {
      CreateMessageHandler(memo)->ProcessMessage(reply, Utf8ToUtf16(request));
    } catch (const XmlParseError&) {
      // No root element: the request goes unanswered, as documented.
    } catch (const EConvertError&) {
      // A date or card number that does not convert: unanswered, as documented.
    } catch (const XmlConvertError&) {
      // A member-card read flag that is not a whole number: unanswered, as documented.
    }
    CheckReply(reply);
  }
  return 0;
}
