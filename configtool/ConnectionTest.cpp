#include "configtool/ConnectionTest.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <ostream>

#include "configtool/ConnectionFailure.h"
#include "configtool/ConnectionTestTexts.h"
#include "configtool/NameResolution.h"
#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernText.h"
#include "remote/FRLPageCall.h"
#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernRemoteProtocol.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernTCPRemoteChannel.h"

namespace {

using TSteadyClock = std::chrono::steady_clock;

// The page call the gateway makes for "?type=index" with the configured
// plan file: the index in HTML from today on, every other value left as a
// call without parameters leaves it.
TFRLPageCall IndexPageCall(const TGUID& file_id) {
  TFRLPageCall call;
  call.RequestType = rtIndex;
  call.Format = ctHTML;
  call.ContentType = ctIndex;
  call.StartDate = Date();
  call.FileText = file_id.ToString();
  return call;
}

class TConnectionTest {
 public:
  TConnectionTest(const TConnectionTestSettings& settings, std::ostream& out)
      : FSettings(settings), FOut(out) {}
  TConnectionTest(const TConnectionTest&) = delete;
  TConnectionTest& operator=(const TConnectionTest&) = delete;
  ~TConnectionTest() { EndQuietly(); }

  bool Run() {
    PrintHeader();
    const bool passed = Resolve() && Connect() && LogIn() && FetchIndexPage() && LogOff();
    FOut << HalvernBuiltInText(passed ? kAllStepsPassedText : kConnectionTestStoppedText) << "\n";
    return passed;
  }

 private:
  // Prints the step's title, runs `action` and prints its outcome: ok with
  // what the action returned (if anything) and its time, or the time it
  // failed after and what went wrong.
  bool Step(TConnectionStep step, const std::string& title,
            const std::function<std::string()>& action) {
    FOut << title << ": " << std::flush;
    const TSteadyClock::time_point start = TSteadyClock::now();
    std::string found;
    try {
      found = action();
    } catch (const std::exception& error) {
      FOut << HalvernBuiltInFormat(kStepFailedText, {MillisecondsSince(start)}) << "\n  "
           << ConnectionFailureText(error, Context(step)) << "\n";
      return false;
    }
    const std::string took = MillisecondsSince(start);
    FOut << (found.empty() ? HalvernBuiltInFormat(kStepPassedText, {took})
                           : HalvernBuiltInFormat(kStepPassedWithText, {found, took}))
         << "\n";
    return true;
  }

  bool Resolve() {
    return Step(csResolve, HalvernBuiltInFormat(kResolveStepText, {FSettings.ServerAddress}), [&] {
      if (FSettings.ServerAddress.empty()) {
        throw EConnectionTestFailure(HalvernBuiltInText(kNoServerAddressText));
      }
      FAddress = ResolveIPv4Address(FSettings.ServerAddress,
                                    std::chrono::milliseconds(FSettings.StepWait));
      return FAddress;
    });
  }

  // The session's parts as the gateway makes them, the connection opened
  // and held, so that the later steps are exchanges on it.
  bool Connect() {
    return Step(csConnect, HalvernBuiltInFormat(kConnectStepText, {Endpoint()}), [&] {
      FChannel = std::make_unique<THalvernTCPRemoteChannel>();
      FChannel->SetRemoteHost(FAddress);
      FChannel->SetRemotePort(Port());
      FClient = std::make_unique<THalvernRemoteClient>(FChannel.get());
      FClient->SetVersion(kHalvernClientVersion);
      FClient->SetExchangeTimeout(FSettings.StepWait);
      FClient->SetUserName(FSettings.UserName);
      FClient->SetPassword(FSettings.Password);
      FProxy = std::make_unique<THalvernRemoteStorageServiceProxy>(FClient.get(), nullptr);
      FClient->HoldConnection();
      return std::string();
    });
  }

  bool LogIn() {
    return Step(csLogin, HalvernBuiltInFormat(kLoginStepText, {kHalvernClientVersion}), [&] {
      FClient->Login();
      return std::string();
    });
  }

  bool FetchIndexPage() {
    return Step(csIndexPage, HalvernBuiltInText(kIndexPageStepText), [&] {
      if (FSettings.FileID.IsNull())
        throw EConnectionTestFailure(HalvernBuiltInText(kNoFileIDText));
      THalvernRemoteParamsQueue values;
      FRLEncodePageCall(IndexPageCall(FSettings.FileID), values);
      const std::unique_ptr<THalvernRemoteParamsQueue> result =
          FProxy->CustomCall(FSettings.FileID, values);
      return HalvernBuiltInFormat(kPageLengthText, {std::to_string(PageLength(result.get()))});
    });
  }

  bool LogOff() {
    return Step(csLogoff, HalvernBuiltInText(kLogoffStepText), [&] {
      // The client's logoff never raises: a failed one keeps the session
      // and offers its error to OnError, where it is kept for the report.
      std::exception_ptr failure;
      FClient->OnError = [&failure](THalvernRemoteClient*, const std::exception&,
                                    THalvernRemoteClientAction&) {
        failure = std::current_exception();
      };
      FClient->Logoff();
      FClient->OnError = nullptr;
      if (FClient->Connected() && failure) std::rethrow_exception(failure);
      FClient->ReleaseConnection();
      return std::string();
    });
  }

  // The answer's page is the first value, a String; its length in the
  // characters the gateway counts.
  static size_t PageLength(THalvernRemoteParamsQueue* result) {
    if (result == nullptr || result->Size() < 1) {
      throw EConnectionTestFailure(HalvernBuiltInText(kNoPageText));
    }
    try {
      return Utf16Length(result->PopString());
    } catch (const EInvalidCast&) {
      throw EConnectionTestFailure(HalvernBuiltInText(kNoPageText));
    }
  }

  // After a failure nothing more is sent: the server ends a session left
  // behind by itself, and a stalled server must not hold the program once
  // more for the logoff.
  void EndQuietly() {
    if (FClient) FClient->SetDeadline(TSteadyClock::now());
    FProxy.reset();
    FClient.reset();
    FChannel.reset();
  }

  void PrintHeader() {
    FOut << HalvernBuiltInFormat(
                kConnectionTestHeaderText,
                {FSettings.ServerAddress, std::to_string(Port()), FSettings.UserName,
                 FSettings.FileID.ToString(), std::to_string(WholeSeconds(FSettings.StepWait))})
         << "\n";
  }

  uint16_t Port() const { return static_cast<uint16_t>(FSettings.ServerPort); }
  std::string Endpoint() const { return FAddress + ":" + std::to_string(Port()); }

  // The connect waits for the channel's connect time-out or the step's wait,
  // whichever is shorter.
  uint32_t WaitSecondsOf(TConnectionStep step) const {
    const uint32_t connect_wait = static_cast<uint32_t>(kHalvernDefaultConnectTimeOut);
    const uint32_t wait =
        step == csConnect ? std::min(FSettings.StepWait, connect_wait) : FSettings.StepWait;
    return WholeSeconds(wait);
  }

  static uint32_t WholeSeconds(uint32_t milliseconds) { return (milliseconds + 999) / 1000; }

  TConnectionFailureContext Context(TConnectionStep step) const {
    return {.Step = step,
            .HostName = FSettings.ServerAddress,
            .Endpoint = Endpoint(),
            .UserName = FSettings.UserName,
            .ClientVersion = kHalvernClientVersion,
            .FileText = FSettings.FileID.ToString(),
            .WaitSeconds = WaitSecondsOf(step)};
  }

  static std::string MillisecondsSince(TSteadyClock::time_point start) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(TSteadyClock::now() - start);
    return std::to_string(elapsed.count());
  }

  const TConnectionTestSettings& FSettings;
  std::ostream& FOut;
  std::string FAddress;
  // Freed proxy first, channel last (EndQuietly).
  std::unique_ptr<THalvernTCPRemoteChannel> FChannel;
  std::unique_ptr<THalvernRemoteClient> FClient;
  std::unique_ptr<THalvernRemoteStorageServiceProxy> FProxy;
};

}  // namespace

bool RunConnectionTest(const TConnectionTestSettings& settings, std::ostream& out) {
  TConnectionTest test(settings, out);
  return test.Run();
}
