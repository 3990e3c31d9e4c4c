// The source names of the enumerations that the diagnostic page shows. Each
// table is indexed by the ordinal, so its order follows the enumeration's.
#include "gateway/FRLInfoServerTypes.h"

#include <array>
#include <cstddef>

namespace {

// Looks a name up by the value's ordinal; N is taken from the table, so the overloads below pass
// no count. For example ctXML, ordinal 2, gives "ctXML", while ordinal 4 on the four-entry content
// table gives the empty text.
template <size_t N, class Enum>
const char* NameAt(const std::array<const char*, N>& names, Enum value) {
  const auto ordinal = static_cast<size_t>(value);
  // An ordinal outside the enumeration (a byte from elsewhere) has no name.
  return ordinal < names.size() ? names[ordinal] : "";
}

// The index is the ordinal, so the names must follow the enumeration's order: a name inserted out
// of place shifts every later one, and an enumerator with no entry here shows as empty.
constexpr std::array<const char*, 4> kContentNames = {"ctNative", "ctHTML", "ctXML", "ctJSON"};

// The count 22 must equal the number of names listed: a larger count leaves null pointers in the
// last slots, which NameAt hands back as they are, while a smaller one does not compile.
constexpr std::array<const char*, 22> kContentTypeNames = {"ctDefault",
                                                           "ctNativeContent",
                                                           "ctLogin",
                                                           "ctIndex",
                                                           "ctClass",
                                                           "ctTeacher",
                                                           "ctSubject",
                                                           "ctRoom",
                                                           "ctStudent",
                                                           "ctSupervisions",
                                                           "ctTagesvertretungenNachStunden",
                                                           "ctTagesvertretungenNachKlassen",
                                                           "ctTagesvertretungenNachLehrern",
                                                           "ctKlassenvertretungen",
                                                           "ctLehrervertretungen",
                                                           "ctVertretungslehrer",
                                                           "ctKalender",
                                                           "cxmlLessons",
                                                           "cxmlCalEvents",
                                                           "cxmlAbsences",
                                                           "cxmlModified",
                                                           "cxmlChanges"};

constexpr std::array<const char*, 4> kRequestTypeNames = {"rtLogin", "rtHome", "rtIndex",
                                                          "rtContent"};

}  // namespace

// Each overload chooses the table of its own enumeration; the three share only NameAt's bound
// check.
const char* EnumName(TFRLRemoteInfoServerContent value) {
  return NameAt(kContentNames, value);
}

const char* EnumName(TFRLRemoteInfoServerContentType value) {
  return NameAt(kContentTypeNames, value);
}

const char* EnumName(TFRLInfoServerRequestType value) {
  return NameAt(kRequestTypeNames, value);
}
