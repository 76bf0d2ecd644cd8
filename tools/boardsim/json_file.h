// The files that boardsim's reports are written to (diagnose --json,
// coverage --json): a reader never finds half of one.
#ifndef TOOLS_BOARDSIM_JSON_FILE_H
#define TOOLS_BOARDSIM_JSON_FILE_H

#include <cstdio>
#include <functional>
#include <string>

namespace boardsim_cli {

// What `put` prints, as the file at `path`: written to a temporary file
// beside it and renamed into place, so that a failure leaves the file as it
// was. A path that is there and is no plain file (a device, a pipe, a
// link) is written where it is: a rename would put a file in its place.
// False with the reason in `err`.
bool writeFileWhole(const std::string &path, const std::function<void(FILE *)> &put,
                    std::string &err);

}  // namespace boardsim_cli

#endif
