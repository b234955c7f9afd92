// What takes outside bytes, driven by arbitrary input: the fuzz targets of
// `make fuzz` (libFuzzer) and the replay of their stored inputs in the test
// build call the same functions. Each returns normally on any input; a
// broken rule aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orv::fuzz {

// Signed amounts, the typed amount field, decimal amounts, date edits.
void amounts_and_fields(const uint8_t* data, size_t size);
// orvfile load into a sequential, an indexed or a relative file.
void load_records(const uint8_t* data, size_t size, const std::string& scratch_dir);
// The CSV importers, patients or procedures.
void import_csv(const uint8_t* data, size_t size, const std::string& scratch_dir);

}  // namespace orv::fuzz
