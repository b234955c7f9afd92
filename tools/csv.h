// CSV as spreadsheets write it: a header row, fields separated by commas,
// quoted fields holding commas, quotes ("") and line ends, CRLF or LF line
// ends, an optional UTF-8 byte-order mark.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv::tools {

struct CsvRow {
    size_t line = 0;  // where the row starts in the file, from 1
    std::vector<std::string> fields;
};

// The rows of a text one at a time, so that a large file is read without
// holding all of its rows; blank lines are skipped.
class CsvReader {
  public:
    explicit CsvReader(std::string_view text);
    // The next row into row; false at the end of the text, or on a malformed
    // row, when error names its line.
    bool next(CsvRow& row, std::string& error);

  private:
    std::string_view text_;
    size_t pos_ = 0;
    size_t line_ = 1;
};

// Parses the whole text; blank lines are skipped. On a malformed row,
// error names its line and false is returned.
bool parse_csv(std::string_view text, std::vector<CsvRow>& rows, std::string& error);

// One field as written back: quoted when it holds a comma, a quote or a
// line end, or begins or ends with a blank.
std::string csv_field(std::string_view value);

}  // namespace orv::tools
