// The settings window's controls of the settings (options/FRLSettings.h):
// each shows its setting's value and copies it back, by the kind of
// control it is:
//
//   QLineEdit        the setting's text (FRLSettingText): texts, the
//                    password in clear text, the GUID braced; copied back
//                    with FRLSettingValueOfText ("'%s' is not a valid GUID
//                    value")
//   TSettingSpinBox  a number, in steps of the field's unit, within the
//                    field's range; a number never set (0) shows the
//                    setting's default
//   QCheckBox        a Boolean
//   QRadioButton     a Boolean: this button checked for true, else the
//                    other button of its QButtonGroup
//   QComboBox        a setting with a fixed choice: the entry carrying the
//                    value, whatever its letter case; a value that no entry
//                    carries, or one the entry shows in another letter case,
//                    is kept unless another entry is chosen
#pragma once

#include <QSpinBox>
#include <cstdint>
#include <optional>

#include "options/FRLInfoServerOptions.h"
#include "options/FRLSettings.h"

class QComboBox;

// A number field of a setting. It shows the setting in steps of `unit`
// (60000: milliseconds as minutes), rounded down. A text that is no number
// counts as `no_number_steps` when given, and is refused with "'%s' is not
// a valid integer value" otherwise.
class TSettingSpinBox : public QSpinBox {
 public:
  explicit TSettingSpinBox(int64_t unit = 1, std::optional<int> no_number_steps = std::nullopt)
      : FUnit(unit), FNoNumberSteps(no_number_steps) {}

  int64_t Unit() const { return FUnit; }
  std::optional<int> NoNumberSteps() const { return FNoNumberSteps; }

 private:
  int64_t FUnit;
  std::optional<int> FNoNumberSteps;
};

// A drop-down list of the entries of the setting whose control is named
// `name`, each carrying its code.
QComboBox* SettingChoiceList(const char* name);

// Shows the setting's value in `control`.
void FillSettingControl(QWidget& control, const TFRLSetting& setting,
                        const TFRLInfoServerOptions& options);

// Copies `control` into the setting; raises EConvertError when its text does
// not convert.
void StoreSettingControl(const QWidget& control, const TFRLSetting& setting,
                         TFRLInfoServerOptions& options);
