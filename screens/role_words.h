// A refusal of a login's rights on a practice server, said in words: which
// of the practice's working roles the login is in, and which one the work
// needs ("this login (anna) may not post: it is in the front-desk role
// smith_desk; posting needs the posting role smith_posting").
#pragma once

#include <string>

#include "runtime/storage/engine.h"

namespace orv {

enum class WorkingRole { FrontDesk, Posting };

// One sentence, lower case, without a full stop. work is what was refused,
// as it follows "may not" ("post", "use the walkout").
std::string refusal_in_words(const LoginRoles& roles, WorkingRole needed, const std::string& work);

}  // namespace orv
