// Writing the answer of one call: the status line and header block in one
// WriteClient call, the body in a second one.
//
// The central server may put a status marker ("901 Forbidden", ...) into its
// answer text; such a marker becomes the HTTP status. HTML answers and every
// error answer go out as text/html whatever format was asked for; JSON
// answers carry their length and are deflated when the configuration allows
// it and the client accepts it.
//
// Every text that a call brings into one of the gateway's own pages (the
// identifier, the user name, an error message of the central server) is
// HTML-escaped first, so that a query cannot put markup or script into them.
#include "gateway/FRLInfoServerResponse.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernFileStream.h"
#include "foundation/HalvernText.h"
#include "gateway/FRLInfoServerRequest.h"
#include "gateway/FRLServerVariables.h"
#include "options/FRLInfoServerOptions.h"
#include "options/FRLLoadTimeValues.h"

namespace {

// The vendor's web address and its message stylesheet on the asset server.
constexpr std::string_view kFRLVendorWebAddress = "https://www.ferulan.de";
constexpr std::string_view kFRLMessagesStylesheetAddress =
    "https://cdn.ferulan.de/ferulan/v6/cdn/css/ferulan.messages.css";

constexpr std::string_view kPlainHeaderTemplate =
    "HTTP/1.1 %s\r\nServer: Ferulan/%s\r\nCache-Control: no-cache\r\nContent-Type: %s; "
    "charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\n\r\n";
constexpr std::string_view kJSONHeaderTemplate =
    "HTTP/1.1 %s\r\nServer: Ferulan/%s\r\nCache-Control: no-cache\r\nContent-Type: %s; "
    "charset=utf-8\r\nContent-Length: %d\r\nAccess-Control-Allow-Origin: *\r\nX-XSS-Protection: "
    "1; mode=block\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: SAMEORIGIN\r\n\r\n";
constexpr std::string_view kCompressedJSONHeaderTemplate =
    "HTTP/1.1 %s\r\nServer: Ferulan/%s\r\nCache-Control: no-cache\r\nContent-Type: %s; "
    "charset=utf-8\r\nContent-Encoding: deflate\r\nContent-Length: %d\r\n"
    "Access-Control-Allow-Origin: *\r\nX-XSS-Protection: 1; mode=block\r\n"
    "X-Content-Type-Options: nosniff\r\nX-Frame-Options: SAMEORIGIN\r\n\r\n";

constexpr std::string_view kDiagnosticPageTemplate =
    "<html><head><title>%s</title><link rel=\"stylesheet\" type=\"text/css\"  "
    "href=\"%s\"></head><body><div class=\"message\"><h1>%s</h1>Version: %s <br>Content: %s "
    "<br>Request-Typ: %s <br>Index-Typ: %s <br>Content-Typ: %s <br>Identifier: %s <br>StartDay: "
    "%d <br>StartDate: %s <br>EndDate: %s <br>Username: %s <br>GUID: %s <br>%s</div></body></html>";

constexpr std::string_view kPageNotFoundTemplate = "Page \"%s\" not found!";

constexpr const char* kDefaultStatus = "200 OK";
constexpr const char* kNotModifiedMarker = "304 Not Modified";
constexpr const char* kPageNotFoundStatus = "404 NotFound";
// Tested in this order; the first one found decides the status.
constexpr const char* kStatusMarkers[] = {"900 Unauthorized", "901 Forbidden", "902 Not found",
                                          "903 Wrong parameter"};

constexpr const char* kMessagePlaceholder = "%MESSAGE%";
constexpr const char* kAcceptEncodingVariable = "HTTP_ACCEPT_ENCODING";

// Fills the "%s" and "%d" places of `format` in order with `values`, which
// the caller has already turned into text. The values are not scanned again,
// so a "%s" inside one stays as it is.
std::string FillTemplate(std::string_view format, std::initializer_list<std::string_view> values) {
  // Room for the whole text at once: the places give way to the values.
  size_t size = format.size();
  for (const std::string_view value : values) size += value.size();
  std::string text;
  text.reserve(size);
  auto value = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const bool is_place =
        format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd');
    if (is_place && value != values.end()) {
      text += *value++;
      ++i;
    } else {
      text += format[i];
    }
  }
  return text;
}

const char* ContentTypeOf(TFRLRemoteInfoServerContent format) {
  switch (format) {
    case ctXML:
      return "text/xml";
    case ctJSON:
      return "application/json";
    default:
      return "text/html";
  }
}

std::string FallbackPage(const std::string& message) {
  return "<!DOCTYPE html><!-- Ferulan INFOSERVER messages - " + std::string(kFRLVendorWebAddress) +
         " --><html><head><title>Ferulan INFOSERVER Fehler</title><link rel=\"stylesheet\" "
         "href=\"" +
         std::string(kFRLMessagesStylesheetAddress) +
         "\"></head><body><div class=\"message\"><h1>Ferulan INFOSERVER - Fehler</h1> " + message +
         " </div></body></html>";
}

std::string ReadWholeFile(const std::string& path) {
  // Others may go on reading the page meanwhile, but not change it.
  THalvernFileStream file(path, fomOpenRead, famShareDenyWrite);
  std::string bytes;
  constexpr int32_t kChunkSize = 64 * 1024;
  char chunk[kChunkSize];
  for (int32_t count; (count = file.Read(chunk, kChunkSize)) > 0;) bytes.append(chunk, count);
  return bytes;
}

// The page file as UTF-8 text: UTF-8 unless a byte-order mark names UTF-16
// in either byte order. Bytes that are not UTF-8 become U+FFFD, so the body
// always is valid UTF-8.
std::string DecodePageFile(std::string_view bytes) {
  return DecodedTextFile(bytes, NormalisedUtf8);
}

// Dates far outside years 1..9999 (a STARTDATE of many million days) have no
// calendar text; the page shows their number instead of failing.
std::string DiagnosticDateText(TDateTime value) {
  try {
    return DateTimeToStr(value);
  } catch (const EConvertError&) {
    return std::to_string(value);
  }
}

// The zlib stream of `bytes` at the highest level.
std::string Deflated(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string stream(size, '\0');
  const int result =
      compress2(reinterpret_cast<Bytef*>(stream.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), Z_BEST_COMPRESSION);
  if (result != Z_OK) {
    throw EHalvernZipError("Die Antwort konnte nicht komprimiert werden (zlib " +
                           std::to_string(result) + ").");
  }
  stream.resize(size);
  return stream;
}

}  // namespace

void TFRLInfoServerResponse::LoadPage(const std::string& file_name, const std::string& status_text,
                                      const std::string& message) {
  const TFRLInfoServerOptions& options = FRequest.Options();
  const std::string& folder =
      options.SitesPath().empty() ? FRLDefaultSitesPath() : options.SitesPath();
  // One separator is added even after a folder that ends with one.
  const std::string path = folder + "/" + file_name;
  if (!std::filesystem::is_regular_file(path)) {
    FRequest.SetHTTPCode(kPageNotFoundStatus);
    FRequest.SetHTTPContent(FallbackPage(FillTemplate(kPageNotFoundTemplate, {HtmlEscaped(path)})));
    return;
  }
  FRequest.SetHTTPCode(status_text);
  std::string page = DecodePageFile(ReadWholeFile(path));
  if (!message.empty()) page = ReplaceAll(page, kMessagePlaceholder, HtmlEscaped(message), true);
  FRequest.SetHTTPContent(std::move(page));
}

void TFRLInfoServerResponse::WriteHeaders(TFRLRemoteInfoServerContent format) {
  if (FRequest.HTTPCode().empty()) FRequest.SetHTTPCode(kDefaultStatus);
  WriteClientBytes(FillTemplate(kPlainHeaderTemplate,
                                {FRequest.HTTPCode(), FRLProductVersion(), ContentTypeOf(format)}),
                   HSE_IO_SYNC);
}

void TFRLInfoServerResponse::WriteBody() {
  // The text is held as UTF-8 already. An empty body still makes its one
  // (empty) write.
  WriteClientBytes(FRequest.HTTPContent(), 0);
}

void TFRLInfoServerResponse::WriteJSON() {
  if (FRequest.HTTPCode().empty()) FRequest.SetHTTPCode(kDefaultStatus);
  const TFRLInfoServerOptions& options = FRequest.Options();
  const std::string& content = FRequest.HTTPContent();
  const int64_t length_in_units = static_cast<int64_t>(Utf16Length(content));
  const bool compress =
      options.CompressionEnabled() && length_in_units >= options.MinFileSizeForComp() &&
      FRLGetServerVariable(kAcceptEncodingVariable, FRequest.ECB()).find("deflate") !=
          std::string::npos;
  if (compress) {
    // Without the two bytes of the zlib header the stream is the raw deflate
    // data followed by the Adler-32 of the zlib trailer.
    std::string body = Deflated(content);
    body.erase(0, 2);
    WriteClientBytes(FillTemplate(kCompressedJSONHeaderTemplate,
                                  {FRequest.HTTPCode(), FRLProductVersion(), ContentTypeOf(ctJSON),
                                   std::to_string(body.size())}),
                     HSE_IO_SYNC);
    WriteClientBytes(body, 0);
  } else {
    WriteClientBytes(
        FillTemplate(kJSONHeaderTemplate, {FRequest.HTTPCode(), FRLProductVersion(),
                                           ContentTypeOf(ctJSON), std::to_string(content.size())}),
        HSE_IO_SYNC);
    WriteClientBytes(content, 0);
  }
}

void TFRLInfoServerResponse::WriteResponse(TFRLRemoteInfoServerContent format) {
  const bool no_error = FRequest.ErrorType() == ieNoError;
  const std::string& content = FRequest.HTTPContent();
  if (no_error && ContainsTextAscii(content, kNotModifiedMarker)) {
    FRequest.SetHTTPCode(kNotModifiedMarker);
    WriteHeaders(ctHTML);
    return;
  }
  if (no_error) {
    for (const char* marker : kStatusMarkers) {
      if (!ContainsTextAscii(content, marker)) continue;
      FRequest.SetHTTPCode(marker);
      WriteHeaders(ctHTML);
      FRequest.SetHTTPContent(ReplaceAll(content, marker, "", false));
      WriteBody();
      return;
    }
  }
  if (!no_error || ContainsTextAscii(content, "<html>")) {
    WriteHeaders(ctHTML);
    WriteBody();
  } else if (format == ctJSON) {
    WriteJSON();
  } else {
    WriteHeaders(format);
    WriteBody();
  }
}

std::string TFRLInfoServerResponse::DiagnosticPage(const std::string& title,
                                                   const TFRLInfoServerCallParameters& params,
                                                   TFRLInfoServerRequestType request_type,
                                                   const std::string& user_name) {
  const std::string escaped_title = HtmlEscaped(title);
  return FillTemplate(
      kDiagnosticPageTemplate,
      {escaped_title, kFRLMessagesStylesheetAddress, escaped_title, "", EnumName(params.Format),
       EnumName(request_type), EnumName(params.IndexType), EnumName(params.ContentType),
       HtmlEscaped(params.Identifier), std::to_string(params.StartDay),
       DiagnosticDateText(params.StartDate), DiagnosticDateText(params.EndDate),
       HtmlEscaped(user_name), params.FileID.ToString(), ""});
}

void TFRLInfoServerResponse::WriteClientBytes(const std::string& bytes, uint32_t flags) {
  EXTENSION_CONTROL_BLOCK& ecb = FRequest.ECB();
  if (ecb.WriteClient == nullptr) return;
  // A client that has gone away makes the write fail; the call still ends
  // normally, so the result is not looked at.
  uint32_t size = static_cast<uint32_t>(std::min<size_t>(bytes.size(), UINT32_MAX));
  ecb.WriteClient(ecb.ConnID, bytes.data(), &size, flags);
}
