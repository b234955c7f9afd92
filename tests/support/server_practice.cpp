/*
 * Builds a practice on the shared test server with roles and logins of its own, then drops them
 * again. The constructor works first as the superuser and then as the owner, so the copy and the
 * grants run with the owner's rights alone. Failures are reported through EXPECT, so construction
 * goes on after one.
 */
#include "tests/support/server_practice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "tools/commands.h"

namespace orv::testing {

ServerPractice::ServerPractice(const TempDir& from, bool granted) {
    // The process id keeps test binaries running side by side apart; the count does so for objects
    // within one process.
    static std::atomic<int> count{0};
    tag_ = std::to_string(::getpid()) + "_" + std::to_string(++count);
    schema_ = "served_" + tag_;
    other_schema_ = "beside_" + tag_;
    owner_ = "owner_" + tag_;
    desk_ = "desk_" + tag_;
    posting_ = "posting_" + tag_;
    clerk_ = "clerk_" + tag_;
    night_ = "night_" + tag_;
    other_ = "other_" + tag_;
    // The superuser's step: the owner (no right on the database, no role
    // making), its schema, the two roles and the logins.
    std::string error;
    // Order matters: a role must exist before AUTHORIZATION or IN ROLE names it.
    EXPECT_TRUE(run_sql("CREATE ROLE " + owner_ + " LOGIN; CREATE SCHEMA " + schema_ +
                            " AUTHORIZATION " + owner_ + "; CREATE ROLE " + desk_ +
                            " NOLOGIN; CREATE ROLE " + posting_ + " NOLOGIN; CREATE ROLE " +
                            clerk_ + " LOGIN IN ROLE " + desk_ + "; CREATE ROLE " + night_ +
                            " LOGIN IN ROLE " + posting_ + "; CREATE ROLE " + other_ +
                            " LOGIN; CREATE SCHEMA " + other_schema_ + " AUTHORIZATION " + other_,
                        &error))
        << error;
    // The owner's steps.
    EXPECT_TRUE(tools::copy_practice(from.path(), setting(owner_), error)) << error;
    if (!granted) return;
    // Opened under the owner's login, because the grants are to come from the owner and not the
    // superuser.
    TempDir desk(setting(owner_));
    FileStatus st = desk.engine()->grant_roles(desk_, posting_);
    EXPECT_TRUE(st.success()) << st.describe();
}

ServerPractice::~ServerPractice() {
    run_sql("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE; DROP SCHEMA IF EXISTS " +
            other_schema_ + " CASCADE");
    // PostgreSQL refuses to drop a role that still holds privileges or owns objects, so DROP OWNED
    // goes first.
    for (const std::string& role : {clerk_, night_, other_, desk_, posting_, owner_})
        run_sql("DROP OWNED BY " + role + " CASCADE; DROP ROLE IF EXISTS " + role);
}

std::string ServerPractice::setting(const std::string& login) const {
    return "host=" + test_server_folder() + " dbname=orvantic user=" + login +
           " options='-csearch_path=" + schema_ + "'";
}

std::string ServerPractice::other_setting() const {
    return "host=" + test_server_folder() + " dbname=orvantic user=" + other_ +
           " options='-csearch_path=" + other_schema_ + "'";
}

// The quotes keep PostgreSQL from folding the name to lower case or reading a dot in it as a
// separator.
std::string ServerPractice::table(const std::string& name) const {
    return schema_ + ".\"" + name + "\"";
}

}  // namespace orv::testing
