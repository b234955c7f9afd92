/*
 * Splits CSV text into rows and quotes single fields for writing back. The reader keeps its
 * position and line number between calls, and next gives false both at the end and on a malformed
 * row, so error alone tells them apart. It holds only a view, so the text must outlive it.
 */
#include "tools/csv.h"

namespace orv::tools {

CsvReader::CsvReader(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
}

bool CsvReader::next(CsvRow& row, std::string& error) {
    std::string_view text = text_;
    size_t& i = pos_;
    size_t& line = line_;
    while (i < text.size()) {
        row.line = line;
        row.fields.clear();
        std::string field;
        bool row_done = false;
        while (!row_done) {
            field.clear();
            if (i < text.size() && text[i] == '"') {
                // Line feeds inside the quotes move line on, so an unclosed quote is reported
                // where it opened, not at the end of the text.
                size_t opened = line;
                ++i;
                for (;;) {
                    if (i >= text.size()) {
                        error = "line " + std::to_string(opened) + ": a quoted field is not closed";
                        return false;
                    }
                    char c = text[i++];
                    if (c == '"') {
                        if (i < text.size() && text[i] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n') ++line;
                    field += c;
                }
                if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    error = "line " + std::to_string(line) +
                            ": text after the closing quote of a field";
                    return false;
                }
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    if (text[i] == '"') {
                        error = "line " + std::to_string(line) +
                                ": a quote inside an unquoted field (quote the whole field)";
                        return false;
                    }
                    field += text[i++];
                }
            }
            row.fields.push_back(field);
            if (i >= text.size()) {
                row_done = true;
            } else if (text[i] == ',') {
                // A comma calls for another field even at the end of the text: a, gives two
                // fields, the second empty.
                ++i;
            } else {
                if (text[i] == '\r') ++i;
                if (i < text.size() && text[i] == '\n') ++i;
                ++line;
                row_done = true;
            }
        }
        // A row of one empty field is skipped, even if written as ""; a lone comma makes two
        // fields and is returned.
        bool blank = row.fields.size() == 1 && row.fields[0].empty();
        if (!blank) return true;
    }
    return false;
}

bool parse_csv(std::string_view text, std::vector<CsvRow>& rows, std::string& error) {
    CsvReader reader(text);
    CsvRow row;
    // next leaves error alone at the end of the text, so an old message would look like a failure.
    // Rows read before a malformed one stay in rows.
    error.clear();
    while (reader.next(row, error)) rows.push_back(row);
    return error.empty();
}

std::string csv_field(std::string_view value) {
    bool quote = value.find_first_of(",\"\r\n") != std::string_view::npos ||
                 (!value.empty() && (value.front() == ' ' || value.back() == ' '));
    if (!quote) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        // A quote inside is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace orv::tools
