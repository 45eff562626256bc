// A fit family as a subcommand of cfit: its options, how it fits a point
// table and what it reports. Each family lives in one file of families/ and
// registers itself with CFIT_REGISTER_FAMILY; main() builds the program from
// the registry, so adding a family edits nothing else.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cfit.hpp"
#include "figure.hpp"
#include "point_table.hpp"
#include "report.hpp"

namespace cfit_cli {

class Family {
public:
    virtual ~Family() = default;

    // Adds the family's own options to its subcommand.
    virtual void addOptions(CLI::App& command) = 0;
    // Whether the input may carry a third column of point weights.
    virtual WeightColumn weightColumn() const { return WeightColumn::rejected; }
    // The columns of an input row; x y and the weight column above unless a
    // family reads rows of its own, into itself (read after the options
    // are parsed).
    virtual ColumnLayout columns() { return pointColumns(weightColumn()); }
    // Checks the options before any input is read.
    virtual cfit::Status validate() const = 0;
    // Throws a CLI::ValidationError (a usage refusal, exit 2) for options the
    // input cannot honour, such as more points to exclude than it can spare.
    virtual void refuseInput(const PointTable& /*input*/) const {}
    // Fits the points; on success fills the report. A search stopped by a
    // request or its deadline returns that code, and fills the report with
    // the best result found so far when there is one.
    virtual cfit::Status fit(const PointTable& input, Report& report) = 0;
};

// Whether a search ended by a stop request or at its deadline.
inline bool stoppedSearch(const cfit::Status& status) {
    return status.code() == csys_err_stopped || status.code() == cfit_err_deadlinePassed;
}

// The fits after a stopped search (the closed-form fit of its best set)
// run to their end: no stop token watches them.
inline void stopWatching() { cfit_stopToken_install(nullptr); }

struct FamilyEntry {
    std::string name;         // the subcommand: "line"
    std::string description;  // one line for --help
    std::function<std::unique_ptr<Family>()> make;
};

// The registered families, sorted by name.
std::vector<FamilyEntry> registeredFamilies();
// Adds a family; used through CFIT_REGISTER_FAMILY at namespace scope.
bool registerFamily(FamilyEntry entry);

}  // namespace cfit_cli

#define CFIT_REGISTER_FAMILY(NAME, DESCRIPTION, TYPE)                                   \
    namespace {                                                                         \
    [[maybe_unused]] const bool registered_##TYPE = ::cfit_cli::registerFamily(                          \
        {NAME, DESCRIPTION, [] { return std::unique_ptr<::cfit_cli::Family>(new TYPE); }}); \
    }
