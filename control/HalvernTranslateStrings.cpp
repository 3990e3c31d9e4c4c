// Placeholder until the i18n branch lands: walks the usual text properties,
// tab texts and combo-box items.
#include "control/HalvernTranslateStrings.h"

#include <QComboBox>
#include <QTabWidget>
#include <QVariant>
#include <fstream>
#include <functional>

#include "control/HalvernI18n.h"

namespace {

constexpr const char* kTextProperties[] = {"text", "title", "windowTitle", "toolTip",
                                           "placeholderText"};

using TTextVisitor = std::function<QString(const QString&)>;

void VisitTexts(QObject* object, const TTextVisitor& visit) {
  for (const char* name : kTextProperties) {
    const QVariant value = object->property(name);
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
      object->setProperty(name, visit(value.toString()));
    }
  }
  if (auto* tabs = qobject_cast<QTabWidget*>(object)) {
    for (int i = 0; i < tabs->count(); ++i) tabs->setTabText(i, visit(tabs->tabText(i)));
  }
  if (auto* combo = qobject_cast<QComboBox*>(object)) {
    for (int i = 0; i < combo->count(); ++i) combo->setItemText(i, visit(combo->itemText(i)));
  }
  for (QObject* child : object->children()) VisitTexts(child, visit);
}

}  // namespace

void TranslateStrings(const THalvernI18nManager& i18n, QObject* root) {
  VisitTexts(root, [&](const QString& text) {
    return QString::fromStdString(i18n.Translate(text.toStdString()));
  });
}

std::map<int32_t, std::string> CollectStrings(QObject* root) {
  std::map<int32_t, std::string> texts;
  VisitTexts(root, [&](const QString& text) {
    texts[THalvernI18nManager::GetStringHash(text.toStdString())] = text.toStdString();
    return text;
  });
  return texts;
}

void WriteExtractedStrings(const std::string& file_name,
                           const std::map<int32_t, std::string>& texts) {
  std::ofstream file(file_name, std::ios::trunc);
  file << "[Dictionary]\r\n";
  for (const auto& [key, text] : texts) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<uint32_t>(key));
    file << hex << '=' << text << "\r\n";
  }
}
