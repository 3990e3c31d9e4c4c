/*
 * Sets the shared font and background, runs fill then translate after construction, and centres
 * each window on the primary screen when it is first shown.
 */
#include "control/fAbstractForm.h"

#include <QGuiApplication>
#include <QScreen>

#include "control/HalvernTranslateStrings.h"
#include "i18n/HalvernI18n.h"

TAbstractForm::TAbstractForm(const THalvernI18nManager& i18n, QWidget* parent)
    : QDialog(parent), FI18n(i18n) {
  QFont form_font = font();
  form_font.setFamily("Tahoma");
  setFont(form_font);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
}

void TAbstractForm::Created() {
  FormCreate();
  TranslateStrings(FI18n, this);
}

void TAbstractForm::showEvent(QShowEvent* event) {
  if (!FCentred) CentreOnScreen();
  QDialog::showEvent(event);
}

void TAbstractForm::CentreOnScreen() {
  // Marked first, so a missing screen also ends further attempts, and later shows leave the window
  // where it is.
  FCentred = true;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}
