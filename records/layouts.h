// The record layouts of the suite's files: offsets and widths of the fields
// the programs use, and the files' organisations. Each block reads like its
// layout table; fields marked unused in the layouts pass through untouched.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/storage/file_names.h"

namespace orv {

struct Field {
    size_t offset;
    size_t width;
    std::string_view of(std::string_view rec) const { return rec.substr(offset, width); }
    void put(std::string& rec, std::string_view value) const {
        std::string v(value.substr(0, width));
        v.resize(width, ' ');
        rec.replace(offset, width, v);
    }
};

// PATIENT.DAT: relative, 537 bytes, one record per patient slot (1-99999).
namespace patient {
constexpr size_t kLength = 537;
constexpr Field last_name{0, 20};
constexpr Field first_name{20, 12};
constexpr Field middle_initial{32, 1};
constexpr Field address_line_1{33, 30};
constexpr Field address_line_2{63, 30};
constexpr Field age{102, 2};  // computed by the lookup, never stored
constexpr Field chart_number{105, 6};
constexpr Field birth_date{112, 6};         // YYMMDD
constexpr Field account_number{345, 6};     // "000000": none
constexpr Field responsible_chart{377, 6};  // "000000" or own chart: account holder
}  // namespace patient

// PATCHART.DAT: indexed, 11 bytes, key chart_number.
namespace patchart {
constexpr size_t kLength = 11;
constexpr Field chart_number{0, 6};  // prime key
constexpr Field record_number{6, 5};
constexpr size_t kKeyLength = chart_number.width;
}  // namespace patchart

// PATNAME.DAT: indexed, 18 bytes, key bytes 0-12.
namespace patname {
constexpr size_t kLength = 18;
constexpr size_t kKeyLength = 13;
constexpr Field name_key_last{0, 10};  // upper case
constexpr Field name_key_initial{10, 1};
constexpr Field name_key_sequence{11, 2};  // "01", "02", ... without gaps
constexpr Field record_number{13, 5};
}  // namespace patname

// PROCEDUR.DAT: indexed, 65 bytes, key procedure_code.
namespace procedure {
constexpr size_t kLength = 65;
constexpr Field procedure_code{0, 5};  // prime key
constexpr size_t kKeyLength = procedure_code.width;
constexpr Field description_1{5, 24};
constexpr Field description_2{29, 24};  // all blanks: no second line
constexpr Field standard_fee{53, 6};    // signed, 2 decimals
}  // namespace procedure

// STATIC.DAT: sequential, 120-byte records; only the first three mean
// anything here.
namespace practice {
constexpr size_t kLength = 120;
// Record 1
constexpr Field heading_line_1{0, 40};
constexpr Field heading_line_2{40, 40};
constexpr Field heading_line_3{80, 40};
// Record 2
constexpr Field phone_area_code{24, 3};
constexpr Field phone_exchange{27, 3};
constexpr Field phone_number{30, 4};
constexpr Field posting_switch{75, 1};  // "X": the walkout queues transactions
}  // namespace practice

// ARTRANS.DAT: sequential, 33 bytes, the queue between walkout and posting.
namespace transaction {
constexpr size_t kLength = 33;
static_assert(kLength == kQueueRecordLength, "the storage engines take the queue's records whole");
constexpr Field account_chart{0, 6};
constexpr Field transaction_date{6, 6};   // YYMMDD
constexpr Field transaction_type{12, 1};  // 1 charge, 2 payment, 3 adjustment
constexpr Field patient_chart{13, 6};
constexpr Field procedure_code{19, 5};  // blanks for payments and adjustments
constexpr Field amount{24, 8};          // signed, 2 decimals
constexpr Field insurance_flag{32, 1};
// After a posting run the queue holds just this record.
inline std::string empty_queue_record() {
    return std::string(12, '0') + std::string(21, ' ');
}
}  // namespace transaction

// The chart number 000000 means none, and 000000 and 999999 mark the
// history files' header and trailer records: neither is ever an account
// posted to, nor a date a transaction has.
inline bool is_control_value(std::string_view six_digits) {
    return six_digits == "000000" || six_digits == "999999";
}
// A queued or posted entry that is not a transaction: its account or its
// date is one of them.
inline bool is_control_entry(std::string_view account, std::string_view date) {
    return is_control_value(account) || is_control_value(date);
}

// HISTRYyy.DAT: indexed, 60 bytes, key bytes 0-14.
namespace history {
constexpr size_t kLength = 60;
constexpr size_t kKeyLength = 15;
constexpr Field account_chart{0, 6};
constexpr Field transaction_date{6, 6};   // 000000 header, 999999 trailer
constexpr Field transaction_type{12, 1};  // "0" header, "9" trailer
constexpr Field entry_sequence{13, 2};    // "01".."99", then "00"
constexpr Field patient_chart{15, 6};
constexpr Field procedure_code{21, 5};
constexpr Field amount{26, 8};
constexpr Field insurance_flag{34, 1};  // "Y" or "1": insurance item
// The dates of an account's header and trailer records, which bracket its
// entries in key order.
inline constexpr std::string_view kHeaderDate = "000000";
inline constexpr std::string_view kTrailerDate = "999999";
inline std::string header_key(std::string_view account) {
    return std::string(account) + std::string(kHeaderDate) + "0" + "00";
}
inline std::string trailer_key(std::string_view account) {
    return std::string(account) + std::string(kTrailerDate) + "9" + "99";
}
inline std::string header_record(std::string_view account) {
    return header_key(account) + std::string(32, '0') + std::string(13, ' ');
}
inline std::string trailer_record(std::string_view account) {
    return trailer_key(account) + std::string(40, '0') + std::string(5, ' ');
}
inline std::string file_name(std::string_view year) {
    return "HISTRY" + std::string(year) + ".DAT";
}
inline bool is_insurance(char flag) {
    return flag == 'Y' || flag == '1';
}
}  // namespace history

}  // namespace orv
