/*
 * Runs the extension's one server object: the constructor loads the configuration and builds the
 * request log, the session closer, an optional session pool, the metrics and the file monitor, and
 * Start and Stop bring their threads up and down. HandleRequest takes a snapshot of the options
 * under FOptionsLock and gives it, with the pool, closer and metrics, to a request object for that
 * call. ConfigurationFileChanged runs on the monitor's thread. It builds a new options object,
 * hands its log settings to the logger, swaps the pointer under the same lock and resets the pool
 * with it. The destructor stops everything before it frees the members in a fixed order.
 */
#include "gateway/FRLInfoServer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "foundation/HalvernDateTime.h"
#include "gateway/FRLInfoServerRequest.h"
#include "gateway/FRLServerVariables.h"

namespace {

// The major version goes into the upper 16 bits and the minor version into the lower 16 bits.
constexpr uint32_t kExtensionVersion = HSE_VERSION_MAJOR << 16 | HSE_VERSION_MINOR;
constexpr const char* kExtensionDescription = "ferulan 6 InfoServer";

constexpr const char* kLoadedMessage =
    "%s: Der Ferulan 6 INFOSERVER wurde in den Speicher geladen.";
constexpr const char* kUnloadedMessage =
    "%s: Der Ferulan 6 INFOSERVER wurde aus dem Speicher geladen.";
constexpr const char* kReloadMessage =
    "%s: Es wurde eine Änderung in der Konfigurationsdatei festgestellt. Sie wird neu geladen.";
constexpr const char* kReloadFailedMessage =
    "%s: Die Konfigurationsdatei konnte nicht geladen werden; die bisherige Konfiguration "
    "bleibt in Kraft: %s";
constexpr const char* kNotReachableMessage =
    "%s: Es konnte keine Verbindung zum Ferulan 6 Server aufgebaut werden.";
constexpr const char* kLoginErrorMessage =
    "%s: Die Authentifikation am Ferulan Server ist fehlgeschlagen.";
constexpr const char* kInternalErrorMessage = "%s: Es trat ein interner Fehler auf: %s";

// printf with text arguments into a std::string.
template <typename... Args>
std::string Format(const char* format, const Args&... args) {
  // Every argument must be a std::string, because each one is passed to snprintf as its c_str().
  // This call measures the text without writing it, so "%s: x" with "12" gives 5.
  const int length = std::snprintf(nullptr, 0, format, args.c_str()...);
  // A negative result from snprintf, which means a formatting error, gives an empty string.
  std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
  // The size + 1 lets snprintf put its NUL in the slot that std::string keeps after its last
  // character. For a length of 5 it gets 6 bytes and keeps all 5 characters.
  std::snprintf(text.data(), text.size() + 1, format, args.c_str()...);
  return text;
}

// The configuration the server starts with; nullptr, with the reason in
// `error`, when the file cannot be loaded.
std::shared_ptr<const TFRLInfoServerOptions> LoadAtStart(std::string& error) {
  try {
    // Any std::exception from loading becomes a null configuration, so construction itself does
    // not fail.
    return std::make_shared<const TFRLInfoServerOptions>(true);
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

}  // namespace

TFRLInfoServer::TFRLInfoServer() {
  const std::shared_ptr<const TFRLInfoServerOptions> options = LoadAtStart(FStartError);
  {
    // The lock is taken even here so that FOptions is only ever written under FOptionsLock.
    THalvernLockGuard guard(FOptionsLock);
    FOptions = options;
  }
  // Without a configuration, the logger starts with default-constructed log options.
  FLogger = std::make_unique<TFRLInfoServerLogger>(options ? options->LogOptions()
                                                           : TFRLInfoServerLogOptions());
  FSessionCloser = std::make_unique<TFRLSessionCloser>();
  // When the environment gives a size of 0, FSessionPool stays null, and requests then get a null
  // pool.
  if (const uint32_t pool_size = TFRLSessionPool::SizeFromEnvironment(); pool_size > 0) {
    FSessionPool = std::make_unique<TFRLSessionPool>(pool_size, options);
  }
  FMetrics = std::make_unique<TFRLGatewayMetrics>(FSessionPool.get());
  FFileMonitor = std::make_unique<THalvernFileMonitor>();
  FFileMonitor->SetOnNotify([this](THalvernObject*, const std::string& file_name,
                                   THalvernFileMonitorNotification notification) {
    ConfigurationFileChanged(file_name, notification);
  });
  // A PollTime of 200 still gives an interval of 1000. A missing configuration counts as 0 and
  // also gives 1000.
  FFileMonitor->SetInterval(std::max(options ? options->PollTime() : 0u, kMinimumPollTime));
  FFileMonitor->SetFileNames({FRLInfoServerConfigurationFilePath()});
  FFileMonitor->SetSynchronized(false);
}

TFRLInfoServer::~TFRLInfoServer() {
  // A deadline of now leaves no time for the remaining sessions to log off.
  Stop(std::chrono::steady_clock::now());
  // What the monitor's thread used goes after it; the sessions are gone
  // before the log.
  FFileMonitor.reset();
  FSessionPool.reset();
  FSessionCloser.reset();
  FLogger.reset();
  FOptions.reset();
}

void TFRLInfoServer::Start() {
  // A second Start does nothing.
  if (FStarted) return;
  FSessionCloser->Start();
  if (FSessionPool) FSessionPool->Start();
  FFileMonitor->Start();
  FStarted = true;
  LogEvent(kLoadedMessage);
}

void TFRLInfoServer::Stop(std::chrono::steady_clock::time_point deadline) {
  // Because FStarted is cleared here, a later Stop, such as the destructor's, does not log the
  // message again.
  if (FStarted) LogEvent(kUnloadedMessage);
  FStarted = false;
  // The monitor's thread may be reloading, which resets the pool; it ends first.
  FFileMonitor->Stop();
  if (FSessionPool) FSessionPool->Stop(deadline);
  FSessionCloser->Stop(deadline);
}

bool TFRLInfoServer::GetExtensionVersion(HSE_VERSION_INFO& version) {
  version.dwExtensionVersion = kExtensionVersion;
  std::memset(version.lpszExtensionDesc, 0, sizeof(version.lpszExtensionDesc));
  std::strncpy(version.lpszExtensionDesc, kExtensionDescription,
               sizeof(version.lpszExtensionDesc) - 1);
  return true;
}

std::string TFRLInfoServer::GetServerVariable(const std::string& name,
                                              EXTENSION_CONTROL_BLOCK& ecb) {
  return FRLGetServerVariable(name, ecb);
}

std::shared_ptr<const TFRLInfoServerOptions> TFRLInfoServer::Options() const {
  THalvernLockGuard guard(FOptionsLock);
  return FOptions;
}

uint32_t TFRLInfoServer::HandleRequest(EXTENSION_CONTROL_BLOCK& ecb) {
  // The call keeps this snapshot to its end, even if a reload replaces FOptions meanwhile.
  const std::shared_ptr<const TFRLInfoServerOptions> options = Options();
  // No configuration has loaded yet: there is nothing to serve the call with.
  if (options == nullptr) {
    FMetrics->CountUnanswered();
    return HSE_STATUS_ERROR;
  }
  // Whether this call is logged is decided once, from its snapshot, and not from the logger's
  // current settings.
  const bool logging = options->LogOptions().IsActive();
  try {
    TFRLInfoServerRequest request(ecb, options);
    request.SetRemoteSessions(FSessionPool.get(), FSessionCloser.get());
    request.SetMetrics(FMetrics.get());
    if (logging) FLogger->Log("Request", request);
    const uint32_t result = request.ProcessAndRespond();
    if (logging) LogOutcome(request);
    return result;
  } catch (const std::exception& e) {
    FMetrics->CountUnanswered();
    // The stamp is the time of the failure, not the time the request started.
    if (logging)
      FLogger->Log(Format(kInternalErrorMessage, FRLLogTimestamp(Now()), std::string(e.what())));
    return HSE_STATUS_ERROR;
  }
}

void TFRLInfoServer::LogOutcome(const TFRLInfoServerRequest& request) {
  switch (request.ErrorType()) {
    case ieNoError:
      FLogger->Log("Response", request);
      break;
    case ieNotReachable:
      FLogger->Log(Format(kNotReachableMessage, FRLLogTimestamp(request.DateTime())));
      break;
    case ieLoginError:
      FLogger->Log(Format(kLoginErrorMessage, FRLLogTimestamp(request.DateTime())));
      break;
    case ieOther:
      // For ieOther, the stamp is the time of logging, while the reachability and login cases use
      // the request's start time.
      FLogger->Log(Format(kInternalErrorMessage, FRLLogTimestamp(Now()), request.ErrorMsg()));
      break;
  }
}

void TFRLInfoServer::ConfigurationFileChanged(const std::string&, THalvernFileMonitorNotification) {
  const std::shared_ptr<const TFRLInfoServerOptions> current = Options();
  LogEvent(kReloadMessage);
  try {
    // The reload starts from a copy of the current values when there are any, and then loads the
    // file on top of them.
    auto fresh = std::make_shared<TFRLInfoServerOptions>(false);
    if (current != nullptr) fresh->AssignValues(*current);
    fresh->LoadPreferences();
    fresh->ApplyRemoteChannelOptions();
    // The logger gets the new settings before requests can see the new configuration.
    FLogger->SetLogOptions(fresh->LogOptions());
    {
      THalvernLockGuard guard(FOptionsLock);
      FOptions = fresh;
    }
    // A new server or new credentials: the pooled sessions are of no use.
    if (FSessionPool) FSessionPool->Reset(std::move(fresh));
    // The first configuration after a failed start: the log it names hears
    // of the reload too.
    if (current == nullptr) LogEvent(kReloadMessage);
  } catch (const std::exception& e) {
    // Logged with the settings that stay in force, if there are any.
    if (current != nullptr && current->LogOptions().IsActive()) {
      // An exception anywhere above, including in SetLogOptions, leaves FOptions and the pool as
      // they were.
      FLogger->Log(Format(kReloadFailedMessage, DateTimeToStr(Now()), std::string(e.what())));
    }
  }
}

void TFRLInfoServer::LogEvent(const char* format) {
  const std::shared_ptr<const TFRLInfoServerOptions> options = Options();
  // Nothing is logged without a configuration or when its logging is inactive.
  if (options == nullptr || !options->LogOptions().IsActive()) return;
  FLogger->Log(Format(format, DateTimeToStr(Now())));
}
