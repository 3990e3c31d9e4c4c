/*
 * Reads a school plan from JSON text into a TRefPlan and refuses a file that does not fit with an
 * ERefPlanError in German. ParseRefPlan checks the root object, its file GUID and school name, and
 * hashes the raw text. It then fills the lists section by section through the small readers Text,
 * Number, List and ReadList. Only after every list is read does it run CheckReferences.
 * LoadRefPlanFile adds reading the file and puts the file name in front of a plan error.
 */
#include "server/RefPlan.h"

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// A missing key and a JSON null both give the fallback; any other non-string value, such as a
// number, throws instead of being converted.
std::string Text(const json& object, const char* key, const std::string& fallback = "") {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return fallback;
  if (!found->is_string()) throw ERefPlanError(std::string("\"") + key + "\" ist kein Text.");
  return found->get<std::string>();
}

std::string RequiredText(const json& object, const char* key) {
  std::string value = Text(object, key);
  // An empty string counts as missing, so "short": "" is refused like an absent key.
  if (value.empty()) throw ERefPlanError(std::string("\"") + key + "\" fehlt.");
  return value;
}

int Number(const json& object, const char* key, int fallback) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return fallback;
  // Only integers pass: 2.5 or "2" throw, while a missing or null key gives the fallback.
  if (!found->is_number_integer())
    throw ERefPlanError(std::string("\"") + key + "\" ist keine ganze Zahl.");
  return found->get<int>();
}

const json& List(const json& plan, const char* key) {
  // A missing list reads as no entries. Unlike Text, a present null is not an array and throws.
  static const json empty = json::array();
  const auto found = plan.find(key);
  if (found == plan.end()) return empty;
  if (!found->is_array()) throw ERefPlanError(std::string("\"") + key + "\" ist keine Liste.");
  return *found;
}

template <class Item, class ReadOne>
std::vector<Item> ReadList(const json& plan, const char* key, ReadOne read_one) {
  std::vector<Item> items;
  for (const json& entry : List(plan, key)) {
    if (!entry.is_object())
      throw ERefPlanError(std::string("Ein Eintrag in \"") + key + "\" ist kein Objekt.");
    items.push_back(read_one(entry));
  }
  return items;
}

TRefNamedItem ReadNamed(const json& entry) {
  return {RequiredText(entry, "short"), Text(entry, "name")};
}

// Every reference of a lesson or change must name an item of the plan, so
// that a page never shows a name it cannot link.
class TReferenceCheck {
 public:
  explicit TReferenceCheck(const TRefPlan& plan) {
    for (const auto& item : plan.Classes) Add(FClasses, item.Short, "Klasse");
    for (const auto& item : plan.Teachers) Add(FTeachers, item.Short, "Lehrer");
    for (const auto& item : plan.Rooms) Add(FRooms, item.Short, "Raum");
    for (const auto& item : plan.Subjects) Add(FSubjects, item.Short, "Fach");
    // Period numbers are only collected for lookup. A lesson with period 0, the default when
    // "period" is missing, passes only if the time frame has a period numbered 0.
    for (const auto& period : plan.Periods) FPeriods.insert(period.Number);
  }
  void Class(const std::string& name) const { Check(FClasses, name, "Klasse"); }
  void Teacher(const std::string& name) const { Check(FTeachers, name, "Lehrer"); }
  void Room(const std::string& name) const { Check(FRooms, name, "Raum"); }
  void Subject(const std::string& name) const { Check(FSubjects, name, "Fach"); }
  void Period(int number) const {
    if (!FPeriods.contains(number))
      throw ERefPlanError("Die Stunde " + std::to_string(number) + " ist nicht im Zeitraster.");
  }
  static void Weekday(int day) {
    if (day < 1 || day > 5)
      throw ERefPlanError("Der Wochentag " + std::to_string(day) + " liegt nicht in 1..5.");
  }

 private:
  // The second use of one short name within a kind throws. The same name in two kinds, a class and
  // a room say, is allowed, since each kind has its own set.
  static void Add(std::set<std::string>& names, const std::string& name, const char* what) {
    if (!names.insert(name).second)
      throw ERefPlanError(std::string(what) + " \"" + name + "\" ist doppelt.");
  }
  static void Check(const std::set<std::string>& names, const std::string& name, const char* what) {
    // An empty name passes, so optional references such as a lesson without a room or a
    // substitution without a substitute are accepted.
    if (!name.empty() && !names.contains(name))
      throw ERefPlanError(std::string(what) + " \"" + name + "\" ist nicht bekannt.");
  }
  std::set<std::string> FClasses, FTeachers, FRooms, FSubjects;
  std::set<int> FPeriods;
};

void CheckReferences(const TRefPlan& plan) {
  const TReferenceCheck check(plan);
  for (const auto& item : plan.Classes) check.Teacher(item.ClassTeacher);
  for (const auto& pupil : plan.Pupils) check.Class(pupil.Class);
  for (const auto& lesson : plan.Lessons) {
    TReferenceCheck::Weekday(lesson.Weekday);
    check.Period(lesson.Period);
    check.Class(lesson.Class);
    check.Subject(lesson.Subject);
    check.Teacher(lesson.Teacher);
    check.Room(lesson.Room);
  }
  for (const auto& duty : plan.Supervisions) {
    TReferenceCheck::Weekday(duty.Weekday);
    check.Teacher(duty.Teacher);
  }
  for (const auto& change : plan.Substitutions) {
    check.Period(change.Period);
    check.Class(change.Class);
    check.Subject(change.Subject);
    check.Teacher(change.Teacher);
    check.Teacher(change.Substitute);
    check.Room(change.Room);
  }
  for (const auto& absence : plan.Absences) {
    // The kind selects the set the name is looked up in, and any other text throws. ReadChanges
    // defaults a missing kind to "teacher", so an absence without a kind is checked as a
    // teacher's.
    if (absence.Kind == "teacher")
      check.Teacher(absence.Who);
    else if (absence.Kind == "class")
      check.Class(absence.Who);
    else if (absence.Kind == "room")
      check.Room(absence.Who);
    else
      throw ERefPlanError("Die Abwesenheitsart \"" + absence.Kind + "\" ist nicht bekannt.");
  }
}

void ReadMasterData(const json& root, TRefPlan& plan) {
  plan.Periods = ReadList<TRefPeriod>(root, "periods", [](const json& e) {
    return TRefPeriod{Number(e, "number", 0), Text(e, "start"), Text(e, "end")};
  });
  plan.Classes = ReadList<TRefClass>(root, "classes", [](const json& e) {
    TRefClass item;
    // Assigns only the base part, the short and long name, before the class's own field is added.
    static_cast<TRefNamedItem&>(item) = ReadNamed(e);
    item.ClassTeacher = Text(e, "teacher");
    return item;
  });
  plan.Teachers = ReadList<TRefNamedItem>(root, "teachers", ReadNamed);
  plan.Rooms = ReadList<TRefNamedItem>(root, "rooms", ReadNamed);
  plan.Subjects = ReadList<TRefNamedItem>(root, "subjects", ReadNamed);
  plan.Pupils = ReadList<TRefPupil>(root, "pupils", [](const json& e) {
    TRefPupil pupil;
    static_cast<TRefNamedItem&>(pupil) = ReadNamed(e);
    pupil.Class = RequiredText(e, "class");
    return pupil;
  });
}

void ReadWeek(const json& root, TRefPlan& plan) {
  plan.Lessons = ReadList<TRefLesson>(root, "lessons", [](const json& e) {
    return TRefLesson{Number(e, "day", 0),        Number(e, "period", 0), RequiredText(e, "class"),
                      RequiredText(e, "subject"), Text(e, "teacher"),     Text(e, "room")};
  });
  plan.Supervisions = ReadList<TRefSupervision>(root, "supervisions", [](const json& e) {
    return TRefSupervision{Number(e, "day", 0), Text(e, "time"), Text(e, "place"),
                           RequiredText(e, "teacher")};
  });
}

void ReadChanges(const json& root, TRefPlan& plan) {
  plan.Substitutions = ReadList<TRefSubstitution>(root, "substitutions", [](const json& e) {
    return TRefSubstitution{Number(e, "day", 0), Number(e, "period", 0),
                            Text(e, "class"),    Text(e, "subject"),
                            Text(e, "teacher"),  Text(e, "substitute"),
                            Text(e, "room"),     Text(e, "kind", "Vertretung"),
                            Text(e, "note")};
  });
  plan.Absences = ReadList<TRefAbsence>(root, "absences", [](const json& e) {
    const int from = Number(e, "from", 0);
    // The end offset defaults to the start, so an absence with only "from": 2 covers that single
    // day.
    return TRefAbsence{Text(e, "kind", "teacher"), RequiredText(e, "who"), from,
                       Number(e, "to", from), Text(e, "reason")};
  });
  plan.Events = ReadList<TRefEvent>(root, "events", [](const json& e) {
    return TRefEvent{Number(e, "day", 0), Number(e, "days", 1), RequiredText(e, "title"),
                     Text(e, "classes"), Text(e, "note")};
  });
}

void ReadProtection(const json& root, TRefPlan& plan) {
  const auto found = root.find("protection");
  // A plan without "protection" keeps Users empty and so stays open; a protection object without
  // "users" does the same.
  if (found == root.end()) return;
  if (!found->is_object()) throw ERefPlanError("\"protection\" ist kein Objekt.");
  plan.Users = ReadList<TRefPlanUser>(*found, "users", [](const json& e) {
    return TRefPlanUser{RequiredText(e, "name"), RequiredText(e, "password")};
  });
}

}  // namespace

uint64_t RefHash(const std::string& bytes, uint64_t seed) {
  uint64_t hash = seed;
  // Each byte is first XORed into the hash, then multiplied by the 64-bit FNV prime, wrapping
  // modulo 2^64; an empty string returns the seed unchanged.
  for (const unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

TRefPlan ParseRefPlan(const std::string& json_text) {
  json root;
  try {
    root = json::parse(json_text);
  } catch (const json::exception& error) {
    // The library's parse errors become ERefPlanError, so LoadRefPlanFile's handler also puts the
    // file name in front of them.
    throw ERefPlanError(std::string("Die Plandatei ist kein gültiges JSON: ") + error.what());
  }
  if (!root.is_object()) throw ERefPlanError("Die Plandatei enthält kein Objekt.");
  TRefPlan plan;
  // The GUID text must parse, or the plan is refused; it becomes the key the library serves the
  // plan under.
  const std::optional<TGUID> file_id = TGUID::Parse(RequiredText(root, "file"));
  if (!file_id) throw ERefPlanError("\"file\" ist keine GUID in Klammern.");
  plan.FileID = *file_id;
  plan.SchoolName = RequiredText(root, "school");
  plan.Version = Text(root, "version");
  // Hashed over the raw text rather than the parsed values, so even a change of spacing gives a
  // new hash.
  plan.ContentHash = RefHash(json_text);
  ReadMasterData(root, plan);
  ReadWeek(root, plan);
  ReadChanges(root, plan);
  ReadProtection(root, plan);
  // Runs last, once every list it looks names up in is filled.
  CheckReferences(plan);
  return plan;
}

TRefPlan LoadRefPlanFile(const std::string& file_name) {
  // Binary mode keeps the bytes exactly as they are in the file, and the content hash is taken
  // over them.
  std::ifstream file(file_name, std::ios::binary);
  if (!file) throw ERefPlanError("Die Plandatei \"" + file_name + "\" lässt sich nicht öffnen.");
  std::ostringstream text;
  text << file.rdbuf();
  try {
    return ParseRefPlan(text.str());
  } catch (const ERefPlanError& error) {
    // Only plan errors get the file name in front; the error for a file that does not open already
    // names it.
    throw ERefPlanError(file_name + ": " + error.what());
  }
}
