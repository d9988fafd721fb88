#pragma once

namespace tarvel {

// Decided once at start-up: the web API wins over the cloud database; with neither the terminal is local.
// On a local terminal nobody can sign in but the users it holds, and no user can be made again.
enum class CloudMode { WebApi, CloudDatabase, LocalOnly };

}  // namespace tarvel
