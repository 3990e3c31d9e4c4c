#include "remote/FRLPageCall.h"

namespace {

constexpr const char* kIndexPageCommand = "GetIndexPage";
constexpr const char* kContentPageCommand = "GetContentPage";
constexpr const char* kHomePageCommand = "GetHomePage";

// --- writing ---------------------------------------------------------------------------

// StartDate, EndDate, StartDay, Days, Week and the file: the period and plan
// asked for, in the same order in the index and the content list.
void PushPeriodAndFile(const TFRLPageCall& call, THalvernRemoteParamsQueue& queue) {
  queue.PushDateTime(call.StartDate);
  queue.PushDateTime(call.EndDate);
  queue.PushLongInt(call.StartDay);
  queue.PushWord(call.Days);
  queue.PushWord(call.Week);
  queue.PushString(call.FileText);
}

// App, ETag, the two credential triples, Team and Debug: the end of the
// index and the content list.
void PushClientValues(const TFRLPageCall& call, THalvernRemoteParamsQueue& queue) {
  for (const std::string* value :
       {&call.App, &call.ETag, &call.User1, &call.Password1, &call.Key1, &call.User2,
        &call.Password2, &call.Key2, &call.Team, &call.Debug}) {
    queue.PushString(*value);
  }
}

void PushIndexPage(const TFRLPageCall& call, THalvernRemoteParamsQueue& queue) {
  queue.PushString(kIndexPageCommand);
  queue.PushByte(call.Format);
  queue.PushByte(call.ContentType);
  PushPeriodAndFile(call, queue);
  PushClientValues(call, queue);
}

void PushContentPage(const TFRLPageCall& call, THalvernRemoteParamsQueue& queue) {
  queue.PushString(kContentPageCommand);
  queue.PushByte(call.Format);
  queue.PushByte(call.ContentType);
  queue.PushByte(call.DetailType);
  queue.PushWord(call.Items);
  queue.PushString(call.Identifier);
  PushPeriodAndFile(call, queue);
  queue.PushString(call.Category);
  PushClientValues(call, queue);
}

// The home page carries one credential triple and no period.
void PushHomePage(const TFRLPageCall& call, THalvernRemoteParamsQueue& queue) {
  queue.PushString(kHomePageCommand);
  for (const std::string* value :
       {&call.App, &call.ETag, &call.User1, &call.Password1, &call.Key1, &call.Debug}) {
    queue.PushString(*value);
  }
}

// --- reading ---------------------------------------------------------------------------

TFRLRemoteInfoServerContent FormatFromByte(uint8_t value) {
  if (value > ctJSON)
    throw EFRLPageCallError("Das Format " + std::to_string(value) + " ist nicht bekannt.");
  return static_cast<TFRLRemoteInfoServerContent>(value);
}

TFRLRemoteInfoServerContentType KindFromByte(uint8_t value) {
  if (value > cxmlChanges)
    throw EFRLPageCallError("Die Seitenart " + std::to_string(value) + " ist nicht bekannt.");
  return static_cast<TFRLRemoteInfoServerContentType>(value);
}

void PopPeriodAndFile(THalvernRemoteParamsQueue& queue, TFRLPageCall& call) {
  call.StartDate = queue.PopDateTime();
  call.EndDate = queue.PopDateTime();
  call.StartDay = queue.PopLongInt();
  call.Days = queue.PopWord();
  call.Week = queue.PopWord();
  call.FileText = queue.PopString();
}

void PopClientValues(THalvernRemoteParamsQueue& queue, TFRLPageCall& call) {
  for (std::string* value : {&call.App, &call.ETag, &call.User1, &call.Password1, &call.Key1,
                             &call.User2, &call.Password2, &call.Key2, &call.Team, &call.Debug}) {
    *value = queue.PopString();
  }
}

void PopIndexPage(THalvernRemoteParamsQueue& queue, TFRLPageCall& call) {
  call.Format = FormatFromByte(queue.PopByte());
  call.ContentType = KindFromByte(queue.PopByte());
  PopPeriodAndFile(queue, call);
  PopClientValues(queue, call);
}

void PopContentPage(THalvernRemoteParamsQueue& queue, TFRLPageCall& call) {
  call.Format = FormatFromByte(queue.PopByte());
  call.ContentType = KindFromByte(queue.PopByte());
  call.DetailType = KindFromByte(queue.PopByte());
  call.Items = queue.PopWord();
  call.Identifier = queue.PopString();
  PopPeriodAndFile(queue, call);
  call.Category = queue.PopString();
  PopClientValues(queue, call);
}

void PopHomePage(THalvernRemoteParamsQueue& queue, TFRLPageCall& call) {
  for (std::string* value :
       {&call.App, &call.ETag, &call.User1, &call.Password1, &call.Key1, &call.Debug}) {
    *value = queue.PopString();
  }
}

}  // namespace

void FRLEncodePageCall(const TFRLPageCall& call, THalvernRemoteParamsQueue& queue) {
  switch (call.RequestType) {
    case rtIndex:
      PushIndexPage(call, queue);
      return;
    case rtContent:
      PushContentPage(call, queue);
      return;
    case rtHome:
      PushHomePage(call, queue);
      return;
    case rtLogin:
      break;
  }
  throw EFRLPageCallError("Eine Anmeldung ist kein Seitenaufruf.");
}

TFRLPageCall FRLDecodePageCall(THalvernRemoteParamsQueue& queue) {
  TFRLPageCall call;
  try {
    const std::string command = queue.PopString();
    if (command == kIndexPageCommand) {
      call.RequestType = rtIndex;
      PopIndexPage(queue, call);
    } else if (command == kContentPageCommand) {
      call.RequestType = rtContent;
      PopContentPage(queue, call);
    } else if (command == kHomePageCommand) {
      call.RequestType = rtHome;
      PopHomePage(queue, call);
    } else {
      throw EFRLPageCallError("Der Befehl \"" + command + "\" ist nicht bekannt.");
    }
  } catch (const EInvalidCast&) {
    // A pop met another type than the command carries there, or the list ended.
    throw EFRLPageCallError("Die Werteliste der Anfrage ist unvollständig oder falsch.");
  }
  return call;
}
