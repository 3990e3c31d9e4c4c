// Streamable classes are registered explicitly: a program that called
// RegisterRemoteMessageClasses at start reads a login reply carrying a user
// profile; one that registered nothing refuses it with the class registry's
// error, instead of working by the accident of what the linker kept.
//
// This file is built twice: into remote_tests, whose main registers the
// message classes, and into unregistered_tests (HALVERN_NOTHING_REGISTERED),
// which registers nothing.
#include <gtest/gtest.h>

#include <memory>

#include "data/HalvernUserProfile.h"
#include "foundation/HalvernClassRegistry.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernObjectStreaming.h"
#include "foundation/HalvernStreamWriter.h"
#include "remote/HalvernClasses.h"
#include "support/ByteHelpers.h"

namespace {

// A response as the central server answers a login: the session's GUID,
// then the user profile as an object.
TBytes LoginReplyBytes() {
  THalvernRemoteResponse response;
  auto* profile = new THalvernRemoteUserWorkspace();
  profile->SetUserName("jdoe");
  auto* folder = new THalvernRemoteUserWorkspaceFolder();
  folder->SetName("Pläne");
  profile->FileSpace().Folders().Add(folder);
  response.ParamsQueue().PushGuid(TGUID::Create());
  response.ParamsQueue().PushObject(profile, true);
  return WrittenBytes([&](THalvernWriter& w) { w.WriteObjectProperties(&response); });
}

void ReadReply(THalvernRemoteResponse& response, const TBytes& bytes) {
  auto stream = StreamOf(bytes);
  THalvernStreamReader reader(*stream);
  reader.ReadObjectProperties(response);
}

#ifndef HALVERN_NOTHING_REGISTERED

TEST(ClassRegistration, ALoginReplyWithAProfileReadsBackAfterTheRegistration) {
  THalvernRemoteResponse reply;
  ReadReply(reply, LoginReplyBytes());

  reply.ParamsQueue().PopGuid();
  std::unique_ptr<THalvernPersistent> object(reply.ParamsQueue().PopObject());
  auto* profile = dynamic_cast<THalvernRemoteUserWorkspace*>(object.get());
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->UserName(), "jdoe");
  ASSERT_EQ(profile->FileSpace().Folders().Count(), 1);
}

TEST(ClassRegistration, RegisteringTwiceChangesNothing) {
  RegisterRemoteMessageClasses();
  const THalvernClass* before =
      THalvernClassRegistry::Instance().GetClass("THalvernRemoteUserWorkspace");
  RegisterRemoteMessageClasses();
  EXPECT_EQ(THalvernClassRegistry::Instance().GetClass("THalvernRemoteUserWorkspace"), before);
  EXPECT_EQ(before, &THalvernRemoteUserWorkspace::StaticClass());
}

#else

TEST(ClassRegistration, WithoutTheRegistrationALoginReplyIsRefusedByName) {
  EXPECT_EQ(THalvernClassRegistry::Instance().GetClass("THalvernRemoteUserWorkspace"), nullptr);
  THalvernRemoteResponse reply;
  try {
    ReadReply(reply, LoginReplyBytes());
    FAIL() << "the reply was read";
  } catch (const EHalvernPersistentError& e) {
    EXPECT_STREQ(e.what(), "Klasse \"THalvernRemoteUserWorkspace\" wurde nicht registriert.");
  }
}

#endif

}  // namespace
