// Draws Orrelin's icon and writes it as a Windows icon file: an amber diamond with a dark border
// and a dark vertical bar in its middle, at 16, 32 and 48 pixels, each a 32-bit image with alpha.
// The build runs it (a host program even in the Windows cross build) and builds the file into
// the executable twice: as its icon resource, and as the file the tray icon is made from.
// Usage: make_icon OUTPUT.ico
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;  // colour premultiplied by alpha, each 0..1
};

constexpr Rgba kAmber = {0.96, 0.66, 0.14, 1};
constexpr Rgba kDark = {0.17, 0.11, 0.05, 1};

// The colour at a point of the unit square (0..1 both ways, y downwards).
Rgba shade(double x, double y, int size) {
  const double dx = std::fabs(x - 0.5), dy = std::fabs(y - 0.5);
  const double d = dx + dy;  // the diamond is d <= 0.5
  // At least a pixel and a bit of border at the smallest size, thinner in proportion above it.
  const double border = std::fmax(1.2 / size, 0.075);
  const double barHalf = std::fmax(0.75 / size, 0.06);
  if (d > 0.5) return {};
  if (d > 0.5 - border) return kDark;
  if (dx <= barHalf && dy <= 0.27) return kDark;
  return kAmber;
}

void put16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One image: a 40-byte bitmap header (height doubled for the mask), the pixels bottom-up as
// BGRA, then the 1-bit transparency mask, rows padded to 32 bits.
std::string image(int size) {
  constexpr int kSub = 4;  // 4 x 4 samples per pixel smooth the diagonal edges
  const int maskRow = ((size + 31) / 32) * 4;
  std::string pixels, mask(static_cast<std::size_t>(maskRow) * size, '\0');
  for (int row = size - 1; row >= 0; --row) {
    for (int col = 0; col < size; ++col) {
      Rgba sum;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const Rgba c = shade((col + (sx + 0.5) / kSub) / size, (row + (sy + 0.5) / kSub) / size, size);
          sum.r += c.r * c.a;
          sum.g += c.g * c.a;
          sum.b += c.b * c.a;
          sum.a += c.a;
        }
      }
      const double a = sum.a / (kSub * kSub);
      auto channel = [&](double premultipliedSum) {
        const double v = sum.a > 0 ? premultipliedSum / sum.a : 0;  // straight alpha, as icons store it
        return static_cast<char>(static_cast<int>(std::lround(v * 255)));
      };
      pixels.push_back(channel(sum.b));
      pixels.push_back(channel(sum.g));
      pixels.push_back(channel(sum.r));
      pixels.push_back(static_cast<char>(static_cast<int>(std::lround(a * 255))));
      if (a == 0) {
        const int maskIndex = (size - 1 - row) * maskRow + col / 8;
        mask[static_cast<std::size_t>(maskIndex)] = static_cast<char>(mask[maskIndex] | (0x80 >> (col % 8)));
      }
    }
  }
  std::string out;
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(size));
  put32(out, static_cast<std::uint32_t>(size * 2));
  put16(out, 1);   // planes
  put16(out, 32);  // bits per pixel
  put32(out, 0);   // no compression
  put32(out, static_cast<std::uint32_t>(pixels.size() + mask.size()));
  for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution and palette: unused
  return out + pixels + mask;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
    return 2;
  }
  const int sizes[] = {16, 32, 48};
  std::vector<std::string> images;
  for (int s : sizes) images.push_back(image(s));

  std::string file;
  put16(file, 0);  // reserved
  put16(file, 1);  // an icon
  put16(file, static_cast<unsigned>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    file.push_back(static_cast<char>(sizes[i]));
    file.push_back(static_cast<char>(sizes[i]));
    file.push_back(0);  // no palette
    file.push_back(0);
    put16(file, 1);
    put16(file, 32);
    put32(file, static_cast<std::uint32_t>(images[i].size()));
    put32(file, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const std::string& img : images) file += img;

  const std::string path = argv[1];
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
