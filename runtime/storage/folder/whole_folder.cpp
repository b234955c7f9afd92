/*
 * Builds a folder of files under a temporary name and then puts it where the target belongs, so
 * that a failure on the way leaves none of the new files behind. A caller runs begin, fills the
 * building, then calls place; give_up undoes whatever was done until then, and done_ tells it
 * whether anything is left to undo.
 */
#include "runtime/storage/folder/whole_folder.h"

#include "runtime/storage/posix_io.h"

namespace orv {

namespace fs = std::filesystem;

FileStatus WholeFolder::begin(const std::string& target, WholeFolder& made) {
    std::error_code ec;
    made.target_ = fs::absolute(target, ec).lexically_normal();
    if (ec) return FileStatus::io_error("cannot name the folder " + target + ": " + ec.message());
    // A target written with a slash at its end, such as /data/new/, has an empty filename; its
    // parent path is /data/new, to which ".copying" can be added.
    if (made.target_.filename().empty()) made.target_ = made.target_.parent_path();
    made.into_existing_ = fs::is_directory(fs::symlink_status(made.target_, ec));
    made.building_ = made.into_existing_ ? (made.target_ / ".copying").string()
                                         : made.target_.string() + ".copying";
    fs::remove_all(made.building_, ec);
    fs::create_directories(made.building_, ec);
    if (ec) return FileStatus::io_error("cannot create " + made.building_ + ": " + ec.message());
    // Set only once the building exists, so after an earlier failure the destructor removes
    // nothing.
    made.done_ = false;
    return FileStatus::ok();
}

FileStatus WholeFolder::place() {
    std::error_code ec;
    std::string failure;
    if (into_existing_) {
        for (const fs::directory_entry& e : fs::directory_iterator(building_, ec)) {
            fs::path to = target_ / e.path().filename();
            fs::rename(e.path(), to, ec);
            if (ec) break;
            // Noted only after its rename succeeded, so give_up removes just the files that came
            // from the building.
            moved_.push_back(to);
        }
        if (!ec) fs::remove(building_, ec);
        if (FileStatus synced = io::sync_dir_of((target_ / "STATIC.DAT").string());
            !ec && !synced.success())
            failure = synced.describe();
    } else {
        fs::remove(target_, ec);  // an empty file of that name
        fs::rename(building_, target_, ec);
    }
    if (failure.empty() && ec) failure = "cannot put " + building_ + " in place: " + ec.message();
    if (!failure.empty()) {
        give_up();
        return FileStatus::io_error(failure + "; nothing was copied");
    }
    // Set before the last sync, so a failed sync reports an error but leaves the copy in place.
    done_ = true;
    // The copy is whole only once its folder's entry is on the disk: a
    // sync that fails is a copy that a power cut could still take away.
    FileStatus synced = io::sync_dir_of(target_.string());
    if (!synced.success())
        return FileStatus::io_error(
            target_.string() + " is in place, but its folder could not be synced (" +
            synced.describe() + "); check the disk, then copy again into a new folder");
    return FileStatus::ok();
}

void WholeFolder::give_up() {
    if (done_) return;
    done_ = true;
    std::error_code ec;
    for (const fs::path& m : moved_) fs::remove_all(m, ec);
    fs::remove_all(building_, ec);
}

}  // namespace orv
