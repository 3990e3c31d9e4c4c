// What the configuration program's windows share in building their
// controls: named labels and buttons (the name is the object name that
// tests and translations find them by), the bold Arial of their headings,
// the program's blue gradient, and the 48 x 48 pictures drawn from it (a
// symbol in white on a blue tile) beside a tab's or a page's text. The
// pictures are drawn here rather than taken from the desktop's icon theme,
// which differs from desktop to desktop and is missing without one.
#pragma once

#include <QFont>
#include <QString>

#include "control/HalvernGradient.h"

class QLabel;
class QPushButton;
class QSize;
class QWidget;

inline constexpr int kPictureSize = 48;

template <class TWidget>
TWidget* Named(TWidget* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// A window's name, title, font height of 11 pixels and fixed client size.
void SetFormLook(QWidget& form, const char* name, const char* title, const QSize& size);
// A word-wrapped label.
QLabel* TextLabel(const char* name, const char* text);
QPushButton* Button(const char* name, const char* text);

// `base` in bold Arial of `pixel_size` pixels.
QFont Heading(const QFont& base, int pixel_size);
// The program's blue, from the centre of its pictures to their rim.
THalvernGradient ProgramGradient();
// A label showing `symbol` in white on a rounded tile of the program's blue.
QLabel* Picture(const QFont& base, const QString& symbol);
