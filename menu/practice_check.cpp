#include "menu/practice_check.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "screens/role_words.h"

namespace orv {

const char* const kPracticeFiles[5] = {"STATIC.DAT", "PATIENT.DAT", "PATNAME.DAT", "PATCHART.DAT",
                                       "PROCEDUR.DAT"};

namespace {

// The folder as a path from the root, for the operator to recognise.
std::string where(Engine& engine) {
    if (!engine.is_folder()) return engine.describe();
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(engine.location("STATIC.DAT"), ec);
    return ec ? engine.describe() : file.lexically_normal().parent_path().string();
}

}  // namespace

std::string practice_answer(Engine& engine) {
    std::vector<std::string> names;
    FileStatus st = engine.list_files(names);
    if (!st.success()) {
        LoginRoles roles;
        if (!engine.is_folder() && st.is_no_permission() && engine.login_roles(roles).success())
            return refusal_in_words(roles, WorkingRole::FrontDesk, "use the practice") + " (" +
                   where(engine) + ")";
        return "cannot look into " + where(engine) + ": " + st.reason();
    }
    std::string missing;
    size_t count = 0;
    for (const char* file : kPracticeFiles)
        if (std::find(names.begin(), names.end(), file) == names.end()) {
            missing += (missing.empty() ? "" : ", ") + std::string(file);
            ++count;
        }
    if (count == 0) return "";
    if (count == std::size(kPracticeFiles))
        return engine.is_folder()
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
