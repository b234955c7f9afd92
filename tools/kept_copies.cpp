/*
 * Reads printed documents out of an engine, accepting each only if its bytes hash to the recorded
 * SHA-256, and writes them one at a time into another engine, stopping at the first failure.
 */
#include "tools/kept_copies.h"

#include "runtime/base/sha256.h"

namespace orv::tools {

bool read_kept_copy(Engine& engine, const KeptDocument& doc, std::string& bytes,
                    std::string& error) {
    std::string where = engine.printed_location(doc);
    FileStatus st = engine.read_printed(doc, bytes);
    if (!st.success()) {
        error = where + ": " + st.describe();
        return false;
    }
    // On a mismatch bytes already holds what was read, so callers must go by the result.
    if (sha256_hex(bytes) != doc.sha256) {
        error = where + " no longer matches its SHA-256";
        return false;
    }
    return true;
}

bool copy_kept_copies(Engine& from, Engine& to, std::string& error,
                      const std::function<void(const KeptDocument&)>& copied) {
    std::vector<KeptDocument> docs;
    FileStatus st = from.kept_printed("", docs);
    if (!st.success()) {
        error = "the kept copies: " + st.describe();
        return false;
    }
    for (const KeptDocument& doc : docs) {
        std::string bytes;
        if (!read_kept_copy(from, doc, bytes, error)) return false;
        st = to.keep_printed(doc, bytes);
        if (!st.success()) {
            error = to.printed_location(doc) + ": " + st.describe();
            return false;
        }
        // Told only after keep_printed succeeded; an empty function is skipped.
        if (copied) copied(doc);
    }
    return true;
}

}  // namespace orv::tools
