// Translating the texts of a window after it has been built, and gathering
// those texts for a language file.
//
// The walk visits the root and every object below it in the Qt object
// tree, children in order, each object once, and takes the texts a user
// reads: window titles and tool tips of every widget, the texts of labels
// and buttons (push buttons, check boxes, radio buttons, tool buttons), the
// titles of group boxes, the tab texts of tab bars (those of a QTabWidget
// included), the display texts of combo box items (never their data, which
// is the value the program works with), the placeholder texts of line
// edits, the name filters of file dialogs and the texts of actions.
//
// Objects are visited whether or not they have an objectName: a Qt window
// is built in code, where most widgets carry no name, and the unnamed
// helpers Qt adds (layouts, a tab widget's page stack) hold no such text.
//
// Texts set by the window's own code before the walk are looked up with the
// value they have then, so a text already filled with values (a version
// number) finds no translation and stays as it is.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "i18n/HalvernI18n.h"

class QObject;

// Replaces every text that has a translation in `manager`.
void TranslateStrings(const THalvernI18nManager& manager, QObject* root);

// The same texts, untranslated and non-empty, keyed by their hash.
std::map<int32_t, std::string> CollectStrings(QObject* root);

// Writes `texts` (hash to text, as CollectStrings gives them) as a language
// file whose translations are the texts themselves, ready for a translator.
// Raises EHalvernFileHandleError when the file cannot be written.
void WriteExtractedStrings(const std::string& file_name,
                           const std::map<int32_t, std::string>& texts);
