// THalvernPanel: a container that paints its background as a colour
// gradient (or in its plain colour), with an optional one-pixel frame and an
// optional caption. Child widgets go into a layout set on the panel; they
// are kept inside the frame and BorderMargins.
#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

#include "control/HalvernGradient.h"

class THalvernPanel : public QWidget {
  Q_OBJECT

 public:
  explicit THalvernPanel(QWidget* parent = nullptr);

  // Horizontal placement of the caption; it is always centred vertically.
  Qt::Alignment Alignment() const { return FAlignment; }
  void SetAlignment(Qt::Alignment alignment);
  const QMargins& BorderMargins() const { return FBorderMargins; }
  void SetBorderMargins(const QMargins& margins);
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& caption);
  // The window-text colour unless set.
  const QColor& FrameColor() const { return FFrameColor; }
  void SetFrameColor(const QColor& color);
  bool ShowFrame() const { return FShowFrame; }
  void SetShowFrame(bool show);
  const THalvernGradient& Gradient() const { return FGradient; }
  void SetGradient(const THalvernGradient& gradient);

  // The client area, inside the frame when it is shown.
  QRect InnerRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void UpdateContentsMargins();
  void PaintCaption(QPainter& painter, const QRect& inner);

  Qt::Alignment FAlignment = Qt::AlignHCenter;
  QMargins FBorderMargins;
  QString FCaption;
  QColor FFrameColor;
  bool FShowFrame = false;
  THalvernGradient FGradient;
};
