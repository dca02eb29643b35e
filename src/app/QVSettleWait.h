#pragma once
// Waiting for a folder that another program may still be writing.
#include <string>

namespace QVSettleWait {

// Returns once the folder at `path` was last modified more than `quietSeconds`
// ago, at once when it has no modification date (it does not exist). The
// date is the item's own: a symbolic link is not followed. A
// modification date in the future counts from the moment it was first seen,
// so a clock that runs behind the writer's cannot hold the run up for good.
// Checks are `pauseSeconds` apart so the wait costs no processor time.
void waitForFolderToSettle(const std::string& path, double quietSeconds = 10.0, double pauseSeconds = 0.05);

}  // namespace QVSettleWait
