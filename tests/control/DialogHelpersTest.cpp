// The dialog building blocks: the counted wait cursor, the message box and
// its answers, the folder browser, text formats and the error box's full stop.
#include <gtest/gtest.h>

#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "control/ControlProgram.h"
#include "control/HalvernFolderBrowser.h"
#include "control/HalvernMsgBox.h"
#include "control/HalvernTextFormat.h"
#include "control/HalvernWaitCursor.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// --- wait cursor --------------------------------------------------------------------

bool WaitCursorShown() {
  // overrideCursor gives the top of Qt's override-cursor stack, or null when none is set.
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

TEST(WaitCursorTest, NestedStartsKeepTheWaitCursorUntilTheLastStop) {
  THalvernWaitCursor& wait = THalvernWaitCursor::Instance();
  wait.Start();
  wait.Start();
  // Two starts and one stop leave a count of 1, and the wait cursor stays.
  wait.Stop();
  EXPECT_TRUE(WaitCursorShown());
  EXPECT_EQ(wait.WaitCount(), 1);
  wait.Stop();
  // The last stop removes the override, so none is left at all.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(wait.WaitCount(), 0);
}

TEST(WaitCursorTest, AStopWithoutAStartLeavesTheCursorAlone) {
  QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
  // A stop at a count of zero must not pop an override that someone else set, and the count must
  // not go below zero.
  THalvernWaitCursor::Instance().Stop();
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
  EXPECT_EQ(THalvernWaitCursor::Instance().WaitCount(), 0);
  QGuiApplication::restoreOverrideCursor();
}

TEST(WaitCursorTest, TheScopeRemovesTheCursorWhenAnExceptionLeavesIt) {
  try {
    // The scope starts the wait cursor when it is made and stops it when it is destroyed, which
    // also happens as the exception unwinds.
    const THalvernWaitCursorScope wait;
    EXPECT_TRUE(WaitCursorShown());
    throw std::runtime_error("failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// --- message box ---------------------------------------------------------------------

TEST(MsgBoxTest, EveryAnswerButOkAbortRetryIgnoreYesAndNoIsCancel) {
  // QDialog::Rejected is what the dialog returns when it is closed without a button; like Close,
  // it counts as Cancel.
  const std::pair<int, THalvernMsgBoxResult> cases[] = {
      {QMessageBox::Ok, mbrOK},         {QMessageBox::Abort, mbrAbort},
      {QMessageBox::Retry, mbrRetry},   {QMessageBox::Ignore, mbrIgnore},
      {QMessageBox::Yes, mbrYes},       {QMessageBox::No, mbrNo},
      {QMessageBox::Cancel, mbrCancel}, {QMessageBox::Close, mbrCancel},
      {QDialog::Rejected, mbrCancel},
  };
  for (const auto& [answer, result] : cases) EXPECT_EQ(MsgBoxResultOf(answer), result) << answer;
}

TEST(MsgBoxTest, TheBoxHasTheButtonsIconAndDefaultButtonOfItsProperties) {
  struct TCase {
    THalvernMsgBoxButtons Buttons;
    int DefaultButton;
    QMessageBox::StandardButtons Expected;
    QMessageBox::StandardButton Default;
  };
  // DefaultButton is a 1-based position among the box's buttons in their listed order. A position
  // past the last button, such as 4 for Yes and No, falls back to the first button.
  const TCase cases[] = {
      {mbbOK, 1, QMessageBox::Ok, QMessageBox::Ok},
      {mbbOKCancel, 2, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel},
      {mbbYesNo, 2, QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
      {mbbYesNoCancel, 3, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
       QMessageBox::Cancel},
      {mbbRetryCancel, 1, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry},
      {mbbAbortRetryIgnore, 2, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
       QMessageBox::Retry},
      {mbbYesNo, 4, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Buttons);
    THalvernMsgBox box;
    box.Buttons = c.Buttons;
    box.DefaultButton = c.DefaultButton;
    box.Icon = mbiQuestion;
    const auto shown = box.CreateBox("Text");
    EXPECT_EQ(shown->standardButtons(), c.Expected);
    EXPECT_EQ(shown->standardButton(shown->defaultButton()), c.Default);
    EXPECT_EQ(shown->icon(), QMessageBox::Question);
  }
}

TEST(MsgBoxTest, ExecuteShowsTheLinesUnderTheCaptionAndMapsTheAnswer) {
  TDialogRecorder dialogs;
  // The recorder answers in place of a user.
  dialogs.MessageAnswer = QMessageBox::Cancel;
  THalvernMsgBox box;
  box.Buttons = mbbYesNoCancel;
  box.Icon = mbiInformation;
  // The lines are joined with "\n". %s stays as written when Execute gets no texts, and is filled
  // in when it does.
  box.MsgText = {"Erste Zeile", "Zweite Zeile mit %s"};
  EXPECT_EQ(box.Execute(), mbrCancel);
  dialogs.MessageAnswer = QMessageBox::No;
  EXPECT_EQ(box.Execute({"Wert"}), mbrNo);
  ASSERT_EQ(dialogs.Messages.size(), 2u);
  // The caption a box does not set, the lines one below the other.
  EXPECT_EQ(dialogs.Messages[0].Caption, kMsgBoxDefaultCaption);
  EXPECT_EQ(dialogs.Messages[0].Text, "Erste Zeile\nZweite Zeile mit %s");
  EXPECT_EQ(dialogs.Messages[1].Text, "Erste Zeile\nZweite Zeile mit Wert");
  EXPECT_EQ(dialogs.Messages[0].Icon, QMessageBox::Information);
}

TEST(MsgBoxTest, TheBoxBelongsToTheWindowItsParentSettingNames) {
  QWidget window;
  auto* owner = new QPushButton(&window);
  window.show();
  TDialogRecorder dialogs;
  // The owner is a button inside `window`; for mbpOwner and mbpMainWindow the box gets that window
  // as parent, and for mbpApplication it gets none.
  THalvernMsgBox box(owner);
  box.Parent = mbpOwner;
  box.Execute();
  box.Parent = mbpApplication;
  box.Execute();
  box.Parent = mbpMainWindow;
  box.Execute();
  ASSERT_EQ(dialogs.Messages.size(), 3u);
  EXPECT_EQ(dialogs.Messages[0].Parent, &window);
  EXPECT_EQ(dialogs.Messages[1].Parent, nullptr);
  EXPECT_EQ(dialogs.Messages[2].Parent, &window);
}

TEST(MsgBoxTest, TheErrorBoxAddsAFinalFullStopAndUsesTheApplicationTitle) {
  TDialogRecorder dialogs;
  // The CR LF becomes a single LF, and a full stop is added because the last line ends without
  // one.
  ShowApplicationError("Systemfehler (Fehlercode: 5).\r\nZugriff verweigert");
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Caption, kApplicationTitle);
  EXPECT_EQ(dialogs.Messages[0].Text, "Systemfehler (Fehlercode: 5).\nZugriff verweigert.");
  EXPECT_EQ(dialogs.Messages[0].Icon, QMessageBox::Critical);

  // The full stop is added only when the text does not already end in ".", "!" or "?", and never
  // to empty text.
  const std::pair<std::string, std::string> cases[] = {
      {"'x' is not a valid integer value", "'x' is not a valid integer value."},
      {"Schon ein Satz.", "Schon ein Satz."},
      {"Ausruf!", "Ausruf!"},
      {"Frage?", "Frage?"},
      {"", ""},
  };
  for (const auto& [message, shown] : cases) EXPECT_EQ(WithFinalFullStop(message), shown);
}

TEST(TextFormatTest, EachPercentSTakesTheNextArgument) {
  struct TCase {
    std::string Format;
    std::vector<std::string> Arguments;
    std::string Text;
  };
  // Each %s takes the next text in order, and a missing text counts as empty; "%%" gives one "%".
  // A lone trailing % and other conversions such as %d stay as written, and spare texts are
  // ignored.
  const TCase cases[] = {
      {"Version %s", {"6.0.173"}, "Version 6.0.173"},
      {"Version %s", {""}, "Version "},
      {"%s und %s", {"a", "b"}, "a und b"},
      {"%s und %s", {"a"}, "a und "},
      {"100%% von %s", {"x"}, "100% von x"},
      {"ohne", {"x"}, "ohne"},
      {"Ende %", {}, "Ende %"},
      {"%d bleibt", {"x"}, "%d bleibt"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FormatWithTexts(c.Format, c.Arguments), c.Text);
}

// --- folder browser --------------------------------------------------------------------

TEST(FolderBrowserTest, TheSelectedPathLosesTrailingSlashesExceptTheRoot) {
  // Trailing slashes are removed, doubled ones too; a path made only of slashes becomes "/", and
  // an empty path stays empty.
  const std::pair<std::string, std::string> cases[] = {
      {"/", "/"},
      {"/srv/web/", "/srv/web"},
      {"/srv/web", "/srv/web"},
      {"/srv//", "/srv"},
      {"//", "/"},
      {"", ""},
  };
  THalvernFolderBrowser browser;
  for (const auto& [path, kept] : cases) {
    browser.SetSelectedPath(path);
    EXPECT_EQ(browser.SelectedPath(), kept) << path;
  }
}

TEST(FolderBrowserTest, ExecuteShowsAFolderDialogAtTheSelectedPathAndKeepsTheChoice) {
  const TTempFolder folder;
  fs::create_directory(folder.Path() / "start");
  fs::create_directory(folder.Path() / "chosen");
  TDialogRecorder dialogs;
  THalvernFolderBrowser browser;
  browser.Caption = "Webseiten-Ordner";
  browser.AdditionalText = "Ordner:";
  // The start path is given with a trailing slash; the dialog must open at the same folder without
  // it.
  browser.SetSelectedPath((folder.Path() / "start").string() + "/");
  // Stands in for the user: checks that the dialog chooses folders only, with the browser's
  // caption and label, then picks "chosen" and accepts.
  dialogs.FileDialogAnswer = [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(dialog.windowTitle(), "Webseiten-Ordner");
    EXPECT_EQ(dialog.labelText(QFileDialog::LookIn), "Ordner:");
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), (folder.Path() / "start").string());
    dialog.selectFile(QString::fromStdString((folder.Path() / "chosen").string()));
    return static_cast<int>(QDialog::Accepted);
  };
  EXPECT_TRUE(browser.Execute());
  EXPECT_EQ(browser.SelectedPath(), (folder.Path() / "chosen").string());

  // Cancelling returns false and clears the selected path; both Execute calls opened a dialog.
  dialogs.FileDialogAnswer = [](QFileDialog&) { return static_cast<int>(QDialog::Rejected); };
  EXPECT_FALSE(browser.Execute());
  EXPECT_EQ(browser.SelectedPath(), "");
  EXPECT_EQ(dialogs.FileDialogs, 2);
}

TEST(FolderBrowserTest, WithoutASelectedPathTheDialogStartsAtTheRootFolder) {
  TDialogRecorder dialogs;
  THalvernFolderBrowser browser;
  // With brDrives and no selected path, the dialog opens at the file system root "/".
  browser.RootFolder = brDrives;
  std::string start;
  dialogs.FileDialogAnswer = [&](QFileDialog& dialog) {
    start = dialog.directory().absolutePath().toStdString();
    return static_cast<int>(QDialog::Rejected);
  };
  browser.Execute();
  EXPECT_EQ(start, "/");
}

}  // namespace
