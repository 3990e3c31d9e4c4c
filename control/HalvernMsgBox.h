// THalvernMsgBox: a message box set up by properties and shown with Execute,
// so that the program's boxes look and answer alike. The box is a
// QMessageBox; its answer is mapped to THalvernMsgBoxResult, and every
// answer but OK, Abort, Retry, Ignore, Yes and No (Cancel, closing the box)
// is mbrCancel.
//
// ShowApplicationError is the program's standard error box: the message with
// a final full stop, under the application title.
#pragma once

#include <QMessageBox>
#include <memory>
#include <string>
#include <vector>

class QWidget;

// The caption of a message box that sets none (a built-in text).
inline constexpr const char* kMsgBoxDefaultCaption = "Fehler";

enum THalvernMsgBoxButtons {
  mbbOK,
  mbbOKCancel,
  mbbYesNo,
  mbbYesNoCancel,
  mbbRetryCancel,
  mbbAbortRetryIgnore
};
enum THalvernMsgBoxIcon { mbiQuestion, mbiExclamation, mbiInformation, mbiError };
// Which window the box belongs to: none (the application), the program's main
// window, the active window, or the window of the box's owner.
enum THalvernMsgBoxParent { mbpApplication, mbpMainWindow, mbpActiveWindow, mbpOwner };
enum THalvernMsgBoxResult { mbrOK, mbrCancel, mbrYes, mbrNo, mbrRetry, mbrAbort, mbrIgnore };

class THalvernMsgBox {
 public:
  // `owner`: the widget the box is placed on (for mbpOwner), or none.
  explicit THalvernMsgBox(QWidget* owner = nullptr);

  THalvernMsgBoxButtons Buttons = mbbOK;
  // The built-in text "Fehler" unless set.
  std::string Caption;
  // 1 to 4: which of the buttons is the default; the first for any other value.
  int DefaultButton = 1;
  THalvernMsgBoxIcon Icon = mbiError;
  std::vector<std::string> MsgText;
  THalvernMsgBoxParent Parent = mbpApplication;

  THalvernMsgBoxResult Execute();
  // The message text used as a format ("%s") with `arguments` first; the
  // plain Execute shows it as it is.
  THalvernMsgBoxResult Execute(const std::vector<std::string>& arguments);

  // The box Execute shows, with `text` as its message.
  std::unique_ptr<QMessageBox> CreateBox(const std::string& text) const;

 private:
  QWidget* ParentWindow() const;

  QWidget* FOwner;
};

THalvernMsgBoxResult MsgBoxResultOf(int answer);

// `message` with a final full stop unless it already ends a sentence.
std::string WithFinalFullStop(const std::string& message);

// The program's standard error box: `message` with a final full stop, under
// the application's title, with an error icon and one OK button.
void ShowApplicationError(const std::string& message);
