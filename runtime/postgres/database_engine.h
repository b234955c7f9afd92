// The database engine: every data file of a practice in one schema of a
// PostgreSQL database (see database_engine.cpp for the tables).
#pragma once

#include <memory>
#include <string>

#include "runtime/engine.h"

namespace orv {

std::unique_ptr<Engine> database_engine(const std::string& conninfo, FileStatus& status);

}  // namespace orv
