/*
 * Picks the storage behind a run: a null or empty setting gives the folder engine on dir, a
 * non-empty one the database engine; status starts as ok, and on the folder path nothing changes
 * it afterwards.
 */
#include "runtime/engine_choice.h"

#include "runtime/storage/engines.h"

namespace orv {

std::unique_ptr<Engine> engine_from_setting(const std::string& dir, const char* database_setting,
                                            FileStatus& status) {
    status = FileStatus::ok();
    if (!database_setting || !*database_setting) return folder_engine(dir);
    return database_engine(database_setting, status);
}

std::unique_ptr<Engine> engine_for_reports(const std::string& dir, const char* database_setting,
                                           FileStatus& status) {
    status = FileStatus::ok();
    if (!database_setting || !*database_setting) return folder_engine(dir);
    return database_engine(database_setting, status, true);
}

}  // namespace orv
