// Sample pictures for the picture tests: four quadrants (red, green, blue,
// white from top left to bottom right) that show a channel swap, an
// inversion or a mirrored picture at once; and the quadrant check.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"

namespace vellora::ui::testing {

inline const QColor kQuadrantColors[4] = {Qt::red, Qt::green, Qt::blue, Qt::white};

inline QImage Quadrants(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int quadrant = (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
      image.setPixelColor(x, y, kQuadrantColors[quadrant]);
    }
  }
  return image;
}

// Checks the middle of each quadrant (away from the edges, where JPEG's
// colour subsampling blurs) against its colour, each channel within
// tolerance; grey pictures against the colour's luminance.
inline void ExpectQuadrants(const QImage& image, int tolerance, bool grey = false) {
  ASSERT_FALSE(image.isNull());
  const int w = image.width();
  const int h = image.height();
  const int xs[2] = {w / 4, w / 2 + w / 4};
  const int ys[2] = {h / 4, h / 2 + h / 4};
  for (int q = 0; q < 4; ++q) {
    const QColor want = kQuadrantColors[q];
    const QColor got = image.pixelColor(xs[q % 2], ys[q / 2]);
    SCOPED_TRACE("quadrant " + std::to_string(q) + " at " + std::to_string(xs[q % 2]) + "," +
                 std::to_string(ys[q / 2]));
    if (grey) {
      const int luma = (want.red() * 299 + want.green() * 587 + want.blue() * 114) / 1000;
      EXPECT_NEAR(got.red(), luma, tolerance);
      EXPECT_EQ(got.red(), got.green());
      EXPECT_EQ(got.green(), got.blue());
    } else {
      EXPECT_NEAR(got.red(), want.red(), tolerance);
      EXPECT_NEAR(got.green(), want.green(), tolerance);
      EXPECT_NEAR(got.blue(), want.blue(), tolerance);
    }
  }
}

inline std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::string FixturePath(const std::string& name) {
  return std::string(VELLORA_SOURCE_DIR) + "/tests/platform/ui/images/fixture/" + name;
}

}  // namespace vellora::ui::testing
