// What a fit reports, in the two output formats and as a picture.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "figure.hpp"

namespace cfit_cli {

struct Report {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    std::vector<std::pair<std::string, std::string>> rows;  // --format text
    Figure figure;
};

}  // namespace cfit_cli
