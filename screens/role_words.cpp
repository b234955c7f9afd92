/*
 * Turns a refused piece of work into one sentence for the operator: who was refused, why, and
 * which role or command helps. The cases run from general to particular: no roles at all, then a
 * login that should have been allowed, then one that lacks the role.
 */
#include "screens/role_words.h"

namespace orv {
namespace {

// An unnamed role reads "the posting role", a named one has its name added.
std::string role_named(const char* kind, const std::string& name) {
    return std::string("the ") + kind + " role" + (name.empty() ? "" : " " + name);
}

std::string or_placeholder(const std::string& name, const char* placeholder) {
    return name.empty() ? placeholder : name;
}

}  // namespace

std::string refusal_in_words(const LoginRoles& roles, WorkingRole needed, const std::string& work) {
    const std::string who = "this login (" + roles.login + ")";
    const std::string front_desk = role_named("front-desk", roles.front_desk);
    const std::string posting = role_named("posting", roles.posting);
    // A role without a name leaves a placeholder in the command, so it still shows both arguments
    // in order.
    const std::string grant_again = "orvfile roles " +
                                    or_placeholder(roles.front_desk, "FRONT-DESK") + " " +
                                    or_placeholder(roles.posting, "POSTING");
    if (roles.front_desk.empty() && roles.posting.empty())
        return who + " may not " + work +
               ": the practice has no working roles yet; its owner makes them with " + grant_again;
    // A login that has the role the work needs was refused a grant the
    // roles lack (a table made after the roles were granted).
    if (roles.owner || roles.in_posting ||
        (needed == WorkingRole::FrontDesk && roles.in_front_desk))
        return who + " " +
               (roles.owner ? std::string("owns the practice")
                            : "is in " + (roles.in_posting ? posting : front_desk)) +
               " but was refused; the practice's owner grants the roles again with " + grant_again;
    // Only logins that are neither owner nor in the posting role get this far.
    std::string is_in =
        roles.in_front_desk ? "it is in " + front_desk : "it is in neither of the practice's roles";
    // The posting role also covers front-desk work, so that need names both; posting work names
    // one.
    std::string needs =
        needed == WorkingRole::Posting ? posting : front_desk + " (or " + posting + ")";
    return who + " may not " + work + ": " + is_in + "; it needs " + needs;
}

}  // namespace orv
