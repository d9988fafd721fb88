#pragma once

namespace tarvel {

// Raises the process's soft limit of open files to its hard limit, so that many connections at once
// do not leave the server without a descriptor for the page's own. A refusal is logged and changes
// nothing.
void raise_open_file_limit();

}  // namespace tarvel
