#pragma once

#include <string>

namespace tarvel {

// Record ids: version-7 UUIDs as 36 lower-case characters, sorting in the order they were made.
using EntityId = std::string;

class IdGenerator {
public:
    virtual ~IdGenerator() = default;
    virtual EntityId new_id() = 0;
};

}  // namespace tarvel
