// How well a fit knows its shape, as the program reports it: the library's
// cfit_uncertainty as the JSON "uncertainty" object, and its standard
// uncertainties beside the values of the text output and the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cfit.hpp"

namespace cfit_cli {

// The uncertainty of one fitted shape: the library's record with the names
// of its parameters (in the library's order), or the code of its failure.
struct ShapeUncertainty {
    std::vector<std::string> names;
    cfit_uncertainty value{};
    cfit::Status status;
    // Why there is none, where the reason is the program's own (the points
    // behind a stopped search's line are not known) rather than a code.
    std::string reason;

    bool ok() const { return status.ok() && reason.empty(); }
    // The standard uncertainty of parameter i, times scale (a unit
    // change); +infinity for an undetermined or failed one.
    double standard(int parameter, double scale = 1.0) const;
    // Whether parameter i has a usable figure: computed, determined, finite.
    bool determined(int parameter) const;
};

// The library's answer (rc its result code, value filled on success) for
// parameters of these names.
ShapeUncertainty shapeUncertainty(int32_t rc, const cfit_uncertainty& value, std::vector<std::string> names);

// The point count as the C functions take it; too many for them leave the
// uncertainty failed with csys_err_indexOutOfRange.
bool countFits(std::size_t count, int32_t& n);

// The JSON "uncertainty" object: parameters, std, covariance, sigma, dof,
// undetermined; null when the library could not compute it. Infinite
// figures (a singular system) are null.
nlohmann::ordered_json uncertaintyJson(const ShapeUncertainty& uncertainty);

// value ± u for a reader: u to 2 significant digits and value to the same
// decimal place ("12.49997 ± 0.00021"), in a shared power of ten where
// fixed notation would run long ("(1.2346 ± 0.0012)e-20"); the value in
// all its digits when u is 0 or not finite.
std::string plusMinus(double value, double u);

// The value of parameter i of uncertainty, scaled (a unit change), as the
// text output and the picture write it: plusMinus where determined, the
// value in all its digits followed by " (undetermined)" where not, and the
// value alone where the uncertainty failed.
std::string measured(double value, const ShapeUncertainty& uncertainty, int parameter, double scale = 1.0);
// "(x ± ux, y ± uy)" of parameters ix and iy.
std::string measuredPoint(cmath_vect point, const ShapeUncertainty& uncertainty, int ix, int iy);

// Where the uncertainty failed: a note on standard error ("cfit line: no
// uncertainty: ...") and a text row saying why; nothing otherwise.
void noteFailure(const std::string& family, const ShapeUncertainty& uncertainty,
                 std::vector<std::pair<std::string, std::string>>& rows);

}  // namespace cfit_cli
