#include "control/UpdateCheck.h"

#include <memory>

#include "control/HalvernDialogs.h"
#include "control/HalvernMsgBox.h"
#include "control/HalvernURLDownload.h"
#include "control/HalvernWaitCursor.h"
#include "control/fUpdateAssist.h"
#include "foundation/HalvernBuiltInText.h"

namespace {

void NoUpdateAvailableMsgBox(QWidget* owner) {
  THalvernMsgBox box(owner);
  box.Caption = HalvernBuiltInText(kNoUpdateAvailableCaption);
  box.Buttons = mbbOK;
  box.Icon = mbiInformation;
  box.Parent = mbpOwner;
  box.MsgText = {HalvernBuiltInText(kNoUpdateAvailableText)};
  box.Execute();
}

}  // namespace

bool CheckForUpdate(QWidget* owner, const THalvernI18nManager& i18n, const std::string& language,
                    const std::string& product_version) {
  const std::unique_ptr<TUpdateAssistForm> form =
      TAbstractForm::Create<TUpdateAssistForm>(i18n, product_version, UpdateInfoURL(language));
  bool available = false;
  {
    const THalvernWaitCursorScope wait_cursor;
    available = form->Manager().CheckForUpdate();
  }
  if (!available) {
    NoUpdateAvailableMsgBox(owner);
    return false;
  }
  return RunHalvernDialog(*form) == QDialog::Accepted;
}

std::vector<std::string> UpdateMessageTexts() {
  return {kNoUpdateInformation, kNoUpdateAvailableCaption, kNoUpdateAvailableText,
          kDamagedSetupText,    kUnverifiableSetupText,    kDownloadAbortedMessage,
          kAskUserAbortCaption, kAskUserAbortText,         kDownloadingText,
          kDownloadErrorText,   kDownloadAbortedText,      kDomainNotFoundText,
          kFileNotFoundText,    kUnknownDownloadErrorText};
}
