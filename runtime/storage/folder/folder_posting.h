// The folder engine's posting unit (folder_posting.cpp).
#pragma once

#include <memory>
#include <string>

#include "runtime/storage/posix_io.h"
#include "runtime/storage/posting_unit.h"

namespace orv {

class Engine;

// The posting unit over the queue at queue_path, in engine's folder; the
// queue's lock taken (waited for as wait says) and an interrupted append
// cut back before it is returned. Null, with the status, on a failure.
std::unique_ptr<PostingUnit> begin_folder_posting(Engine& engine, const std::string& queue_path,
                                                  const io::LockWait& wait, FileStatus& status);

}  // namespace orv
