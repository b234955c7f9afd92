// The folder engine's keyed writes: a file replaced whole or added to as
// one unit (FolderWrite), and a file made new out of sight (FolderBuild).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/storage/engine.h"

namespace orv {

// Replacements built whole beside their files, waiting for the engine's
// unit to put them in place together: (built, path) pairs.
using Placements = std::vector<std::pair<std::string, std::string>>;

// A write of the keyed file at path as one unit: its replacement built
// beside it (handed to placements at its commit when they are given, else
// put in place at once), or with append the file itself.
std::unique_ptr<KeyedWrite> folder_keyed_write(const std::string& path, const RecordLayout& layout,
                                               bool append, Placements* placements,
                                               FileStatus& status);

// A keyed file made new at path, out of sight until its unit commits.
std::unique_ptr<KeyedStore> folder_new_keyed(const std::string& path, const RecordLayout& layout,
                                             FileStatus& status);

}  // namespace orv
