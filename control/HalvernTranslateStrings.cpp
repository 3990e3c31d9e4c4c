#include "control/HalvernTranslateStrings.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QTabBar>
#include <QWidget>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// One text of an object that a user reads, and how to replace it.
struct TObjectText {
  QString Text;
  std::function<void(const QString&)> Replace;
};

using TObjectTexts = std::vector<TObjectText>;

// Adds a text that is there; an empty one has nothing to translate.
void Add(TObjectTexts& texts, const QString& text, std::function<void(const QString&)> replace) {
  if (!text.isEmpty()) texts.push_back({text, std::move(replace)});
}

void AddWidgetTexts(QWidget* widget, TObjectTexts& texts) {
  Add(texts, widget->windowTitle(), [widget](const QString& t) { widget->setWindowTitle(t); });
  Add(texts, widget->toolTip(), [widget](const QString& t) { widget->setToolTip(t); });
}

void AddTabTexts(QTabBar* tabs, TObjectTexts& texts) {
  for (int i = 0; i < tabs->count(); ++i) {
    Add(texts, tabs->tabText(i), [tabs, i](const QString& t) { tabs->setTabText(i, t); });
    Add(texts, tabs->tabToolTip(i), [tabs, i](const QString& t) { tabs->setTabToolTip(i, t); });
  }
}

// The display text only: the item's data stays what the program stored.
void AddItemTexts(QComboBox* combo, TObjectTexts& texts) {
  for (int i = 0; i < combo->count(); ++i) {
    Add(texts, combo->itemText(i), [combo, i](const QString& t) { combo->setItemText(i, t); });
  }
}

void AddNameFilters(QFileDialog* dialog, TObjectTexts& texts) {
  const QStringList filters = dialog->nameFilters();
  for (int i = 0; i < filters.size(); ++i) {
    Add(texts, filters[i], [dialog, i](const QString& t) {
      QStringList changed = dialog->nameFilters();
      if (i < changed.size()) changed[i] = t;
      dialog->setNameFilters(changed);
    });
  }
}

// The translatable texts of one object, by the kinds of object it is.
TObjectTexts TextsOf(QObject* object) {
  TObjectTexts texts;
  if (auto* widget = qobject_cast<QWidget*>(object)) AddWidgetTexts(widget, texts);
  if (auto* label = qobject_cast<QLabel*>(object)) {
    Add(texts, label->text(), [label](const QString& t) { label->setText(t); });
  }
  if (auto* button = qobject_cast<QAbstractButton*>(object)) {
    Add(texts, button->text(), [button](const QString& t) { button->setText(t); });
  }
  if (auto* group = qobject_cast<QGroupBox*>(object)) {
    Add(texts, group->title(), [group](const QString& t) { group->setTitle(t); });
  }
  if (auto* edit = qobject_cast<QLineEdit*>(object)) {
    Add(texts, edit->placeholderText(), [edit](const QString& t) { edit->setPlaceholderText(t); });
  }
  if (auto* action = qobject_cast<QAction*>(object)) {
    Add(texts, action->text(), [action](const QString& t) { action->setText(t); });
  }
  // A QTabWidget keeps its tab texts in its tab bar, a child visited on its own.
  if (auto* tabs = qobject_cast<QTabBar*>(object)) AddTabTexts(tabs, texts);
  if (auto* combo = qobject_cast<QComboBox*>(object)) AddItemTexts(combo, texts);
  if (auto* dialog = qobject_cast<QFileDialog*>(object)) AddNameFilters(dialog, texts);
  return texts;
}

// Calls `handle` for `root` and every object below it, children in order,
// each object once.
class TObjectWalk {
 public:
  explicit TObjectWalk(std::function<void(QObject*)> handle) : FHandle(std::move(handle)) {}

  void Visit(QObject* object) {
    if (object == nullptr || !FVisited.insert(object).second) return;
    FHandle(object);
    // A copy: handling an object must not change the list being walked.
    const QObjectList children = object->children();
    for (QObject* child : children) Visit(child);
  }

 private:
  std::function<void(QObject*)> FHandle;
  std::unordered_set<QObject*> FVisited;
};

}  // namespace

void TranslateStrings(const THalvernI18nManager& manager, QObject* root) {
  TObjectWalk walk([&manager](QObject* object) {
    for (const TObjectText& text : TextsOf(object)) {
      const std::string builtin = text.Text.toStdString();
      const std::string translated = manager.Translate(builtin);
      if (translated != builtin) text.Replace(QString::fromStdString(translated));
    }
  });
  walk.Visit(root);
}

std::map<int32_t, std::string> CollectStrings(QObject* root) {
  std::map<int32_t, std::string> collected;
  TObjectWalk walk([&collected](QObject* object) {
    for (const TObjectText& text : TextsOf(object)) {
      const std::string builtin = text.Text.toStdString();
      collected.emplace(THalvernI18nManager::GetStringHash(builtin), builtin);
    }
  });
  walk.Visit(root);
  return collected;
}

void WriteExtractedStrings(const std::string& file_name,
                           const std::map<int32_t, std::string>& texts) {
  THalvernI18nManager extracted;
  extracted.MergeStrings(texts);
  extracted.SaveStrings(file_name);
}
