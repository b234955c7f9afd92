/*
 * Turns a status into text for a person and a system call's errno into a status.
 */
#include "runtime/base/file_status.h"

#include <cerrno>
#include <cstring>

namespace orv {

std::string FileStatus::describe() const {
    std::string out = code();
    // Statuses without a reason, such as at_end, give the two characters alone.
    if (!reason_.empty()) out += " " + reason_;
    return out;
}

FileStatus status_from_errno(int err, std::string_view what) {
    std::string reason = std::string(what) + ": " + std::strerror(err);
    switch (err) {
        case ENOENT:
            return FileStatus::missing(reason);
        case EACCES:
        case EPERM:
        // A read-only file system refuses a write as missing rights do, so it shares status 37.
        case EROFS:
            return FileStatus::no_permission(reason);
        default:
            return FileStatus::io_error(reason);
    }
}

}  // namespace orv
