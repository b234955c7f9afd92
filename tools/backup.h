// orvfile backup DIR and the check of such a copy: every data file of the
// practice copied whole, with a manifest of names, sizes and SHA-256 sums.
#pragma once

#include <string>
#include <vector>

#include "runtime/storage/engine.h"

namespace orv::tools {

constexpr const char* kManifestName = "MANIFEST";

// Copies the suite's files of from_dir into to_dir and writes the manifest
// last; error says what failed. A keyed file that another program keeps
// locked is waited for keyed_wait_ms, then the backup stops, incomplete
// and said so, and lets the queue's lock go.
bool backup_folder(const std::string& from_dir, const std::string& to_dir, std::string& error,
                   std::vector<std::string>& copied, long keyed_wait_ms = 30000);

// The same from the practice an engine holds: a database is read in one
// snapshot, its posting journal with it, and written as the same checked
// folder backup.
bool backup_practice(Engine& from, const std::string& to_dir, std::string& error,
                     std::vector<std::string>& copied, long keyed_wait_ms = 30000);

// The differences between a folder and its manifest, if it has one.
std::vector<std::string> check_manifest(const std::string& dir);

// The SHA-256 of a file as 64 hex digits; empty when it cannot be read.
std::string sha256_of_file(const std::string& path);

}  // namespace orv::tools
