/*
 * Converts between settings and the controls that show them, choosing the conversion by the
 * control's runtime class in both directions. FillSettingControl reads through the setting's
 * accessor and writes the control; StoreSettingControl reads the control and writes back through
 * the same accessor. Drop-down lists match entries by the code stored as item data, not by the
 * display text.
 */
#include "control/SettingControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <stdexcept>
#include <string>

#include "control/ControlWidgets.h"
#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernText.h"

namespace {

std::string TextOf(const QString& text) {
  return text.toStdString();
}

// Raised for a control kind that no conversion covers. It is a std::logic_error because it stems
// from how the window is built, not from what the user typed.
[[noreturn]] void RaiseNoSettingControl(const QWidget& control, const TFRLSetting& setting) {
  throw std::logic_error("the control " + TextOf(control.objectName()) + " of the setting " +
                         setting.Name + " is of a kind that cannot show it");
}

// --- number fields ---------------------------------------------------------------------

int ShownSteps(const TSettingSpinBox& field, const TFRLSetting& setting, int64_t number) {
  // A number never set: a new configuration holds 0 until a file is loaded.
  if (number == 0) number = std::get<int64_t>(FRLSettingDefault(setting));
  // Divides by the unit, rounding down, then clamps into the field's range: 300000 ms with unit
  // 60000 shows 5 steps, and a number above the maximum shows the maximum.
  return static_cast<int>(
      std::clamp<int64_t>(number / field.Unit(), field.minimum(), field.maximum()));
}

int64_t StoredNumber(const TSettingSpinBox& field) {
  const std::string text = TextOf(field.text());
  int32_t steps = 0;
  // Without a fallback, a non-numeric text makes StrToInt raise the conversion error that
  // StoreSettingControl passes on; with one, the fallback steps stand in.
  if (!field.NoNumberSteps()) {
    steps = StrToInt(text);
  } else if (!TryStrToInt(text, steps)) {
    steps = *field.NoNumberSteps();
  }
  return steps * field.Unit();
}

// --- Booleans ---------------------------------------------------------------------------

// `button` for true, the other button of its group for false.
void CheckRadioButton(QRadioButton& button, bool value) {
  if (value) {
    button.setChecked(true);
    return;
  }
  if (button.group() == nullptr) {
    throw std::logic_error("the radio button " + TextOf(button.objectName()) + " has no group");
  }
  // Checks every other button of the group; in an exclusive group that unchecks `button`.
  for (QAbstractButton* other : button.group()->buttons()) {
    if (other != &button) other->setChecked(true);
  }
}

// --- fixed choices -----------------------------------------------------------------------

int ChoiceIndex(const QComboBox& list, const std::string& value) {
  // The last entry whose stored code matches wins; -1 when none does, which clears the list's
  // selection.
  int shown = -1;
  for (int i = 0; i < list.count(); ++i) {
    if (SameTextAscii(TextOf(list.itemData(i).toString()), value)) shown = i;
  }
  return shown;
}

// The chosen entry's code; the value as it was when no entry is chosen or
// the chosen one is the value in another letter case, so that a value the
// list cannot carry, or carries only so, is not lost by merely showing it.
std::string ChosenValue(const QComboBox& list, const std::string& value) {
  const std::string chosen = TextOf(list.currentData().toString());
  return chosen.empty() || SameTextAscii(chosen, value) ? value : chosen;
}

const TFRLSetting& SettingOfControl(const char* name) {
  for (const TFRLSetting& setting : FRLSettings()) {
    if (setting.Widget != nullptr && std::string(setting.Widget) == name) return setting;
  }
  throw std::logic_error(std::string("no setting has the control ") + name);
}

}  // namespace

QComboBox* SettingChoiceList(const char* name) {
  auto* list = Named(new QComboBox, name);
  // The display text is the entry's name and the item data its code, so translating the texts
  // leaves untouched the codes that ChoiceIndex and ChosenValue compare.
  for (const TFRLSettingChoice& choice : SettingOfControl(name).Choices) {
    list->addItem(choice.Name, choice.Code);
  }
  return list;
}

void FillSettingControl(QWidget& control, const TFRLSetting& setting,
                        const TFRLInfoServerOptions& options) {
  // Read once up front; std::get below throws std::bad_variant_access if the setting's value kind
  // does not fit the control.
  const TFRLSettingValue value = setting.Access.Get(options);
  if (auto* edit = qobject_cast<QLineEdit*>(&control)) {
    edit->setText(QString::fromStdString(FRLSettingText(setting, options)));
  } else if (auto* field = dynamic_cast<TSettingSpinBox*>(&control)) {
    field->setValue(ShownSteps(*field, setting, std::get<int64_t>(value)));
  } else if (auto* box = qobject_cast<QCheckBox*>(&control)) {
    box->setChecked(std::get<bool>(value));
  } else if (auto* button = qobject_cast<QRadioButton*>(&control)) {
    CheckRadioButton(*button, std::get<bool>(value));
  } else if (auto* list = qobject_cast<QComboBox*>(&control)) {
    list->setCurrentIndex(ChoiceIndex(*list, std::get<std::string>(value)));
  } else {
    RaiseNoSettingControl(control, setting);
  }
}

void StoreSettingControl(const QWidget& control, const TFRLSetting& setting,
                         TFRLInfoServerOptions& options) {
  TFRLSettingValue value;
  if (const auto* edit = qobject_cast<const QLineEdit*>(&control)) {
    value = FRLSettingValueOfText(setting, TextOf(edit->text()));
  } else if (const auto* field = dynamic_cast<const TSettingSpinBox*>(&control)) {
    value = StoredNumber(*field);
  } else if (const auto* box = qobject_cast<const QCheckBox*>(&control)) {
    value = box->isChecked();
  } else if (const auto* button = qobject_cast<const QRadioButton*>(&control)) {
    value = button->isChecked();
  } else if (const auto* list = qobject_cast<const QComboBox*>(&control)) {
    // The list needs the stored value so it can keep it when no entry is chosen, or only a
    // letter-case variant of it.
    value = ChosenValue(*list, std::get<std::string>(setting.Access.Get(options)));
  } else {
    RaiseNoSettingControl(control, setting);
  }
  setting.Access.Set(options, value);
}
