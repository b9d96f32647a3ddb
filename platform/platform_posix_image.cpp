// The ELF images mapped in this process, read from memory: where their
// loadable segments lie and the build id their notes carry, which debuggers
// match against the files on disk.
#include <elf.h>

#include <cstring>

#include "platform/platform.h"

namespace {

// True when [address, address + size) lies in readable mappings.
bool readable(const PlatformMapping *map, int count, uint64_t address, uint64_t size) {
  const uint64_t end = address + size;
  if (end < address) return false;
  for (int i = 0; i < count && address < end; ++i) {
    if (map[i].start <= address && address < map[i].end) {
      if (!map[i].read) return false;
      address = map[i].end;
    }
  }
  return address >= end;
}

// Uninstrumented: memory the address checker poisons (its own heap's red
// zones) may be read here.
__attribute__((no_sanitize("address"))) bool copy_from(const PlatformMapping *map, int count, uint64_t address,
                                                       void *out, uint64_t size) {
  if (!readable(map, count, address, size)) return false;
  const volatile unsigned char *in = reinterpret_cast<const volatile unsigned char *>(address);
  for (uint64_t i = 0; i < size; ++i) static_cast<unsigned char *>(out)[i] = in[i];
  return true;
}

uint64_t align_up(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// The first GNU build-id note in a note segment.
uint32_t build_id_in(const PlatformMapping *map, int count, uint64_t address, uint64_t size, uint8_t *out,
                     uint32_t max) {
  const uint64_t end = address + size;
  while (address + sizeof(Elf64_Nhdr) <= end) {
    Elf64_Nhdr note;
    if (!copy_from(map, count, address, &note, sizeof note)) return 0;
    const uint64_t name_at = address + sizeof note;
    const uint64_t desc_at = name_at + align_up(note.n_namesz, 4);
    const uint64_t next = desc_at + align_up(note.n_descsz, 4);
    if (next > end || next <= address) return 0;
    char name[4] = {};
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && note.n_descsz > 0 && note.n_descsz <= max &&
        copy_from(map, count, name_at, name, 4) && std::memcmp(name, "GNU", 4) == 0 &&
        copy_from(map, count, desc_at, out, note.n_descsz)) {
      return note.n_descsz;
    }
    address = next;
  }
  return 0;
}

}  // namespace

bool platform_image_at(uint64_t base, const PlatformMapping *map, int count, PlatformImage *out) {
  *out = PlatformImage{};
  Elf64_Ehdr header;
  if (!copy_from(map, count, base, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)) {
    return false;
  }
  // The lowest loadable segment is mapped at base: that fixes the load bias.
  constexpr uint64_t kPage = 4096;
  uint64_t low = ~uint64_t(0), high = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
      Elf64_Phdr segment;
      if (!copy_from(map, count, base + header.e_phoff + uint64_t(i) * sizeof segment, &segment, sizeof segment)) {
        return false;
      }
      if (pass == 0 && segment.p_type == PT_LOAD) {
        if (segment.p_vaddr < low) low = segment.p_vaddr;
        if (segment.p_vaddr + segment.p_memsz > high) high = segment.p_vaddr + segment.p_memsz;
      }
      if (pass == 1 && segment.p_type == PT_NOTE && !out->build_id_size) {
        const uint64_t bias = base - (low & ~(kPage - 1));
        out->build_id_size =
            build_id_in(map, count, bias + segment.p_vaddr, segment.p_filesz, out->build_id, sizeof out->build_id);
      }
    }
    if (low > high) return false;
  }
  out->base = base;
  out->size = align_up(high, kPage) - (low & ~(kPage - 1));
  return true;
}
