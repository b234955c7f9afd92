// A test seam at the commit of a unit of work on a database: the fault
// tests lose the server at the instant a walkout's COMMIT is on its way,
// which no other means reaches reliably.
#pragma once

#include <functional>

namespace orv {

enum class CommitInstant {
    BeforeSending,  // the unit is complete; COMMIT is about to be sent
    Sent,           // COMMIT is sent; its answer is not read yet
};
// Told the instant and the server process serving the connection; at Sent,
// answering true drops the answer as a connection lost on its way would.
using CommitHook = std::function<bool(CommitInstant, int server_pid)>;

}  // namespace orv
