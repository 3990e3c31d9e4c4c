/*
 * Paints a container widget's background, frame and caption. Each setter stores its value and
 * repaints; the two that change the border, SetBorderMargins and SetShowFrame, also recompute the
 * contents margins, so a layout on the panel keeps its children inside the frame and margins.
 * paintEvent draws the frame, fills InnerRect with the stretched gradient pattern or the
 * background colour, then draws the caption.
 */
#include "control/HalvernPanel.h"

#include <QFontMetrics>
#include <QPainter>

THalvernPanel::THalvernPanel(QWidget* parent)
    : QWidget(parent), FFrameColor(palette().color(QPalette::WindowText)) {
  // Frame and fill together cover every pixel, so Qt need not erase the widget before paintEvent.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(185, 41);
}

void THalvernPanel::SetAlignment(Qt::Alignment alignment) {
  FAlignment = alignment;
  update();
}

void THalvernPanel::SetBorderMargins(const QMargins& margins) {
  FBorderMargins = margins;
  UpdateContentsMargins();
}

void THalvernPanel::SetCaption(const QString& caption) {
  FCaption = caption;
  update();
}

void THalvernPanel::SetFrameColor(const QColor& color) {
  FFrameColor = color;
  update();
}

void THalvernPanel::SetShowFrame(bool show) {
  FShowFrame = show;
  UpdateContentsMargins();
}

void THalvernPanel::SetGradient(const THalvernGradient& gradient) {
  FGradient = gradient;
  update();
}

QRect THalvernPanel::InnerRect() const {
  return FShowFrame ? rect().adjusted(1, 1, -1, -1) : rect();
}

void THalvernPanel::UpdateContentsMargins() {
  const int frame = FShowFrame ? 1 : 0;
  setContentsMargins(FBorderMargins + QMargins(frame, frame, frame, frame));
  update();
}

void THalvernPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect inner = InnerRect();
  if (FShowFrame) {
    painter.setPen(FFrameColor);
    // A one-pixel outline of a rect spans one pixel more on the right and bottom, hence the
    // shrink: at 185 x 41 the frame covers x 0..184 and the inner area x 1..183.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  if (FGradient.Enabled) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The pattern is rebuilt on every paint and scaled to inner; smoothing blends the 256 x 1 or 1
    // x 256 strip into a continuous gradient.
    painter.drawImage(inner, GradientPattern(FGradient));
  } else {
    painter.fillRect(inner, palette().color(backgroundRole()));
  }
  if (!FCaption.isEmpty()) PaintCaption(painter, inner);
}

void THalvernPanel::PaintCaption(QPainter& painter, const QRect& inner) {
  const QFontMetrics metrics(font());
  const int band_height = metrics.boundingRect(QLatin1Char('W')).height();
  const QRect band(inner.left(), inner.top() + (inner.height() - band_height) / 2, inner.width(),
                   band_height);
  painter.setPen(palette().color(QPalette::WindowText));
  // The band is one text line high, taken from the height of 'W' and centred in inner; the clip
  // keeps the text from spilling out of it.
  painter.setClipRect(band);
  painter.drawText(band, static_cast<int>(FAlignment | Qt::AlignVCenter | Qt::TextExpandTabs),
                   FCaption);
}
