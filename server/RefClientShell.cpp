/*
 * Runs typed commands against a local sample storage, which a remote storage service proxy keeps
 * in step with the server over one TCP channel. The constructor wires them in order: channel, then
 * a client on the channel, then a proxy on the client and the storage. Execute takes the first
 * word as the command. Room edits hold the storage write lock, while store, load and sync go
 * through the proxy. Any std::exception becomes an "error:" line. Typed room numbers are 1-based
 * and RoomIndex converts them.
 */
#include "server/RefClientShell.h"

#include <ostream>
#include <sstream>
#include <stdexcept>

#include "foundation/HalvernGuid.h"
#include "remote/HalvernProxyScopes.h"
#include "remote/HalvernRemoteProtocol.h"

using halvern_proxy::TStorageWriteLock;

namespace {

// The rest of the line after the command word, without leading blanks.
std::string RestOf(std::istringstream& words) {
  std::string rest;
  // Skipping blanks first makes "add   Main hall" give "Main hall"; getline keeps the inner
  // spaces, so names may contain them.
  std::getline(words >> std::ws, rest);
  return rest;
}

TGUID ParseFileID(const std::string& text) {
  const std::optional<TGUID> id = TGUID::Parse(text);
  // Text that TGUID::Parse cannot read is raised as invalid_argument, which Execute reports as an
  // error line.
  if (!id)
    throw std::invalid_argument("\"" + text + "\" is no file GUID ({8-4-4-4-12} hex digits)");
  return *id;
}

THalvernSampleRoom& RoomAt(THalvernSampleStorage& storage, int32_t index) {
  // The reference dynamic_cast raises std::bad_cast for an item that is not a sample room, and
  // that too becomes an error line.
  return dynamic_cast<THalvernSampleRoom&>(*storage.Rooms().GetItem(index));
}

}  // namespace

TRefClientShell::TRefClientShell(const TSettings& settings) {
  FChannel.SetRemoteHost(settings.Host);
  FChannel.SetRemotePort(settings.Port);
  // FChannel is declared before FClient and FProxy, so it exists before they point at it and is
  // destroyed after them.
  FClient = std::make_unique<THalvernRemoteClient>(&FChannel);
  FClient->SetVersion(kHalvernClientVersion);
  FClient->SetUserName(settings.UserName);
  FClient->SetPassword(settings.Password);
  FProxy = std::make_unique<THalvernRemoteStorageServiceProxy>(FClient.get(), &FStorage);
}

TRefClientShell::~TRefClientShell() {
  // Members are destroyed in reverse declaration order, proxy first, so the proxy is closed while
  // the client, channel and storage it uses still exist.
  FProxy->Close(true);
}

const char* TRefClientShell::Help() {
  return "add NAME           add a room\n"
         "rename N NAME      rename room N\n"
         "delete N           delete room N\n"
         "rooms              list the rooms with their versions\n"
         "store GUID         store the plan on the server as file GUID\n"
         "load GUID          load file GUID from the server\n"
         "sync               send this shell's edits, take the others'\n"
         "status             online or offline, and the edits not yet sent\n"
         "close              go offline, dropping edits not yet sent\n"
         "help               this text\n"
         "quit               end\n";
}

bool TRefClientShell::Execute(const std::string& line, std::ostream& out) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  try {
    // A blank line does nothing and keeps the shell running.
    if (command.empty()) return true;
    // This is the only path that returns false.
    if (command == "quit" || command == "exit") return false;
    if (command == "help") {
      out << Help();
    } else if (command == "add") {
      const std::string name = RestOf(words);
      if (name.empty()) throw std::invalid_argument("add needs a name");
      // The lock is held for the rest of this branch, covering the creation and the adding of the
      // room.
      const TStorageWriteLock lock(FStorage);
      auto room = HalvernMakeDataObject<THalvernSampleRoom>(&FStorage);
      room->SetName(name);
      // The list takes ownership of the released room. The count after Add is the new room's
      // number: with two rooms already, this prints "added room 3".
      FStorage.Rooms().Add(room.release());
      out << "added room " << FStorage.Rooms().Count() << "\n";
    } else if (command == "rename") {
      std::string number;
      words >> number;
      // The number is checked before the name is read or any lock is taken, so a bad number raises
      // and changes nothing.
      const int32_t index = RoomIndex(number);
      const std::string name = RestOf(words);
      if (name.empty()) throw std::invalid_argument("rename needs a number and a name");
      const TStorageWriteLock lock(FStorage);
      RoomAt(FStorage, index).SetName(name);
      out << "renamed room " << number << "\n";
    } else if (command == "delete") {
      std::string number;
      words >> number;
      const int32_t index = RoomIndex(number);
      const TStorageWriteLock lock(FStorage);
      // Rooms after the deleted one move down one number.
      FStorage.Rooms().Delete(index);
      out << "deleted room " << number << "\n";
    } else if (command == "rooms") {
      ListRooms(out);
    } else if (command == "store") {
      const TGUID id = ParseFileID(RestOf(words));
      // The GUID's text is passed as the second argument as well.
      FProxy->Store(id, id.ToString());
      out << "stored " << id.ToString() << "\n";
    } else if (command == "load") {
      const TGUID id = ParseFileID(RestOf(words));
      FProxy->Load(id, id.ToString());
      out << "loaded " << id.ToString() << "\n";
      ListRooms(out);
    } else if (command == "sync") {
      Synchronize(out);
    } else if (command == "status") {
      ShowStatus(out);
    } else if (command == "close") {
      FProxy->Close(true);
      out << "offline\n";
    } else {
      out << "error: unknown command \"" << command << "\" (help lists them)\n";
    }
  } catch (const std::exception& error) {
    // Every failure ends here and the shell still returns true.
    out << "error: " << error.what() << "\n";
  }
  return true;
}

void TRefClientShell::ListRooms(std::ostream& out) {
  const int32_t count = FStorage.Rooms().Count();
  if (count == 0) out << "no rooms\n";
  for (int32_t i = 0; i < count; ++i) {
    const THalvernSampleRoom& room = RoomAt(FStorage, i);
    out << (i + 1) << ". " << room.Name() << " (version " << room.Version() << ")\n";
  }
}

void TRefClientShell::Synchronize(std::ostream& out) {
  std::string message;
  switch (FProxy->Synchronize(message)) {
    case ssrNoNewData:
      // No new data has two meanings: when online the edits went out, and when offline nothing was
      // sent at all.
      out << (FProxy->Status() == ssOnline ? "sent; nothing new from the others\n"
                                           : "offline: nothing sent (load or store first)\n");
      break;
    case ssrNewData:
      out << "new data from the others\n";
      ListRooms(out);
      break;
    case ssrConflict:
      // Only the conflict case uses the text that the proxy filled in.
      out << "conflict: " << message << "\n";
      break;
    case ssrChangeLogOutOfSync:
      out << "out of step with the server: load the file again\n";
      break;
  }
}

void TRefClientShell::ShowStatus(std::ostream& out) {
  if (FProxy->Status() == ssOffline) {
    out << "offline\n";
    return;
  }
  // The change log's operation count is reported as the edits not yet sent.
  out << "online, file " << FProxy->FileID().ToString() << ", "
      << FStorage.ChangeLog().OperationCount() << " edit(s) not yet sent\n";
}

int32_t TRefClientShell::RoomIndex(const std::string& number) {
  int32_t value = 0;
  try {
    size_t used = 0;
    // The whole text must be a number. "2x" parses as 2 with used 1, so it becomes 0 and is
    // refused. Empty text, letters and overflow all raise inside stoi, and the value stays 0.
    value = std::stoi(number, &used);
    if (used != number.size()) value = 0;
  } catch (const std::exception&) {
  }
  // With 3 rooms, "3" gives index 2, while "0" and "4" are refused.
  if (value < 1 || value > FStorage.Rooms().Count()) {
    throw std::invalid_argument("no room \"" + number + "\" (rooms lists them)");
  }
  return value - 1;
}
