/*
 * Writes and reads the ordered, unnamed value list of a page call. Encoding picks a writer by
 * RequestType and pushes the command string, then that command's values. Decoding pops the command
 * string first, picks the matching reader, and pops the values in exactly the order the writer
 * pushed them. PushPeriodAndFile and PopPeriodAndFile, together with the member-pointer tables
 * kClientValues and kHomeValues, are shared by both directions, so a change to one order must be
 * matched in its counterpart.
 */
#include "remote/FRLPageCall.h"

#include <array>
#include <string>

namespace {

// Decoding compares these strings exactly, case included.
constexpr const char* kIndexPageCommand = "GetIndexPage";
constexpr const char* kContentPageCommand = "GetContentPage";
constexpr const char* kHomePageCommand = "GetHomePage";

// App, ETag, the two credential triples, Team and Debug: the end of the
// index and the content list, in this order both ways.
constexpr std::array<std::string TFRLPageCall::*, 10> kClientValues = {
    &TFRLPageCall::App,  &TFRLPageCall::ETag,  &TFRLPageCall::User1,     &TFRLPageCall::Password1,
    &TFRLPageCall::Key1, &TFRLPageCall::User2, &TFRLPageCall::Password2, &TFRLPageCall::Key2,
    &TFRLPageCall::Team, &TFRLPageCall::Debug};

// The home page carries one credential triple and no period.
constexpr std::array<std::string TFRLPageCall::*, 6> kHomeValues = {
    &TFRLPageCall::App,       &TFRLPageCall::ETag, &TFRLPageCall::User1,
    &TFRLPageCall::Password1, &TFRLPageCall::Key1, &TFRLPageCall::Debug};

// --- writing ---------------------------------------------------------------------------

// StartDate, EndDate, StartDay, Days, Week and the file: the period and plan
// asked for, in the same order in the index and the content list.
void PushPeriodAndFile(const TFRLPageCall& call, THalvernRemoteParamsQueue& queue) {
  // Each field has its own typed push, and the pop at the same place must use the same type, or
  // decoding fails.
  queue.PushDateTime(call.StartDate);
  queue.PushDateTime(call.EndDate);
  queue.PushLongInt(call.StartDay);
  queue.PushWord(call.Days);
  queue.PushWord(call.Week);
  queue.PushString(call.FileText);
}

template <size_t N>
void PushStrings(const TFRLPageCall& call, const std::array<std::string TFRLPageCall::*, N>& fields,
                 THalvernRemoteParamsQueue& queue) {
  // Member pointers keep the push order identical to the table, which PopStrings walks in the same
  // way.
  for (std::string TFRLPageCall::*field : fields) queue.PushString(call.*field);
}

void PushIndexPage(const TFRLPageCall& call, THalvernRemoteParamsQueue& queue) {
  queue.PushString(kIndexPageCommand);
  queue.PushByte(call.Format);
  queue.PushByte(call.ContentType);
  PushPeriodAndFile(call, queue);
  PushStrings(call, kClientValues, queue);
}

void PushContentPage(const TFRLPageCall& call, THalvernRemoteParamsQueue& queue) {
  queue.PushString(kContentPageCommand);
  queue.PushByte(call.Format);
  queue.PushByte(call.ContentType);
  // DetailType, Items and Identifier travel only in content pages, before the period and file;
  // Category follows them.
  queue.PushByte(call.DetailType);
  queue.PushWord(call.Items);
  queue.PushString(call.Identifier);
  PushPeriodAndFile(call, queue);
  queue.PushString(call.Category);
  PushStrings(call, kClientValues, queue);
}

void PushHomePage(const TFRLPageCall& call, THalvernRemoteParamsQueue& queue) {
  queue.PushString(kHomePageCommand);
  // A home page carries no format or kind byte, so the command is followed straight by the six
  // strings.
  PushStrings(call, kHomeValues, queue);
}

// --- reading ---------------------------------------------------------------------------

TFRLRemoteInfoServerContent FormatFromByte(uint8_t value) {
  // Ordinals past the last enumerator are rejected: ctJSON is 3, so a byte of 4 raises.
  if (value > ctJSON)
    throw EFRLPageCallError("Das Format " + std::to_string(value) + " ist nicht bekannt.");
  return static_cast<TFRLRemoteInfoServerContent>(value);
}

TFRLRemoteInfoServerContentType KindFromByte(uint8_t value) {
  // Page kinds run from 0 to 21 (cxmlChanges), so a byte of 22 or more raises; DetailType goes
  // through the same check.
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

template <size_t N>
void PopStrings(THalvernRemoteParamsQueue& queue,
                const std::array<std::string TFRLPageCall::*, N>& fields, TFRLPageCall& call) {
  for (std::string TFRLPageCall::*field : fields) call.*field = queue.PopString();
}

void PopIndexPage(THalvernRemoteParamsQueue& queue, TFRLPageCall& call) {
  // Format and page kind are converted as soon as they are popped, so an unknown ordinal stops
  // decoding at once.
  call.Format = FormatFromByte(queue.PopByte());
  call.ContentType = KindFromByte(queue.PopByte());
  PopPeriodAndFile(queue, call);
  PopStrings(queue, kClientValues, call);
}

void PopContentPage(THalvernRemoteParamsQueue& queue, TFRLPageCall& call) {
  call.Format = FormatFromByte(queue.PopByte());
  call.ContentType = KindFromByte(queue.PopByte());
  call.DetailType = KindFromByte(queue.PopByte());
  call.Items = queue.PopWord();
  call.Identifier = queue.PopString();
  PopPeriodAndFile(queue, call);
  call.Category = queue.PopString();
  PopStrings(queue, kClientValues, call);
}

void PopHomePage(THalvernRemoteParamsQueue& queue, TFRLPageCall& call) {
  PopStrings(queue, kHomeValues, call);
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
    // A login breaks out of the switch to the throw, and so does any RequestType outside the four
    // enumerators.
    case rtLogin:
      break;
  }
  throw EFRLPageCallError("Eine Anmeldung ist kein Seitenaufruf.");
}

TFRLPageCall FRLDecodePageCall(THalvernRemoteParamsQueue& queue) {
  // The call starts from the struct defaults, so a home page keeps Format ctHTML and StartDay
  // kFRLNoStartDay.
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
      // An unknown command raises before any value after it is popped.
      throw EFRLPageCallError("Der Befehl \"" + command + "\" ist nicht bekannt.");
    }
  } catch (const EInvalidCast&) {
    // A pop met another type than the command carries there, or the list ended.
    throw EFRLPageCallError("Die Werteliste der Anfrage ist unvollständig oder falsch.");
  }
  return call;
}
