// Which storage engine a run uses: the context's choice, made once per run
// from the installer's setting, above every engine.
#pragma once

#include <memory>
#include <string>

#include "runtime/base/file_status.h"
#include "runtime/storage/engine.h"

namespace orv {

// The folder dir when ORVANTIC_DATABASE is unset or empty, else the
// database it names (a libpq connection string). On a failure the status
// says why and names the database, never its password.
std::unique_ptr<Engine> engine_from_setting(const std::string& dir, const char* database_setting,
                                            FileStatus& status);
// The same for a report that writes nothing: on a formation a standby
// serves it where one answers.
std::unique_ptr<Engine> engine_for_reports(const std::string& dir, const char* database_setting,
                                           FileStatus& status);

}  // namespace orv
