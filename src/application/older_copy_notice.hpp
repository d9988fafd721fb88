#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

// What an administrator is told after an undo that passed over newer safety copies the restore's checks
// refused (a crash may have cut one short): the copy that was put back, so that nobody takes it for the
// database from before the last restore.
std::string older_copy_notice(std::string_view put_back, const std::vector<std::string>& passed_over);

}  // namespace tarvel
