// The gradient panel: the colour ramp from begin to end colour with shift
// and rotation, the radial pattern, and what the panel paints.
#include <gtest/gtest.h>

#include <QColor>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <cstdlib>

#include "control/HalvernGradient.h"
#include "control/HalvernPanel.h"

namespace {

struct TRampCase {
  QColor Begin;
  QColor End;
  int Shift;
  int Rotation;
  int Entry;
  QColor Expected;
};

TEST(GradientTest, TheRampRunsFromBeginToEndWithShiftAndRotation) {
  const QColor black(0, 0, 0);
  const QColor white(255, 255, 255);
  const TRampCase cases[] = {
      {black, white, 0, 0, 0, black},
      {black, white, 0, 0, 128, QColor(128, 128, 128)},
      {black, white, 0, 0, 255, white},
      {white, black, 0, 0, 128, QColor(127, 127, 127)},
      {white, black, 0, 0, 1, QColor(254, 254, 254)},
      // Each channel on its own.
      {QColor(10, 20, 30), QColor(250, 120, 30), 0, 0, 128, QColor(130, 70, 30)},
      // Shift 50 moves the start half-way to the end (127.5 rounds up).
      {black, white, 50, 0, 0, QColor(128, 128, 128)},
      {black, white, 50, 0, 128, QColor(191, 191, 191)},
      {black, white, 50, 0, 255, white},
      // Shift -50 moves the end half-way back (-127.5 rounds away from zero).
      {black, white, -50, 0, 255, QColor(127, 127, 127)},
      {black, white, -50, 0, 128, QColor(63, 63, 63)},
      // Shift beyond 100 counts as 100: the start becomes the end.
      {black, white, 150, 0, 0, white},
      // Rotation 50: up to the end colour at 127, back down to the start at 255.
      {black, white, 0, 50, 63, QColor(126, 126, 126)},
      {black, white, 0, 50, 127, white},
      {black, white, 0, 50, 200, QColor(109, 109, 109)},
      {black, white, 0, 50, 255, black},
      // Rotation -50: down to the start colour at 128, back up to the end at 255.
      {black, white, 0, -50, 0, white},
      {black, white, 0, -50, 64, QColor(128, 128, 128)},
      {black, white, 0, -50, 128, black},
      {black, white, 0, -50, 200, QColor(145, 145, 145)},
      {black, white, 0, -50, 255, white},
      // Rotation 100: the whole ramp runs back from the end colour.
      {black, white, 0, 100, 0, white},
      {black, white, 0, 100, 255, black},
  };
  for (const TRampCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "shift " << c.Shift << ", rotation " << c.Rotation << ", entry " << c.Entry);
    const THalvernColorRamp ramp = GradientRamp(c.Begin, c.End, c.Shift, c.Rotation);
    EXPECT_EQ(QColor(ramp[c.Entry]), c.Expected) << QColor(ramp[c.Entry]).name().toStdString();
  }
}

TEST(GradientTest, TheRadialPatternHasTheBeginColourInTheCentreAndTheEndInTheCorners) {
  THalvernGradient gradient;
  gradient.ColorBegin = QColor(0, 0, 0);
  gradient.ColorEnd = QColor(255, 255, 255);
  const QImage pattern = GradientPattern(gradient);
  ASSERT_EQ(pattern.size(), QSize(362, 362));
  EXPECT_EQ(QColor(pattern.pixel(180, 180)), QColor(0, 0, 0));
  EXPECT_EQ(QColor(pattern.pixel(181, 181)), QColor(0, 0, 0));
  // 180 from the centre line along one axis gives entry 180.
  EXPECT_EQ(QColor(pattern.pixel(0, 180)), QColor(180, 180, 180));
  EXPECT_EQ(QColor(pattern.pixel(361, 181)), QColor(180, 180, 180));
  // sqrt(180^2 + 180^2) = 254.6 rounds to the last entry.
  for (const QPoint corner : {QPoint(0, 0), QPoint(361, 0), QPoint(0, 361), QPoint(361, 361)}) {
    EXPECT_EQ(QColor(pattern.pixel(corner)), QColor(255, 255, 255));
  }
  // 3-4-5: the distance 5 from the centre.
  EXPECT_EQ(QColor(pattern.pixel(180 - 3, 180 - 4)), QColor(5, 5, 5));
}

bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
         std::abs(a.blue() - b.blue()) <= 8;
}

TEST(PanelTest, AGradientPanelPaintsTheRampStretchedOverItsArea) {
  THalvernPanel panel;
  panel.resize(120, 80);
  THalvernGradient gradient;
  gradient.ColorBegin = QColor(255, 255, 0);
  gradient.ColorEnd = QColor(0, 0, 128);
  gradient.Enabled = true;
  panel.SetGradient(gradient);
  const QImage image = panel.grab().toImage();
  EXPECT_TRUE(Near(image.pixelColor(60, 40), gradient.ColorBegin))
      << image.pixelColor(60, 40).name().toStdString();
  EXPECT_TRUE(Near(image.pixelColor(0, 0), gradient.ColorEnd))
      << image.pixelColor(0, 0).name().toStdString();
}

TEST(PanelTest, APanelWithoutGradientIsFilledWithItsColourInsideItsFrame) {
  THalvernPanel panel;
  panel.resize(50, 30);
  QPalette palette = panel.palette();
  palette.setColor(QPalette::Window, QColor(10, 200, 10));
  panel.setPalette(palette);
  panel.SetShowFrame(true);
  panel.SetFrameColor(QColor(200, 0, 0));
  const QImage image = panel.grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 0), QColor(200, 0, 0));
  EXPECT_EQ(image.pixelColor(49, 29), QColor(200, 0, 0));
  EXPECT_EQ(image.pixelColor(25, 15), QColor(10, 200, 10));
}

TEST(PanelTest, ChildrenArePlacedInsideTheFrameAndTheBorderMargins) {
  THalvernPanel panel;
  panel.resize(200, 60);
  panel.SetBorderMargins(QMargins(12, 6, 12, 12));
  auto* layout = new QHBoxLayout(&panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* button = new QPushButton("OK");
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(button);
  panel.show();
  layout->activate();
  EXPECT_EQ(button->geometry(), QRect(12, 6, 176, 42));
  panel.SetShowFrame(true);
  layout->activate();
  EXPECT_EQ(button->geometry(), QRect(13, 7, 174, 40));
  EXPECT_EQ(panel.InnerRect(), QRect(1, 1, 198, 58));
}

}  // namespace
