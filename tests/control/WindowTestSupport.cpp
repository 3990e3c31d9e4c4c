/*
 * Implements the window tests' helpers. SaveConfiguration writes fixed server settings, lets the
 * caller change them, then saves. TDialogRecorder answers each dialog its runner scope hands it: a
 * message box, a file dialog, or anything else. TLauncherStub writes a shell script named xdg-open
 * into a temporary bin folder, puts that folder first on PATH, and reads back the record.* files
 * the script writes. The setters and readers share only those files, so SetExitCode and SetSleep
 * take effect only if called before the program under test runs xdg-open.
 */
#include "WindowTestSupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

void SaveConfiguration(const std::function<void(TFRLInfoServerOptions&)>& change) {
  TFRLInfoServerOptions options(false);
  options.SetServerAddress("127.0.0.1");
  options.SetServerPort(8100);
  options.SetPollTime(60000);
  options.SetMinFileSizeForComp(8192);
  change(options);
  options.SavePreferences();
}

// The lambda captures this, so every dialog the scope sees is answered through this object's
// current fields while FScope lives.
TDialogRecorder::TDialogRecorder() : FScope([this](QDialog& dialog) { return Answer(dialog); }) {}

int TDialogRecorder::Answer(QDialog& dialog) {
  if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
    Messages.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon(),
                        box->parentWidget()});
    // The chosen StandardButton becomes the dialog's result; the box's text, icon and parent were
    // copied above.
    return MessageAnswer;
  }
  if (auto* file_dialog = qobject_cast<QFileDialog*>(&dialog)) {
    ++FileDialogs;
    return FileDialogAnswer(*file_dialog);
  }
  return OtherDialogAnswer(dialog);
}

TLauncherStub::TLauncherStub() {
  const std::string bin = FFolder.File("bin");
  std::filesystem::create_directory(bin);
  const std::string record = FFolder.File("record");
  const std::string script = bin + "/xdg-open";
  // The script empties record.args, then appends each argument followed by a NUL byte, so
  // arguments holding spaces or newlines stay whole. It writes pwd to record.pwd and sleeps only
  // if record.sleep exists. It exits with record.exit's content, or 0 when that file is missing.
  WriteFileText(script,
                "#!/bin/sh\n"
                ": > '" +
                    record +
                    ".args'\n"
                    "for argument in \"$@\"; do printf '%s\\0' \"$argument\" >> '" +
                    record +
                    ".args'; done\n"
                    "pwd > '" +
                    record +
                    ".pwd'\n"
                    "[ -f '" +
                    record + ".sleep' ] && sleep \"$(cat '" + record +
                    ".sleep')\"\n"
                    "exit \"$(cat '" +
                    record + ".exit' 2>/dev/null || echo 0)\"\n");
  chmod(script.c_str(), 0755);
  const char* path = std::getenv("PATH");
  // Without a PATH the stub falls back to /usr/bin:/bin, so sh can still find cat and sleep.
  FPath.emplace("PATH", bin + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
}

void TLauncherStub::SetExitCode(int exit_code) const {
  WriteFileText(FFolder.File("record.exit"), std::to_string(exit_code));
}

void TLauncherStub::SetSleep(int seconds) const {
  WriteFileText(FFolder.File("record.sleep"), std::to_string(seconds));
}

bool TLauncherStub::WasStarted() const {
  // The script's first line creates record.args even when there are no arguments, so its existence
  // marks a start.
  return std::filesystem::exists(FFolder.File("record.args"));
}

std::vector<std::string> TLauncherStub::Arguments() const {
  std::vector<std::string> arguments;
  std::istringstream stream(ReadFileText(FFolder.File("record.args")));
  std::string argument;
  while (std::getline(stream, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

std::string TLauncherStub::WorkingFolder() const {
  std::string folder = ReadFileText(FFolder.File("record.pwd"));
  // pwd ends its output with a newline; only that one is removed.
  if (!folder.empty() && folder.back() == '\n') folder.pop_back();
  return folder;
}
