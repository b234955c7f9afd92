/*
 * Chooses the engine a run stores its files in, and passes commit hooks on to the database side.
 */
#include "runtime/engine.h"

#include "runtime/postgres/database_engine.h"

namespace orv {

std::unique_ptr<Engine> engine_from_setting(const std::string& dir, const char* database_setting,
                                            FileStatus& status) {
    status = FileStatus::ok();
    // A null or empty setting means the folder engine, with status left at ok.
    if (!database_setting || !*database_setting) return folder_engine(dir);
    return database_engine(database_setting, status);
}

bool set_commit_hook(Engine& engine, CommitHook hook) {
    return set_database_commit_hook(engine, std::move(hook));
}

}  // namespace orv
