// The answer of a call through the central server, and the value list the
// call sends: the page call ("GetIndexPage", "GetContentPage" or
// "GetHomePage", remote/FRLPageCall.h) made from the call's parameters. The
// credentials go as the call gave them, not percent-decoded.
#pragma once

#include <cstdint>
#include <memory>

#include "gateway/FRLCallParameters.h"
#include "gateway/FRLSessionLease.h"
#include "remote/HalvernClasses.h"

class TFRLInfoServerRequest;

// Puts the central server's answer to `params` into the request's
// HTTPContent: one custom call of its storage service, over a connection and
// session of this call's own, or over one of the request's session pool when
// it has one and the call uses the configured credentials. The call has one
// exchange time-out from its start for all of it, the wait for a pooled
// session included. A failure sets the request's error kind and message and
// loads the error page of its kind instead. A DEBUG=params call gets the
// diagnostic page with the login user and connects nowhere.
//
// Returns the session the call used; the caller ends it once the answer is
// written, so that the browser does not wait for the logoff.
std::unique_ptr<TFRLSessionLease> FRLAnswerFromCentralServer(
    TFRLInfoServerRequest& request, const TFRLInfoServerCallParameters& params,
    TFRLInfoServerRequestType request_type);

// The value list of the page call for `params`: an index or home page as
// `request_type` says, anything else a content page.
std::unique_ptr<THalvernRemoteParamsQueue> FRLBuildRemoteCallValues(
    const TFRLInfoServerCallParameters& params, TFRLInfoServerRequestType request_type);

// How long one exchange with the central server may take, in milliseconds;
// past it the call ends as "not reachable". 60000 unless the environment
// variable FERULAN_EXCHANGE_TIMEOUT gives whole seconds (1 to 3600) or a
// caller sets it; setting 0 goes back to that.
uint32_t FRLExchangeTimeout();
void FRLSetExchangeTimeout(uint32_t milliseconds);
