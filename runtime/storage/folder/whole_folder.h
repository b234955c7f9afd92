// A practice's folder made new, all or nothing (orvfile copy-practice into
// a folder): its files are built in a folder of their own, beside the
// target, or inside it when it is an empty folder made ready for a restore
// (the practice's group, its set-group-id bit), which is kept: only once
// whole are the files moved up, so a clerk restores into it without writing
// to its parent and the folder stays the group's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/base/file_status.h"

namespace orv {

class WholeFolder {
  public:
    // The building made for target; on a failure the status's reason says
    // why, and there is none.
    static FileStatus begin(const std::string& target, WholeFolder& made);
    ~WholeFolder() { give_up(); }

    // Where the files are built.
    const std::string& building() const { return building_; }
    // The building put in place of the target, and the target's folder
    // synced. A failure's reason says what became of the copy: nothing of
    // it is left ("...; nothing was copied"), or it is in place but not
    // yet surely on the disk.
    FileStatus place();
    // The building and anything moved from it removed.
    void give_up();

  private:
    std::filesystem::path target_;
    std::string building_;
    bool into_existing_ = false;
    bool done_ = true;  // placed or given up: nothing left to remove
    std::vector<std::filesystem::path> moved_;
};

}  // namespace orv
