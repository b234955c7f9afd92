// orvfile practice: shows or sets the practice's heading, phone number and
// posting switch in STATIC.DAT.
#include <iostream>

#include "records/layouts.h"
#include "records/suite_files.h"
#include "tools/commands.h"

namespace orv::tools {

int cmd_practice(const Args& args) {
    std::vector<std::string> records;
    FileStatus st = read_practice_records(data_engine(), records);
    if (!st.success() && !st.is_missing()) {
        std::cerr << "orvfile: STATIC.DAT: " << st.describe() << "\n";
        return 1;
    }
    // The program reads three records; a file of fewer gets them blank.
    if (records.size() < 3) records.resize(3, std::string(practice::kLength, ' '));
    std::string& r1 = records[0];
    std::string& r2 = records[1];
    if (args.empty()) {
        std::cout << "heading-1: " << practice::heading_line_1.of(r1) << "\n"
                  << "heading-2: " << practice::heading_line_2.of(r1) << "\n"
                  << "heading-3: " << practice::heading_line_3.of(r1) << "\n"
                  << "phone:     " << practice::phone_area_code.of(r2) << "-"
                  << practice::phone_exchange.of(r2) << "-" << practice::phone_number.of(r2) << "\n"
                  << "posting:   " << (practice::posting_switch.of(r2) == "X" ? "on" : "off")
                  << "\n";
        return st.is_missing() ? 1 : 0;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        if (i + 1 >= args.size()) {
            std::cerr << "orvfile practice: " << args[i] << " needs a value\n";
            return 2;
        }
        const std::string& name = args[i];
        const std::string& value = args[++i];
        const Field* heading = name == "--heading-1"   ? &practice::heading_line_1
                               : name == "--heading-2" ? &practice::heading_line_2
                               : name == "--heading-3" ? &practice::heading_line_3
                                                       : nullptr;
        if (heading) {
            // As the importers do: what check would reject is never written.
            for (unsigned char c : value)
                if (c < 32 || c > 126) {
                    std::cerr << "orvfile practice: " << name
                              << (c >= 128 ? " holds a character outside plain ASCII; STATIC.DAT "
                                             "holds ASCII only (write it without accents)"
                                           : " holds a control character")
                              << "\n";
                    return 1;
                }
            if (value.size() > heading->width) {
                std::cerr << "orvfile practice: " << name << " is longer than " << heading->width
                          << " characters\n";
                return 1;
            }
            heading->put(r1, value);
        } else if (name == "--phone") {
            std::string d;
            for (char c : value)
                if (c >= '0' && c <= '9') d += c;
            if (d.size() != 10) {
                std::cerr << "orvfile practice: --phone needs 10 digits, as 555-123-4567\n";
                return 1;
            }
            practice::phone_area_code.put(r2, d.substr(0, 3));
            practice::phone_exchange.put(r2, d.substr(3, 3));
            practice::phone_number.put(r2, d.substr(6, 4));
        } else if (name == "--posting") {
            if (value != "on" && value != "off") {
                std::cerr << "orvfile practice: --posting is on or off\n";
                return 1;
            }
            practice::posting_switch.put(r2, value == "on" ? "X" : " ");
        } else {
            std::cerr << "orvfile practice: unknown option " << name << "\n";
            return 2;
        }
    }
    st = write_practice_records(data_engine(), records);
    if (!st.success()) {
        std::cerr << "orvfile: STATIC.DAT: " << st.describe() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace orv::tools
