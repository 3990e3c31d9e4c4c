/*
 * Small builders that the windows use for a uniform look. Labels and buttons get their object
 * names. Headings use bold Arial at a pixel size. Picture paints a symbol in white on a rounded
 * tile filled with the program's gradient.
 */
#include "control/ControlWidgets.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

void SetFormLook(QWidget& form, const char* name, const char* title, const QSize& size) {
  form.setObjectName(name);
  form.setWindowTitle(title);
  QFont form_font = form.font();
  // A pixel size rather than a point size keeps the text height the same on screens of any DPI.
  form_font.setPixelSize(11);
  form.setFont(form_font);
  form.setFixedSize(size);
}

QLabel* TextLabel(const char* name, const char* text) {
  // The label has no parent yet; it belongs to whatever layout or widget the caller puts it in.
  auto* label = Named(new QLabel(text), name);
  label->setWordWrap(true);
  return label;
}

QPushButton* Button(const char* name, const char* text) {
  return Named(new QPushButton(text), name);
}

QFont Heading(const QFont& base, int pixel_size) {
  QFont font = base;
  font.setFamily("Arial");
  font.setBold(true);
  font.setPixelSize(pixel_size);
  return font;
}

THalvernGradient ProgramGradient() {
  THalvernGradient gradient;
  gradient.ColorBegin = QColor(0x4a, 0x90, 0xe2);
  gradient.ColorEnd = QColor(0x0b, 0x2c, 0x6b);
  gradient.Enabled = true;
  return gradient;
}

QLabel* Picture(const QFont& base, const QString& symbol) {
  QPixmap tile(kPictureSize, kPictureSize);
  tile.fill(Qt::transparent);
  QPainter painter(&tile);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  // Inset by half a pixel and 1 pixel smaller, so the antialiased edge lies inside the 48-pixel
  // tile; the corner radius is 8.
  outline.addRoundedRect(QRectF(0.5, 0.5, kPictureSize - 1, kPictureSize - 1), 8, 8);
  // Clipping keeps the gradient's corners outside the rounded outline transparent.
  painter.setClipPath(outline);
  painter.drawImage(tile.rect(), GradientPattern(ProgramGradient()));
  painter.setPen(Qt::white);
  painter.setFont(Heading(base, 26));
  painter.drawText(tile.rect(), Qt::AlignCenter, symbol);
  // Painting must end before the pixmap is copied into the label.
  painter.end();
  auto* label = new QLabel;
  label->setPixmap(tile);
  label->setFixedSize(kPictureSize, kPictureSize);
  return label;
}
