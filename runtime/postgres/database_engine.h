// The database engine: every data file of a practice in one schema of a
// PostgreSQL database (see database_engine.cpp for the tables).
#pragma once

#include <memory>
#include <string>

#include "runtime/engine.h"

namespace orv {

std::unique_ptr<Engine> database_engine(const std::string& conninfo, FileStatus& status);

// The hook on engine's connection when it is a database engine.
bool set_database_commit_hook(Engine& engine, CommitHook hook);

}  // namespace orv
