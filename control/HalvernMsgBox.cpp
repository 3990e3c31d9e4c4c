/*
 * Shows message boxes configured through THalvernMsgBox's public fields. Execute joins MsgText
 * into one text, optionally filling it with arguments through FormatWithTexts, and CreateBox turns
 * it into a plain-text QMessageBox with the icon, button set and default button the fields select,
 * parented to the window that Parent picks. RunHalvernDialog runs the box and MsgBoxResultOf maps
 * its answer; ShowApplicationError uses a box with default fields and the application name as
 * caption.
 */
#include "control/HalvernMsgBox.h"

#include <QApplication>
#include <QWidget>

#include "control/HalvernDialogs.h"
#include "control/HalvernTextFormat.h"
#include "foundation/HalvernBuiltInText.h"

namespace {

using TButtonList = std::vector<QMessageBox::StandardButton>;

// The buttons of each set, in the order they are counted for DefaultButton.
TButtonList ButtonsOf(THalvernMsgBoxButtons buttons) {
  switch (buttons) {
    case mbbOK:
      return {QMessageBox::Ok};
    case mbbOKCancel:
      return {QMessageBox::Ok, QMessageBox::Cancel};
    case mbbYesNo:
      return {QMessageBox::Yes, QMessageBox::No};
    case mbbYesNoCancel:
      return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case mbbRetryCancel:
      return {QMessageBox::Retry, QMessageBox::Cancel};
    case mbbAbortRetryIgnore:
      return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
  }
  // Reached only for a value outside the enumeration, as is the fallback of IconOf.
  return {QMessageBox::Ok};
}

QMessageBox::Icon IconOf(THalvernMsgBoxIcon icon) {
  switch (icon) {
    case mbiQuestion:
      return QMessageBox::Question;
    case mbiExclamation:
      return QMessageBox::Warning;
    case mbiInformation:
      return QMessageBox::Information;
    case mbiError:
      return QMessageBox::Critical;
  }
  return QMessageBox::Critical;
}

// The first visible top-level window that belongs to no other window.
QWidget* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // The order of topLevelWidgets decides which window is used when several qualify.
    if (widget->isVisible() && widget->parentWidget() == nullptr) return widget;
  }
  return nullptr;
}

// Line ends as Qt shows them; texts from the system may carry CR LF.
std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  QString qt_text = QString::fromStdString(text);
  // Example: {"Disk full\r\nRetry?", "Now"} becomes "Disk full\nRetry?\nNow".
  qt_text.replace("\r\n", "\n");
  return qt_text.toStdString();
}

}  // namespace

THalvernMsgBox::THalvernMsgBox(QWidget* owner)
    : Caption(HalvernBuiltInText(kMsgBoxDefaultCaption)), FOwner(owner) {}

THalvernMsgBoxResult THalvernMsgBox::Execute() {
  const std::unique_ptr<QMessageBox> box = CreateBox(JoinedLines(MsgText));
  return MsgBoxResultOf(RunHalvernDialog(*box));
}

THalvernMsgBoxResult THalvernMsgBox::Execute(const std::vector<std::string>& arguments) {
  const std::unique_ptr<QMessageBox> box =
      CreateBox(FormatWithTexts(JoinedLines(MsgText), arguments));
  return MsgBoxResultOf(RunHalvernDialog(*box));
}

std::unique_ptr<QMessageBox> THalvernMsgBox::CreateBox(const std::string& text) const {
  auto box = std::make_unique<QMessageBox>(ParentWindow());
  box->setWindowTitle(QString::fromStdString(Caption));
  box->setText(QString::fromStdString(text));
  // Plain text, so a message containing '<' is not taken as markup.
  box->setTextFormat(Qt::PlainText);
  box->setIcon(IconOf(Icon));
  const TButtonList buttons = ButtonsOf(Buttons);
  for (const QMessageBox::StandardButton button : buttons) box->addButton(button);
  const bool valid_default =
      DefaultButton >= 1 && DefaultButton <= static_cast<int>(buttons.size());
  // Example: DefaultButton 3 with mbbYesNoCancel makes Cancel the default; with mbbYesNo it falls
  // back to Yes.
  box->setDefaultButton(buttons[valid_default ? DefaultButton - 1 : 0]);
  return box;
}

QWidget* THalvernMsgBox::ParentWindow() const {
  switch (Parent) {
    case mbpApplication:
      return nullptr;
    case mbpMainWindow:
      return MainWindow();
    case mbpActiveWindow:
      return QApplication::activeWindow();
    case mbpOwner:
      // window() is the owner's top-level window; without an owner the active window is used, as
      // for mbpActiveWindow.
      return FOwner != nullptr ? FOwner->window() : QApplication::activeWindow();
  }
  return nullptr;
}

THalvernMsgBoxResult MsgBoxResultOf(int answer) {
  switch (answer) {
    case QMessageBox::Ok:
      return mbrOK;
    case QMessageBox::Abort:
      return mbrAbort;
    case QMessageBox::Retry:
      return mbrRetry;
    case QMessageBox::Ignore:
      return mbrIgnore;
    case QMessageBox::Yes:
      return mbrYes;
    case QMessageBox::No:
      return mbrNo;
    default:
      // Covers Cancel, Close and any code not listed.
      return mbrCancel;
  }
}

std::string WithFinalFullStop(const std::string& message) {
  // An empty message stays empty; "Saved" becomes "Saved." while "Done!" is kept.
  if (message.empty() || message.back() == '.' || message.back() == '!' || message.back() == '?') {
    return message;
  }
  return message + ".";
}

void ShowApplicationError(const std::string& message) {
  THalvernMsgBox box;
  // Replaces the built-in default caption; the other fields keep their defaults: one OK button, an
  // error icon and no parent.
  box.Caption = QCoreApplication::applicationName().toStdString();
  box.MsgText = {WithFinalFullStop(message)};
  box.Execute();
}
