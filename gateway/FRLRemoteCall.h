// The value list a gateway call sends to the central server: "GetIndexPage",
// "GetContentPage" or "GetHomePage" with the call's parameters, in the order
// the central server reads them. The credentials go as the call gave them,
// not percent-decoded.
#pragma once

#include <cstdint>
#include <memory>

#include "gateway/FRLCallParameters.h"
#include "remote/HalvernClasses.h"

std::unique_ptr<THalvernRemoteParamsQueue> FRLBuildRemoteCallValues(
    const TFRLInfoServerCallParameters& params, TFRLInfoServerRequestType request_type);

// How long one exchange with the central server may take, in milliseconds;
// past it the call ends as "not reachable". 60000 unless the environment
// variable FERULAN_EXCHANGE_TIMEOUT gives whole seconds (1 to 3600) or a
// caller sets it; setting 0 goes back to that.
uint32_t FRLExchangeTimeout();
void FRLSetExchangeTimeout(uint32_t milliseconds);
