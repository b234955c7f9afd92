// Whether 33 bytes are a record of the queue's layout: the digits where the
// layout has digits. The posting run names a history file after a
// transaction's year, so a queue record whose date is not digits would send
// it to a file outside the suite; what the database's constraint on the
// queue refuses, the folder's writers and the posting run refuse too.
#pragma once

#include <string>
#include <string_view>

namespace orv::transaction {

// Empty when the record is of the layout; else what is wrong with it, in
// words ("transaction_date is not 6 digits").
std::string layout_fault(std::string_view record);

}  // namespace orv::transaction
