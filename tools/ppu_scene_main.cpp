// ppu_scene: renders a picture-unit scene, prints the CRC-32 of its rows and
// optionally writes it as a PNG.
//   ppu_scene SCENE [--extra N] [--png FILE]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "base/util.h"
#include "console/ppu.h"
#include "tools/png_write.h"
#include "tools/ppu_scene.h"

namespace {

struct PpuDeleter {
  void operator()(Ppu *ppu) const { ppu_free(ppu); }
};

int usage() {
  std::fprintf(stderr, "usage: ppu_scene SCENE [--extra N] [--png FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  const char *scene_path = nullptr, *png_path = nullptr;
  int extra = -1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--extra") && i + 1 < argc) {
      char *end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end || value < 0 || value > 272) return usage();
      extra = int(value);
    } else if (!std::strcmp(argv[i], "--png") && i + 1 < argc) {
      png_path = argv[++i];
    } else if (!scene_path && argv[i][0] != '-') {
      scene_path = argv[i];
    } else {
      return usage();
    }
  }
  if (!scene_path) return usage();
  // Read whole through the regular-file open: a FIFO or a device named as
  // the scene is refused, never waited on nor read without end.
  size_t length = 0;
  const std::unique_ptr<uint8_t, decltype(&std::free)> text(ReadWholeFile(scene_path, &length), &std::free);
  if (!text) {
    if (const char *kind = NonRegularFileKind(scene_path))
      std::fprintf(stderr, "ppu_scene: %s is %s, not a regular file\n", scene_path, kind);
    else
      std::fprintf(stderr, "ppu_scene: cannot read %s\n", scene_path);
    return 1;
  }
  std::istringstream in(std::string(reinterpret_cast<const char *>(text.get()), length));
  std::unique_ptr<Ppu, PpuDeleter> ppu(ppu_init());
  if (!ppu) {
    std::fprintf(stderr, "ppu_scene: out of memory\n");
    return 1;
  }
  SceneSettings settings;
  std::string error;
  if (!scene_load(ppu.get(), &settings, in, &error)) {
    std::fprintf(stderr, "ppu_scene: %s: %s\n", scene_path, error.c_str());
    return 1;
  }
  const SceneFrame frame = scene_render(ppu.get(), extra >= 0 ? extra : settings.extra, settings.render_flags);
  if (png_path && !tarvix_write_png(png_path, frame.pixels.data(), frame.width, frame.height,
                                    uint32_t(frame.width) * 4, &error)) {
    std::fprintf(stderr, "ppu_scene: %s\n", error.c_str());
    return 1;
  }
  std::printf("crc32 %08x width %d rows %d\n", unsigned(scene_crc(frame)), frame.width, frame.height);
  return 0;
}
