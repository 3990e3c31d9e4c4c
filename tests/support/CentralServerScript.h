// A scripted central server for the remote client and proxy tests, and the
// bytes a client is expected to send.
//
// TCentralServer runs on the loopback server: connection n plays the n-th
// script of the list given, one step after the other, and then only records
// what still arrives (the closing byte 0). Each step reads one exchange of
// the client and answers it, composed in memory and written at once. A
// step that finds another command than it expects raises, which the
// loopback server keeps as the connection's HandlerError.
//
// TCapturedLog collects the lines the client logs under
// "Halvern.System.Remoting" for as long as it is installed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/HalvernUserProfile.h"
#include "foundation/HalvernLogs.h"
#include "remote/HalvernClasses.h"
#include "remote/HalvernRemoteClient.h"
#include "support/ByteHelpers.h"
#include "support/LoopbackServer.h"

namespace central_server {

using TStep = std::function<void(TLoopbackConnection& connection)>;
using TScript = std::vector<TStep>;

inline std::string AsText(const TBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

inline TGUID Session(uint8_t n) {
  TGUID guid;
  guid.D1 = 0x5E55'0000u + n;
  guid.D2 = 0x1234;
  guid.D4 = {1, 2, 3, 4, 5, 6, 7, n};
  return guid;
}

// --- what the client sends ----------------------------------------------------------

inline TBytes StringBytes(const std::string& text) {
  return WrittenBytes([&](THalvernWriter& w) { w.WriteString(std::string_view(text)); });
}

inline TBytes GuidBytes(const TGUID& guid) {
  const auto bytes = guid.ToBytes();
  return TBytes(bytes.begin(), bytes.end());
}

inline TBytes LoginBytes(const std::string& version, const std::string& user,
                         const std::string& password) {
  return Concat({{1}, StringBytes(version), StringBytes(user), StringBytes(password)});
}

inline TBytes CallBytes(const TGUID& session) {
  return Concat({{3}, GuidBytes(session)});
}
inline TBytes LogoffBytes(const TGUID& session) {
  return Concat({{2}, GuidBytes(session)});
}
inline TBytes KeepAliveBytes(const TGUID& session) {
  return Concat({{4}, GuidBytes(session)});
}

// --- the server's side ----------------------------------------------------------------

inline void WriteAll(TLoopbackConnection& c, const std::function<void(THalvernWriter&)>& write) {
  c.Write(AsText(WrittenBytes(write)));
}

inline void ExpectCommand(TLoopbackConnection& c, uint8_t expected) {
  const uint8_t command = c.Reader().ReadByte();
  if (command != expected) {
    throw std::runtime_error("expected command " + std::to_string(expected) + ", got " +
                             std::to_string(command));
  }
}

// Answers a login whose command byte has been read: status 0, the session
// and, when given, a profile.
inline void AnswerLogin(TLoopbackConnection& c, const TGUID& session,
                        THalvernRemoteUserWorkspace* profile = nullptr) {
  for (int i = 0; i < 3; ++i) c.Reader().ReadString();
  WriteAll(c, [&](THalvernWriter& w) {
    w.WriteByte(0);
    w.WriteGuid(session);
    w.WriteBoolean(profile != nullptr);
    if (profile != nullptr) w.WriteObjectProperties(profile);
  });
}

// A login answered with status 0, the session and, when given, a profile.
inline TStep Login(const TGUID& session, THalvernRemoteUserWorkspace* profile = nullptr) {
  return [session, profile](TLoopbackConnection& c) {
    ExpectCommand(c, 1);
    AnswerLogin(c, session, profile);
  };
}

// A login answered with another status.
inline TStep RefuseLogin(uint8_t status) {
  return [status](TLoopbackConnection& c) {
    ExpectCommand(c, 1);
    for (int i = 0; i < 3; ++i) c.Reader().ReadString();
    WriteAll(c, [&](THalvernWriter& w) { w.WriteByte(status); });
  };
}

// What a call step answers: the first status; when it is 0 the body is read
// and the second status follows; when that is 0 too, the response, which
// `Respond` fills (it may take the request's values).
struct TCallAnswer {
  uint8_t FirstStatus = 0;
  uint8_t SecondStatus = 0;
  std::function<void(THalvernRemoteRequest& request, THalvernRemoteResponse& response)> Respond;
};

// Answers a call whose command byte has been read, as `answer` says.
inline void AnswerCall(TLoopbackConnection& c, const TCallAnswer& answer) {
  c.Reader().ReadGuid();
  WriteAll(c, [&](THalvernWriter& w) { w.WriteByte(answer.FirstStatus); });
  if (answer.FirstStatus != 0) return;
  THalvernRemoteRequest request;
  c.Reader().ReadObjectProperties(request);
  WriteAll(c, [&](THalvernWriter& w) {
    w.WriteByte(answer.SecondStatus);
    if (answer.SecondStatus != 0) return;
    THalvernRemoteResponse response;
    if (answer.Respond) answer.Respond(request, response);
    w.WriteObjectProperties(&response);
  });
}

inline TStep Call(TCallAnswer answer) {
  return [answer](TLoopbackConnection& c) {
    ExpectCommand(c, 3);
    AnswerCall(c, answer);
  };
}

// A call answered with the one result String `text`.
inline TStep CallAnsweredWith(const std::string& text) {
  return Call({0, 0, [text](const THalvernRemoteRequest&, THalvernRemoteResponse& response) {
                 response.ParamsQueue().PushString(text);
               }});
}

// A call answered with the one result Binary holding `bytes`.
inline TStep AnswerBinary(const std::string& bytes) {
  return Call({0, 0, [bytes](const THalvernRemoteRequest&, THalvernRemoteResponse& response) {
                 response.ParamsQueue().PushBinary(
                     StreamOf(TBytes(bytes.begin(), bytes.end())).release(), true);
               }});
}

// A call refused with `code` and `message`.
inline TStep AnswerError(uint16_t code, const std::string& message) {
  return Call({0, 0, [code, message](const THalvernRemoteRequest&, THalvernRemoteResponse& r) {
                 r.SetErrorCode(code);
                 r.SetErrorMessage(message);
               }});
}

// Puts the result of a custom call into `response`: a list holding the one
// String `text`.
inline void PutCustomCallResult(THalvernRemoteResponse& response, const std::string& text) {
  THalvernRemoteParamsQueue result;
  result.PushString(text);
  response.ParamsQueue().PushQueue(result);
}

// A call whose answer ends halfway: status 0, then half of a response
// carrying `text`, then the connection is closed.
inline TStep CallCutShort(const std::string& text) {
  return [text](TLoopbackConnection& c) {
    ExpectCommand(c, 3);
    c.Reader().ReadGuid();
    WriteAll(c, [](THalvernWriter& w) { w.WriteByte(0); });
    THalvernRemoteRequest request;
    c.Reader().ReadObjectProperties(request);
    THalvernRemoteResponse response;
    PutCustomCallResult(response, text);
    const std::string whole =
        AsText(WrittenBytes([&](THalvernWriter& w) { w.WriteObjectProperties(&response); }));
    c.Write(std::string(1, '\0') + whole.substr(0, whole.size() / 2));
    c.Close();
  };
}

// An exchange of one command with the session (logoff, keep-alive)
// answered with `status`.
inline TStep SessionCommand(uint8_t command, uint8_t status) {
  return [command, status](TLoopbackConnection& c) {
    ExpectCommand(c, command);
    c.Reader().ReadGuid();
    WriteAll(c, [&](THalvernWriter& w) { w.WriteByte(status); });
  };
}

inline TStep Ping(uint8_t status) {
  return [status](TLoopbackConnection& c) {
    ExpectCommand(c, 5);
    WriteAll(c, [&](THalvernWriter& w) { w.WriteByte(status); });
  };
}

// Serves every exchange until the client ends the conversation: logins get
// `session`, calls are answered by `respond`, and the commands of `others`
// (logoff, keep-alive, ping) with status 0. Any other command raises.
inline TStep ServeCalls(const TGUID& session, decltype(TCallAnswer::Respond) respond,
                        std::set<uint8_t> others = {THalvernRemoteClient::cmdLogoff,
                                                    THalvernRemoteClient::cmdKeepAlive,
                                                    THalvernRemoteClient::cmdPing}) {
  return [session, respond, others](TLoopbackConnection& c) {
    for (;;) {
      const std::string command = c.ReadBytes(1);
      if (command.empty() || command[0] == 0) return;
      const auto code = static_cast<uint8_t>(command[0]);
      if (code == THalvernRemoteClient::cmdLogin) {
        AnswerLogin(c, session);
      } else if (code == THalvernRemoteClient::cmdCall) {
        AnswerCall(c, {0, 0, respond});
      } else if (others.contains(code)) {
        if (code != THalvernRemoteClient::cmdPing) c.Reader().ReadGuid();
        WriteAll(c, [](THalvernWriter& w) { w.WriteByte(0); });
      } else {
        throw std::runtime_error("unexpected command " + std::to_string(code));
      }
    }
  };
}

// Serves every exchange as ServeCalls does; calls are answered with the
// request's own values.
inline TStep Serve(const TGUID& session) {
  return ServeCalls(session, [](THalvernRemoteRequest& request, THalvernRemoteResponse& response) {
    response.ParamsQueue().PushQueue(request.ParamsQueue());
  });
}

// Waits until the test releases it.
inline TStep WaitFor(std::shared_future<void> release) {
  return [release](TLoopbackConnection&) { release.wait(); };
}

// Tells the test that the connection got this far.
inline TStep Signal(std::shared_ptr<std::promise<void>> reached) {
  return [reached](TLoopbackConnection&) { reached->set_value(); };
}

class TCentralServer {
 public:
  // Connections past the end of `scripts` play `others`.
  explicit TCentralServer(std::vector<TScript> scripts, TScript others = {})
      : FScripts(std::move(scripts)),
        FOthers(std::move(others)),
        FServer([this](TLoopbackConnection& c) { Play(c); }) {}

  uint16_t Port() const { return FServer.Port(); }
  TLoopbackServer& Loopback() { return FServer; }

  // What connection `index` received, once it has ended.
  std::string Received(int index) {
    FServer.WaitForConnectionEnded(index);
    return FServer.Received(index);
  }
  // "" when every script ran through.
  std::string Errors() {
    std::string errors;
    for (int i = 0; i < FServer.ConnectionCount(); ++i) {
      const std::string error = FServer.HandlerError(i);
      if (!error.empty()) errors += "connection " + std::to_string(i) + ": " + error + "\n";
    }
    return errors;
  }

 private:
  void Play(TLoopbackConnection& c) {
    const bool scripted = c.Index() < static_cast<int>(FScripts.size());
    if (!scripted && FOthers.empty()) {
      throw std::runtime_error("no script for connection " + std::to_string(c.Index()));
    }
    for (const TStep& step : scripted ? FScripts[static_cast<size_t>(c.Index())] : FOthers) {
      step(c);
    }
  }

  std::vector<TScript> FScripts;
  TScript FOthers;
  TLoopbackServer FServer;
};

// --- the client's log -----------------------------------------------------------------

class TCapturedLog : public THalvernAbstractLog {
 public:
  TCapturedLog() : THalvernAbstractLog(true, 0) {}

  void AddEntry(THalvernLogEventType, const std::string& event_text, const std::string&, TDateTime,
                const std::string&) override {
    std::lock_guard guard(FMutex);
    FLines.push_back(event_text);
  }

  std::vector<std::string> Lines() {
    std::lock_guard guard(FMutex);
    return FLines;
  }

 private:
  std::mutex FMutex;
  std::vector<std::string> FLines;
};

// Installs a captured log with the client's namespace in the process's log
// manager, and removes sinks and namespaces again.
class TLogCapture {
 public:
  TLogCapture() {
    auto log = std::make_unique<TCapturedLog>();
    FLog = log.get();
    HalvernLogManager().AddLog(std::move(log));
    HalvernLogManager().AddNamespace(kHalvernRemotingLogNamespace);
  }
  ~TLogCapture() {
    HalvernLogManager().ClearLogs();
    HalvernLogManager().ClearNamespaces();
  }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  std::vector<std::string> Lines() { return FLog->Lines(); }

 private:
  TCapturedLog* FLog;
};

}  // namespace central_server
