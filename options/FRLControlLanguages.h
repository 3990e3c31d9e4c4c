// The languages the configuration programs offer: the entries of the
// settings window's language list, in its order, and what ferulan-config
// takes for the setting Language. Without Qt, so that both programs use
// this one list.
#pragma once

struct TControlLanguage {
  // What the configuration's Language holds.
  const char* Code;
  // The list entry (German; the window translates it with its other texts).
  const char* Name;
};

inline constexpr TControlLanguage kControlLanguages[] = {
    {"DE", "Deutsch"},
    {"EN", "Englisch"},
    {"IT", "Italienisch"},
};
