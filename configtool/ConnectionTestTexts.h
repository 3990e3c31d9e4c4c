// The texts of `ferulan-config test-connection`, in German, the program's
// own language. They are fetched through HalvernBuiltInText or
// HalvernBuiltInFormat, so that ferulan-config's language file translates
// them (i18n/translations/ferulan-config.EN.txt lists each with its English
// text). "%s" stands for a value filled in after the translation.
#pragma once

#include <vector>

// --- the report ----------------------------------------------------------------------

// Server address, port, user name, plan file GUID, the wait in seconds.
inline constexpr const char* kConnectionTestHeaderText =
    "Verbindungstest mit %s, Port %s, Benutzer \"%s\", Plandatei %s; jeder Schritt wartet "
    "höchstens %s s.";
inline constexpr const char* kResolveStepText = "Namen %s auflösen";
inline constexpr const char* kConnectStepText = "Mit %s verbinden";
inline constexpr const char* kLoginStepText = "Mit Client-Version %s anmelden";
inline constexpr const char* kIndexPageStepText = "Übersichtsseite der Plandatei abrufen";
inline constexpr const char* kLogoffStepText = "Abmelden";
// The milliseconds a step took.
inline constexpr const char* kStepPassedText = "ok, %s ms";
// What the step found, then the milliseconds.
inline constexpr const char* kStepPassedWithText = "ok, %s, %s ms";
inline constexpr const char* kStepFailedText = "fehlgeschlagen nach %s ms";
inline constexpr const char* kPageLengthText = "%s Zeichen";
inline constexpr const char* kAllStepsPassedText = "Alle Schritte erfolgreich.";
inline constexpr const char* kConnectionTestStoppedText = "Der Verbindungstest wurde abgebrochen.";

// --- what went wrong -----------------------------------------------------------------

inline constexpr const char* kNoServerAddressText =
    "In der Konfiguration ist keine Server-Adresse eingetragen (ServerAddress).";
// The name.
inline constexpr const char* kUnknownHostText =
    "Der Name %s ist unbekannt: Kein Namensdienst kennt ihn. Stimmt die Server-Adresse "
    "(ServerAddress)?";
// The name, the resolver's reason.
inline constexpr const char* kResolverFailedText = "Der Name %s konnte nicht aufgelöst werden: %s";
// The seconds waited.
inline constexpr const char* kNoAnswerText = "Keine Antwort innerhalb von %s s.";
// Address and port.
inline constexpr const char* kConnectionRefusedText =
    "Verbindung abgelehnt: An %s nimmt kein Programm Verbindungen an. Läuft der Ferulan "
    "Server, und stimmt der Port (ServerPort)?";
// Address and port.
inline constexpr const char* kUnreachableText =
    "%s ist nicht erreichbar: Es gibt keinen Weg zu diesem Netz oder Rechner.";
inline constexpr const char* kConnectionEndedText =
    "Der Server hat die Verbindung beendet, ohne zu antworten.";
// The user name.
inline constexpr const char* kWrongCredentialsText =
    "Anmeldung abgelehnt: Benutzername oder Passwort falsch (Benutzer \"%s\").";
// The client version.
inline constexpr const char* kClientVersionTooOldText =
    "Client-Version abgelehnt: Der Server nimmt die Client-Version %s nicht mehr an. Bitte "
    "aktualisieren Sie den Ferulan InfoServer.";
// The client version.
inline constexpr const char* kClientVersionTooNewText =
    "Client-Version abgelehnt: Der Server kennt die Client-Version %s noch nicht. Bitte "
    "aktualisieren Sie den Ferulan Server.";
inline constexpr const char* kNoFileIDText =
    "In der Konfiguration ist keine Plandatei eingetragen (FileID).";
// The plan file's GUID, the server's own message.
inline constexpr const char* kPageCallRefusedText =
    "Der Server hat den Aufruf der Plandatei %s abgelehnt: %s";
inline constexpr const char* kNoPageServiceText =
    "Der Server bietet den Dienst für Seitenaufrufe nicht an.";
inline constexpr const char* kNoPageText = "Die Antwort des Servers enthält keine Seite.";
// The error's own message.
inline constexpr const char* kUnexpectedErrorText = "Unerwarteter Fehler: %s";

// Every text above, for the check that the English language file has them.
inline std::vector<const char*> ConnectionTestTexts() {
  return {kConnectionTestHeaderText,
          kResolveStepText,
          kConnectStepText,
          kLoginStepText,
          kIndexPageStepText,
          kLogoffStepText,
          kStepPassedText,
          kStepPassedWithText,
          kStepFailedText,
          kPageLengthText,
          kAllStepsPassedText,
          kConnectionTestStoppedText,
          kNoServerAddressText,
          kUnknownHostText,
          kResolverFailedText,
          kNoAnswerText,
          kConnectionRefusedText,
          kUnreachableText,
          kConnectionEndedText,
          kWrongCredentialsText,
          kClientVersionTooOldText,
          kClientVersionTooNewText,
          kNoFileIDText,
          kPageCallRefusedText,
          kNoPageServiceText,
          kNoPageText,
          kUnexpectedErrorText};
}
