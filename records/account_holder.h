// Who is billed for a patient: the account holder. The walkout queues a
// visit under the account holder's chart number, the posting run files it
// there, and the history program shows the account holder's page, so all of
// them find the account holder here, by one rule.
//
// The rule: a patient whose record names a responsible party (a
// responsible_chart that is neither "000000" nor the patient's own chart)
// is billed to that party; a responsible party whose own record names a
// further responsible party is followed once more, and there the search
// stops. Two steps at most, so a chain that loops back ends too; orvfile
// check names every chain of two steps or more, since the middle party's
// own page never shows the visits of the patients billed through it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/file_status.h"

namespace orv {

// The responsible party a master record names; empty when it names none
// ("000000", or the record's own chart number).
std::string_view responsible_party_of(std::string_view master);

// Reads the master record of a chart number into master. Any status but
// success ends the search with that status (23: the chart is not on file).
using ReadPatientByChart = std::function<FileStatus(const std::string& chart, std::string& master)>;

struct AccountHolder {
    // The account's chart number. When a responsible party could not be
    // read it is that party's chart: the account the history program will
    // show once the party is on file.
    std::string chart;
    // The account holder's master record; when a read failed, the last
    // record of the chain that was read.
    std::string master;
    // The responsible party that could not be read, and why; empty and
    // success when the chain was read whole.
    std::string unread;
    FileStatus status;
    // The chain followed, from the patient's chart to the account's: one
    // chart for an account holder, up to three.
    std::vector<std::string> chain;

    bool found() const { return unread.empty(); }
};

// The account holder of the patient whose master record is given.
AccountHolder find_account_holder(std::string_view master, const ReadPatientByChart& read);

}  // namespace orv
