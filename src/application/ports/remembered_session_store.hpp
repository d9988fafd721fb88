#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace tarvel {

// The secret half of the remembered session: the token itself, kept outside the database.
// At most one per terminal. A missing token is not an error.
class RememberedSessionStore {
public:
    virtual ~RememberedSessionStore() = default;
    virtual Result<void> save_remembered_token(std::string_view token) = 0;
    virtual Result<std::optional<std::string>> load_remembered_token() = 0;
    virtual Result<void> delete_remembered_token() = 0;
};

}  // namespace tarvel
