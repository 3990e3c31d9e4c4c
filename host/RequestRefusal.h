// Requests the host answers by itself as soon as their head is read, before
// any body is read and without calling the extension.
//
// A body is taken only in a form whose end every HTTP/1.1 reader finds at
// the same byte: a Content-Length, or chunked transfer coding as the last
// and only coding. Anything else would let the bytes after the head be
// read as the body by one server and as the next request by another, which
// is how requests are smuggled past a proxy; so the host refuses it and
// closes the connection, never reading those bytes as a request:
//
//   400  the last coding is not chunked (the body's end cannot be found),
//        chunked comes twice, an empty coding list, Transfer-Encoding
//        together with Content-Length, or Transfer-Encoding in HTTP/1.0
//   501  chunked is last but other codings come before it: the body's end
//        is known, but the host cannot decode the body beneath
//
// CONNECT asks for a tunnel and TRACE for the request to be echoed back
// with its cookies and credentials; neither is a page. Both get 405 with
// an Allow field listing kServedMethods. Every other method reaches the
// extension as it is.
#pragma once

#include <optional>

#include <boost/beast/http/status.hpp>

#include "host/ServerVariables.h"

// The methods the host's pages are made for, as the Allow field lists them.
inline constexpr const char* kServedMethods = "GET, HEAD, POST";

// What the host answers instead of serving the request with this head;
// empty when the request may go on to the extension.
std::optional<boost::beast::http::status> RefusalOf(const THttpRequest& head);
