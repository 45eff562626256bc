#include <algorithm>

#include "family.hpp"

namespace cfit_cli {
namespace {

// Function-local, so registration from other files' static initialisers
// finds it constructed whatever their order.
std::vector<FamilyEntry>& registry() {
    static std::vector<FamilyEntry> families;
    return families;
}

}  // namespace

bool registerFamily(FamilyEntry entry) {
    registry().push_back(std::move(entry));
    return true;
}

std::vector<FamilyEntry> registeredFamilies() {
    std::vector<FamilyEntry> families = registry();
    std::sort(families.begin(), families.end(),
              [](const FamilyEntry& a, const FamilyEntry& b) { return a.name < b.name; });
    return families;
}

}  // namespace cfit_cli
