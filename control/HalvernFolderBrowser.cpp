/*
 * Lets the user pick a folder through a Qt directory dialog. CreateDialog builds the dialog from
 * the public properties, starting in SelectedPath or, when that is empty, in the folder
 * RootFolderPath gives for RootFolder. Execute runs it through RunHalvernDialog and stores the
 * choice through SetSelectedPath, so SelectedPath is both where the next run starts and the result
 * of the last one.
 */
#include "control/HalvernFolderBrowser.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

#include "control/HalvernDialogs.h"

namespace {

void CentreOnScreen(QWidget& dialog) {
  const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // Sizes the dialog first so that frameGeometry has its shown size when it is centred.
  dialog.adjustSize();
  QRect frame = dialog.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  dialog.move(frame.topLeft());
}

}  // namespace

std::string RootFolderPath(THalvernBrowseRoot root) {
  const auto location = [](QStandardPaths::StandardLocation where) {
    return QStandardPaths::writableLocation(where).toStdString();
  };
  switch (root) {
    case brDesktop:
      return location(QStandardPaths::DesktopLocation);
    case brDrives:
      return "/";
    case brPersonal:
      return location(QStandardPaths::DocumentsLocation);
    case brMyMusic:
      return location(QStandardPaths::MusicLocation);
    case brMyPictures:
      return location(QStandardPaths::PicturesLocation);
    case brMyVideo:
      return location(QStandardPaths::MoviesLocation);
    case brAppData:
      return location(QStandardPaths::GenericDataLocation);
  }
  // Reached only for a value outside the enumeration.
  return "/";
}

void THalvernFolderBrowser::SetSelectedPath(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  FSelectedPath = trimmed;
}

std::unique_ptr<QFileDialog> THalvernFolderBrowser::CreateDialog() const {
  auto dialog = std::make_unique<QFileDialog>(FOwner);
  // Qt's own dialog, so that it looks and answers the same on every desktop.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  if (!Caption.empty()) dialog->setWindowTitle(QString::fromStdString(Caption));
  if (!AdditionalText.empty()) {
    dialog->setLabelText(QFileDialog::LookIn, QString::fromStdString(AdditionalText));
  }
  const std::string start = FSelectedPath.empty() ? RootFolderPath(RootFolder) : FSelectedPath;
  dialog->setDirectory(QString::fromStdString(start));
  if (Position == bpScreenCenter) CentreOnScreen(*dialog);
  return dialog;
}

bool THalvernFolderBrowser::Execute() {
  const std::unique_ptr<QFileDialog> dialog = CreateDialog();
  const bool confirmed = RunHalvernDialog(*dialog) == QDialog::Accepted;
  const QStringList chosen = dialog->selectedFiles();
  // A cancel or an empty selection clears SelectedPath, so the next run starts at RootFolder
  // again.
  if (!confirmed || chosen.isEmpty()) {
    FSelectedPath.clear();
    return false;
  }
  SetSelectedPath(chosen.first().toStdString());
  return true;
}
