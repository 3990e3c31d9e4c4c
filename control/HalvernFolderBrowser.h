// THalvernFolderBrowser: lets the user pick a folder. Set it up by its
// properties, call Execute, and read SelectedPath. The dialog is Qt's
// folder dialog (a QFileDialog for directories), shown through
// RunHalvernDialog.
//
// RootFolder says where the dialog starts when no folder is preselected.
// Only the shell folders that have a counterpart on Linux are offered.
#pragma once

#include <QFileDialog>
#include <memory>
#include <string>

class QWidget;

enum THalvernBrowsePosition { bpDefault, bpScreenCenter };
enum THalvernBrowseRoot {
  brDesktop,   // the user's desktop folder
  brDrives,    // the file system's root
  brPersonal,  // the user's documents
  brMyMusic,
  brMyPictures,
  brMyVideo,
  brAppData  // the user's application data (~/.local/share)
};

class THalvernFolderBrowser {
 public:
  explicit THalvernFolderBrowser(QWidget* owner = nullptr) : FOwner(owner) {}

  // Shown beside the folder list.
  std::string AdditionalText;
  // The dialog's title; Qt's own title when empty.
  std::string Caption;
  THalvernBrowsePosition Position = bpScreenCenter;
  THalvernBrowseRoot RootFolder = brDesktop;

  const std::string& SelectedPath() const { return FSelectedPath; }
  // Kept as given for the root "/", otherwise without trailing slashes.
  void SetSelectedPath(const std::string& path);

  // True when the user chose a folder, which is then SelectedPath; false
  // when cancelled, which clears SelectedPath.
  bool Execute();

  // The dialog Execute shows.
  std::unique_ptr<QFileDialog> CreateDialog() const;

 private:
  QWidget* FOwner;
  std::string FSelectedPath;
};

// The folder a root stands for.
std::string RootFolderPath(THalvernBrowseRoot root);
