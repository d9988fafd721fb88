/*
 * Builds the administrator's Spanish notice that names the restored copy and lists the newer
 * copies that were passed over, in singular or plural wording.
 */
#include "application/older_copy_notice.hpp"

namespace tarvel {

std::string older_copy_notice(std::string_view put_back, const std::vector<std::string>& passed_over) {
    std::string names;
    for (std::size_t i = 0; i < passed_over.size(); ++i) {
        // Commas go between names and " y " goes before the last one, so three names give «a», «b»
        // y «c».
        if (i > 0) names += i + 1 == passed_over.size() ? " y " : ", ";
        names += "«" + passed_over[i] + "»";
    }
    const bool one = passed_over.size() == 1;
    return "Al devolver el cambio se puso la copia «" + std::string(put_back) + "», porque " +
           (one ? "la copia más reciente " : "las copias más recientes ") + names +
           (one ? " no se pudo usar." : " no se pudieron usar.");
}

}  // namespace tarvel
