/*
 * Builds the colour table and the small image the panel stretches to paint its gradient.
 * GradientRamp clamps Shift and Rotation, moves one end colour by Shift, and fills 256 entries
 * channel by channel through RampEntry. GradientPattern picks the end colour, takes the ramp and
 * lays it out as a row, a column, or a square whose pixels index the ramp by their distance from
 * the centre.
 */
#include "control/HalvernGradient.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace {

// The radial pattern's size; its centre lines are row and column 180.
constexpr int kRadialSize = 362;
constexpr int kRadialCentre = 180;

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
  // Computed in double, so a * b cannot overflow int.
  return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

struct TChannels {
  int Red, Green, Blue;
};

TChannels ChannelsOf(QColor color) {
  return {color.red(), color.green(), color.blue()};
}

// The ramp for one channel from b to e with rotation r (-255..255).
int RampEntry(int i, int b, int e, int r) {
  const int d = e - b;
  if (r == 0) return b + i * d / 255;
  if (r > 0) {
    const int k = 255 - r;
    // Example: rotation 50 gives r = 128 and k = 127, so entries rise from b to e at 127 and fall
    // back to b at 255. At r = 255, k is 0 and i < k never holds, so nothing is divided by zero;
    // likewise i <= m always holds at r = -255.
    return i < k ? b + i * d / k : b + d * (255 - i) / r;
  }
  const int m = -r;
  return i <= m ? e - i * d / m : e - d * (255 - i) / (255 - m);
}

// The distance of a pattern row or column from the radial centre line; the
// second half mirrors the first.
int RadialDistance(int position) {
  // Rows 180 and 181 both lie at distance 0, while rows 0 and 361 lie at 180.
  return position <= kRadialCentre ? kRadialCentre - position : position - (kRadialCentre + 1);
}

}  // namespace

THalvernColorRamp GradientRamp(QColor begin, QColor end, int shift, int rotation) {
  shift = std::clamp(shift, -100, 100);
  rotation = std::clamp(rotation, -100, 100);
  TChannels b = ChannelsOf(begin);
  TChannels e = ChannelsOf(end);
  if (shift > 0) {
    b = {b.Red + MulDiv(e.Red - b.Red, shift, 100), b.Green + MulDiv(e.Green - b.Green, shift, 100),
         b.Blue + MulDiv(e.Blue - b.Blue, shift, 100)};
  } else if (shift < 0) {
    e = {e.Red + MulDiv(e.Red - b.Red, shift, 100), e.Green + MulDiv(e.Green - b.Green, shift, 100),
         e.Blue + MulDiv(e.Blue - b.Blue, shift, 100)};
  }
  const int r = MulDiv(255, rotation, 100);
  THalvernColorRamp ramp{};
  for (int i = 0; i < 256; ++i) {
    ramp[i] = qRgb(RampEntry(i, b.Red, e.Red, r), RampEntry(i, b.Green, e.Green, r),
                   RampEntry(i, b.Blue, e.Blue, r));
  }
  return ramp;
}

QImage GradientPattern(const THalvernGradient& gradient) {
  const QColor end = gradient.ColorEnd.isValid()
                         ? gradient.ColorEnd
                         : QGuiApplication::palette().color(QPalette::Button);
  const THalvernColorRamp ramp =
      GradientRamp(gradient.ColorBegin, end, gradient.Shift, gradient.Rotation);
  switch (gradient.Style) {
    case gsLinearH: {
      QImage pattern(256, 1, QImage::Format_RGB32);
      for (int x = 0; x < 256; ++x) pattern.setPixel(x, 0, ramp[x]);
      return pattern;
    }
    case gsLinearV: {
      QImage pattern(1, 256, QImage::Format_RGB32);
      for (int y = 0; y < 256; ++y) pattern.setPixel(0, y, ramp[y]);
      return pattern;
    }
    case gsRadialC:
      break;
  }
  QImage pattern(kRadialSize, kRadialSize, QImage::Format_RGB32);
  for (int y = 0; y < kRadialSize; ++y) {
    const int dy = RadialDistance(y);
    for (int x = 0; x < kRadialSize; ++x) {
      const int dx = RadialDistance(x);
      // A corner has dx = dy = 180, a distance of about 254.6 that rounds to 255; min keeps every
      // index within the ramp.
      const int entry = static_cast<int>(std::lround(std::sqrt(dx * dx + dy * dy)));
      pattern.setPixel(x, y, ramp[std::min(entry, 255)]);
    }
  }
  return pattern;
}
