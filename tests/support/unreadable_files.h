// Files there that cannot be read: of mode 000, no regular file, or a link
// that leads to no file.
// A mode is tried only while file modes hold for the thread (AsFilesOwner).
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/files_owner.h"
#include "support/special_files.h"

namespace unreadable_files {

namespace fs = std::filesystem;

struct UnreadableCase {
  const char *name;
  std::optional<special_files::Node> node;  // none: the file itself, of mode 000
  const char *why;                          // as a failure names it
};
inline const UnreadableCase kCases[] = {
    {"ModeNone", std::nullopt, "Permission denied"},
    {"Fifo", special_files::Node::kFifo, "it is a FIFO, not a regular file"},
    {"Folder", special_files::Node::kDirectory, "it is a directory, not a regular file"},
    {"DanglingLink", special_files::Node::kDanglingLink, special_files::kDanglingLinkCase.reason},
    {"SelfLink", special_files::Node::kSelfLink, special_files::kSelfLinkCase.reason},
    {"LinkLoop", special_files::Node::kLinkLoop, special_files::kLinkLoopCase.reason},
    {"LinkThroughFile", special_files::Node::kLinkThroughFile, special_files::kLinkThroughFileCase.reason},
};

// Whether the case can be tried here: a mode only while modes are in force
// for this thread (a line says when not).
inline bool tried(const UnreadableCase &c, const AsFilesOwner &modes) {
  if (c.node || modes.modes_hold()) return true;
  std::printf("root's override of file modes cannot be dropped here: %s is not tried\n", c.name);
  return false;
}

// Makes the file at path unreadable as the case says: its mode 000, or the
// case's node in its place (made as special_files::make does). False when
// that could not be done.
inline bool make(const UnreadableCase &c, const fs::path &path, const fs::path &node_dir) {
  std::error_code error;
  if (!c.node) {
    fs::permissions(path, fs::perms::none, error);
    return !error;
  }
  fs::remove(path, error);
  return special_files::make(*c.node, path, node_dir);
}

// Whether path is as make left it; then it holds text again, readable.
inline bool unchanged_then_restored(const UnreadableCase &c, const fs::path &path, const std::string &text) {
  std::error_code error;
  const bool unchanged = c.node ? special_files::unchanged(*c.node, path)
                                : (fs::status(path, error).permissions() & fs::perms::all) == fs::perms::none;
  fs::remove(path, error);
  std::ofstream(path, std::ios::binary) << text;
  return unchanged;
}

}  // namespace unreadable_files
