/*
 * Builds both windows unfilled against a default translation manager and collects their texts. It
 * then adds the message texts under their hash keys and writes the whole map as one language file.
 */
#include "control/ControlExtractStrings.h"

#include <map>
#include <memory>

#include "control/ControlProgram.h"
#include "control/HalvernTranslateStrings.h"
#include "control/fMain.h"
#include "control/fUpdateAssist.h"
#include "i18n/HalvernI18n.h"

void ExtractControlStrings(const std::string& file_name) {
  const THalvernI18nManager untranslated;
  const std::unique_ptr<TMainForm> window = TAbstractForm::CreateUnfilled<TMainForm>(
      untranslated, std::make_unique<TFRLInfoServerOptions>(false), TMainFormSettings{});
  std::map<int32_t, std::string> texts = CollectStrings(window.get());
  const std::unique_ptr<TUpdateAssistForm> assistant =
      TAbstractForm::CreateUnfilled<TUpdateAssistForm>(untranslated, "", "");
  // merge leaves an entry in the second map when its key already exists, so the main window's text
  // wins on a shared key.
  texts.merge(CollectStrings(assistant.get()));
  for (const std::string& text : ControlMessageTexts()) {
    // Keyed by the text's hash, the same key a lookup uses; operator[] replaces a window text
    // under the same key.
    texts[THalvernI18nManager::GetStringHash(text)] = text;
  }
  WriteExtractedStrings(file_name, texts);
}
