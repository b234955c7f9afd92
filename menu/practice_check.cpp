/*
 * Judges from one listing of the engine's files whether a practice is there, and turns anything
 * else into one line the operator can act on. A failed listing, no expected file and only some of
 * them each get their own text, while an empty string means all five were listed. Only names are
 * compared; what the files hold plays no part.
 */
#include "menu/practice_check.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "screens/role_words.h"

namespace orv {

const char* const kPracticeFiles[5] = {"STATIC.DAT", "PATIENT.DAT", "PATNAME.DAT", "PATCHART.DAT",
                                       "PROCEDUR.DAT"};

namespace {

// Where the practice is, for the operator to recognise.
std::string where(Engine& engine) {
    return engine.where();
}

}  // namespace

std::string practice_answer(Engine& engine) {
    std::vector<std::string> names;
    FileStatus st = engine.list_files(names);
    if (!st.success()) {
        LoginRoles roles;
        // Only a practice with logins (a database) knows the login's roles.
        if (st.is_no_permission() && engine.login_roles(roles).success())
            return refusal_in_words(roles, WorkingRole::FrontDesk, "use the practice") + " (" +
                   where(engine) + ")";
        // A failed listing ends here, since an unfilled list of names would otherwise read as a
        // missing practice.
        return "cannot look into " + where(engine) + ": " + st.reason();
    }
    // With PATNAME.DAT and PROCEDUR.DAT absent this becomes "PATNAME.DAT, PROCEDUR.DAT" and count
    // 2, which leads to the last message.
    std::string missing;
    size_t count = 0;
    for (const char* file : kPracticeFiles)
        if (std::find(names.begin(), names.end(), file) == names.end()) {
            missing += (missing.empty() ? "" : ", ") + std::string(file);
            ++count;
        }
    if (count == 0) return "";
    if (count == std::size(kPracticeFiles))
        // A practice on a server is worked by logins; a folder's by its users.
        return engine.login().empty()
                   ? "no practice in " + where(engine) +
                         ": cd to the practice's folder, make a demo one with orvfile demo DIR, "
                         "or set ORVANTIC_DATABASE for one on a server (man orvantic)"
                   : "no practice in " + where(engine) +
                         ": copy one in with orvfile copy-practice FOLDER \"$ORVANTIC_DATABASE\", "
                         "or mend the schema in ORVANTIC_DATABASE (man orvantic)";
    return "the practice in " + where(engine) + " lacks " + missing + ": run orvfile check, " +
           "or restore the files from the last backup (man orvantic)";
}

}  // namespace orv
