// The colour gradient of THalvernPanel. A ramp of 256 colours runs from
// ColorBegin to ColorEnd: Shift moves the start toward the end colour (or,
// negative, the end toward the start), Rotation makes the ramp turn back
// (positive: up to ColorEnd at 255 - r and back down; negative: down to
// ColorBegin at -r and back up). The style draws a square pattern from the
// ramp, which the panel stretches over its area.
#pragma once

#include <QColor>
#include <QImage>
#include <array>

enum THalvernGradientStyle {
  gsRadialC,  // ColorBegin in the centre, ColorEnd in the corners
  gsLinearH,  // ColorBegin at the left, ColorEnd at the right
  gsLinearV   // ColorBegin at the top, ColorEnd at the bottom
};

struct THalvernGradient {
  QColor ColorBegin = Qt::white;
  // The button-face colour of the application's palette when left invalid.
  QColor ColorEnd;
  bool Enabled = false;
  THalvernGradientStyle Style = gsRadialC;
  int Shift = 0;     // -100..100
  int Rotation = 0;  // -100..100

  friend bool operator==(const THalvernGradient&, const THalvernGradient&) = default;
};

using THalvernColorRamp = std::array<QRgb, 256>;

// Shift and rotation are taken within -100..100.
THalvernColorRamp GradientRamp(QColor begin, QColor end, int shift, int rotation);

// The style's pattern: 362 x 362 pixels for gsRadialC, 256 x 1 or 1 x 256 for
// the linear ones.
QImage GradientPattern(const THalvernGradient& gradient);
