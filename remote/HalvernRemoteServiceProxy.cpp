/*
 * Holds the class definition of THalvernRemoteServiceProxy, with THalvernObject as its base.
 */
#include "remote/HalvernRemoteServiceProxy.h"

HALVERN_DEFINE_CLASS(THalvernRemoteServiceProxy, THalvernObject)
