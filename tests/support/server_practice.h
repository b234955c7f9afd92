// A practice on the tests' server set up as the installer's guide's practice server
// is: the superuser's step makes an owner who is no superuser, its schema,
// the two working roles and a login in each (and a second practice's owner
// and schema beside it, another practice's login); the owner copies the
// practice in and runs orvfile roles. Every role and schema is the test's
// own (named for the process and a count) and dropped at the end.
#pragma once

#include <string>

#include "tests/support/fixture.h"

namespace orv::testing {

class ServerPractice {
  public:
    // from: a folder practice to copy in (its files, journal and kept
    // copies); granted: orvfile roles run by the owner.
    explicit ServerPractice(const TempDir& from, bool granted = true);
    ~ServerPractice();
    ServerPractice(const ServerPractice&) = delete;
    ServerPractice& operator=(const ServerPractice&) = delete;

    const std::string& schema() const { return schema_; }
    // The roles and logins by what they are.
    const std::string& owner() const { return owner_; }
    const std::string& front_desk() const { return desk_; }
    const std::string& posting() const { return posting_; }
    const std::string& clerk() const { return clerk_; }
    const std::string& night() const { return night_; }
    const std::string& other() const { return other_; }
    // The ORVANTIC_DATABASE of the practice under a login; the other
    // practice's login reaches its own schema.
    std::string setting(const std::string& login) const;
    std::string other_setting() const;
    // A workstation of the login's: a folder of its own on the practice.
    TempDir workstation(const std::string& login) const { return TempDir(setting(login)); }
    // "schema"."NAME" for statements.
    std::string table(const std::string& name) const;

  private:
    std::string tag_, schema_, other_schema_;
    std::string owner_, desk_, posting_, clerk_, night_, other_;
};

}  // namespace orv::testing
