// The kept copies of printed documents carried from one engine to another
// (orvfile copy-practice and backup): every copy, each checked against the
// SHA-256 in its name on the way, so that a copy changed where it was kept
// is named rather than carried on as if it were sound.
#pragma once

#include <functional>
#include <string>

#include "runtime/storage/engine.h"

namespace orv::tools {

// A kept copy's bytes, read and checked against the SHA-256 in its name;
// false, and error naming the copy, when it cannot be read or differs.
bool read_kept_copy(Engine& engine, const KeptDocument& doc, std::string& bytes,
                    std::string& error);

// Every kept copy of from, of every chart, kept in to (within whatever
// unit to has begun); each is told to copied once kept. false, and error
// naming the copy, when one cannot be read or kept or no longer matches
// its SHA-256: the caller then keeps nothing of what it was copying.
bool copy_kept_copies(Engine& from, Engine& to, std::string& error,
                      const std::function<void(const KeptDocument&)>& copied = {});

}  // namespace orv::tools
