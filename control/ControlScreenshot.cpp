/*
 * Starts the program as usual, with every dialog answered by a runner that writes a message box's
 * text to standard error and rejects it. It then selects the requested tab and saves the window as
 * a PNG file.
 */
#include "control/ControlScreenshot.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QTabWidget>
#include <iostream>

#include "control/ControlProgram.h"
#include "control/HalvernDialogs.h"

bool WriteSettingsScreenshot(const std::string& program_path, int tab,
                             const std::string& file_name) {
  const THalvernDialogRunnerScope no_waiting([](QDialog& dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
      std::cerr << box->text().toStdString() << '\n';
    }
    return static_cast<int>(QDialog::Rejected);
  });
  TControlProgram program(program_path);
  TMainForm& window = program.Start();
  // The tab counts from 1, the index from 0: tab 3 selects index 2.
  window.PageControl()->setCurrentIndex(tab - 1);
  // Lets the tab switch be laid out and painted before grab() renders the window.
  QCoreApplication::processEvents();
  return window.grab().save(QString::fromStdString(file_name), "PNG");
}
