#include "app/command_table.hpp"

namespace tarvel {

const CommandList& command_table() {
    static const CommandList table = [] {
        CommandList all;
        return all;
    }();
    return table;
}

}  // namespace tarvel
