// Placeholder until the i18n branch lands: translating and collecting the
// texts of a Qt window, with the interface that branch provides.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class QObject;
class THalvernI18nManager;

void TranslateStrings(const THalvernI18nManager& i18n, QObject* root);
std::map<int32_t, std::string> CollectStrings(QObject* root);
void WriteExtractedStrings(const std::string& file_name,
                           const std::map<int32_t, std::string>& texts);
