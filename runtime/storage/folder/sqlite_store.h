// The folder engine's keyed files: one SQLite database each
// (sqlite_store.cpp says the schema).
#pragma once

#include <memory>
#include <string>

#include "runtime/base/file_status.h"
#include "runtime/storage/keyed_file.h"

namespace orv {

// Opens (or, for OpenMode::Output, creates empty) the store at path; for
// OpenMode::Build, path is an empty file made to be built in.
std::unique_ptr<KeyedStore> open_keyed_store(const std::string& path, OpenMode mode,
                                             const RecordLayout& layout, FileStatus& status);

// A new, empty file of the layout that is to replace path whole, built
// under a unique name beside it (built) with path's mode and group, its
// unit of work begun. The caller commits, then renames built over path.
std::unique_ptr<KeyedStore> open_replacement_store(const std::string& path,
                                                   const RecordLayout& layout, std::string& built,
                                                   FileStatus& status);

// A file that must not exist yet at path, built under a unique name
// beside it (built), its unit of work begun. The caller commits, then
// renames built to path without replacing anything there.
std::unique_ptr<KeyedStore> open_new_store(const std::string& path, const RecordLayout& layout,
                                           std::string& built, FileStatus& status);

// A whole, consistent copy of the keyed file at from, made at to (through a
// temporary beside it, so that to is either the old file or the full copy),
// even while another program writes from. A file kept locked by another
// program longer than limit_ms: status 61, nothing copied.
FileStatus copy_keyed_store(const std::string& from, const std::string& to, long limit_ms = 30000);

}  // namespace orv
