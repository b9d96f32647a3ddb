// The process's own memory as crash dumps read it: the kernel's map, the ELF
// images in it with their build ids, and copies of memory that go on past
// pages that cannot be read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_path.h"

namespace {

// Asks for at most 4096 mappings and keeps only as many as were returned; a failed call leaves an
// empty map after a failed expectation.
std::vector<PlatformMapping> memory_map() {
  std::vector<PlatformMapping> map(4096);
  const int count = platform_memory_map(map.data(), int(map.size()));
  EXPECT_GT(count, 0);
  map.resize(size_t(count > 0 ? count : 0));
  return map;
}

// Mappings are half-open, start included and end excluded; null means no mapping covers the
// address.
const PlatformMapping *holding(const std::vector<PlatformMapping> &map, uint64_t address) {
  for (const PlatformMapping &mapping : map) {
    if (mapping.start <= address && address < mapping.end) return &mapping;
  }
  return nullptr;
}

TEST(PlatformMemoryTest, TheMapListsStackAndCodeInAddressOrder) {
  volatile int local = 0;
  const std::vector<PlatformMapping> map = memory_map();
  // Each mapping must end at or before the next begins, so the list is sorted and without overlap.
  for (size_t i = 1; i < map.size(); ++i) EXPECT_LE(map[i - 1].end, map[i].start);
  const PlatformMapping *stack = holding(map, reinterpret_cast<uint64_t>(&local));
  ASSERT_NE(stack, nullptr);
  EXPECT_TRUE(stack->read && stack->write && !stack->execute && !stack->shared);
  // platform_memory_map's own address lies in this binary's code, which must be readable and
  // executable, not writable, and named by the /proc/self/exe link.
  const PlatformMapping *code = holding(map, reinterpret_cast<uint64_t>(&platform_memory_map));
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->read && code->execute && !code->write);
  EXPECT_EQ(std::string(code->path), std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(PlatformMemoryTest, TheExecutableIsAnImageWithABuildIdAndOtherMemoryIsNot) {
  const std::vector<PlatformMapping> map = memory_map();
  const uint64_t code = reinterpret_cast<uint64_t>(&platform_memory_map);
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const PlatformMapping *first = nullptr;
  // The executable's mapping at file offset 0 is where its ELF image starts, so platform_image_at
  // must report it as the base.
  for (const PlatformMapping &mapping : map) {
    if (!first && exe == mapping.path && mapping.offset == 0) first = &mapping;
  }
  ASSERT_NE(first, nullptr);
  PlatformImage image;
  ASSERT_TRUE(platform_image_at(first->start, map.data(), int(map.size()), &image));
  EXPECT_EQ(image.base, first->start);
  EXPECT_GE(code, image.base);
  EXPECT_LT(code, image.base + image.size);
  EXPECT_EQ(image.build_id_size, 20u) << "the linker's default SHA-1 build id";

  // Neither the mapping holding a heap buffer nor address 8 starts an image.
  std::vector<uint8_t> heap(4096, 0x7F);
  const PlatformMapping *anonymous = holding(map, reinterpret_cast<uint64_t>(heap.data()));
  ASSERT_NE(anonymous, nullptr);
  EXPECT_FALSE(platform_image_at(anonymous->start, map.data(), int(map.size()), &image));
  EXPECT_FALSE(platform_image_at(8, map.data(), int(map.size()), &image)) << "nothing mapped there";
}

TEST(PlatformMemoryTest, UnreadablePagesAreWrittenAsZeros) {
  const long page = sysconf(_SC_PAGESIZE);
  auto *pages = static_cast<uint8_t *>(mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  // Both pages are filled with 0x5A before the second is made unreadable.
  std::memset(pages, 0x5A, size_t(page) * 2);
  ASSERT_EQ(mprotect(pages + page, size_t(page), PROT_NONE), 0);
  TestTempDir dir;
  const std::string path = (dir.path() / "memory.bin").string();
  const int fd = platform_file_create(path.c_str());
  ASSERT_GE(fd, 0);
  // From the middle of the readable page into the unreadable one.
  EXPECT_TRUE(platform_file_write_memory(fd, reinterpret_cast<uint64_t>(pages + page / 2), uint64_t(page)));
  // Writing "AB" at offset 0 afterwards replaces the first two copied bytes without moving the
  // end.
  EXPECT_TRUE(platform_file_write_at(fd, 0, "AB", 2));
  EXPECT_TRUE(platform_file_sync_close(fd));
  munmap(pages, size_t(page) * 2);
  // With 4096-byte pages: "AB", 2046 bytes of 0x5A from the readable half, then 2048 zeros for the
  // unreadable half.
  const std::string expected =
      "AB" + std::string(size_t(page / 2 - 2), '\x5A') + std::string(size_t(page / 2), '\0');
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected);
}

}  // namespace
