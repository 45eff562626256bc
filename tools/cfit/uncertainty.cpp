/*
 * Turns the result of an uncertainty computation into what the program prints: a JSON object,
 * "value ± u" text, or a note saying why there is none. shapeUncertainty packs the result code,
 * record and names into a ShapeUncertainty, and the other functions read it through ok() and
 * determined(). The text path runs from measuredPoint through measured to plusMinus, which picks
 * the notation and the digits kept.
 */
#include "uncertainty.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "report.hpp"

namespace cfit_cli {
namespace {

// Fixed notation while the larger of |value| and u lies between these
// powers of ten; a shared power of ten outside them.
constexpr int kLeastFixedExponent = -6;
constexpr int kMostFixedExponent = 12;

// x must be positive and finite, since log10 of zero has no integer exponent. 0.002 gives -3.
int decimalExponent(double x) { return static_cast<int>(std::floor(std::log10(x))); }

// x with decimals digits after the point, without the sign of a zero.
std::string fixed(double x, int decimals) {
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, x);
    std::string s = text;
    // A small negative rounds to text such as "-0.00", which holds only '-', '0' and '.', so the
    // sign goes; "-0.01" keeps its sign.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

}  // namespace

double ShapeUncertainty::standard(int parameter, double scale) const {
    if (!determined(parameter)) return std::numeric_limits<double>::infinity();
    return value.standardUncertainty[parameter] * scale;
}

bool ShapeUncertainty::determined(int parameter) const {
    // The undetermined flag covers the whole record, so one set flag rules out each parameter. The
    // range tests must come before the array is indexed.
    return ok() && !value.undetermined && parameter >= 0 && parameter < value.count &&
           std::isfinite(value.standardUncertainty[parameter]);
}

ShapeUncertainty shapeUncertainty(int32_t rc, const cfit_uncertainty& value, std::vector<std::string> names) {
    ShapeUncertainty u;
    u.names = std::move(names);
    u.status = cfit::Status(rc);
    // After a failure the record stays zeroed instead of taking over what the caller passed.
    if (u.status.ok()) u.value = value;
    return u;
}

bool countFits(std::size_t count, int32_t& n) {
    // Compared as size_t before narrowing; on false, n is left untouched.
    if (count > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return false;
    n = static_cast<int32_t>(count);
    return true;
}

nlohmann::ordered_json uncertaintyJson(const ShapeUncertainty& u) {
    if (!u.ok()) return nullptr;
    const cfit_uncertainty& v = u.value;
    // The clamp keeps the loops inside the record's fixed-size arrays whatever count says.
    const auto count = static_cast<std::size_t>(std::clamp(v.count, 0, CFIT_UNCERTAINTY_MAX_PARAMETERS));
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["parameters"] = nlohmann::ordered_json::array();
    nlohmann::ordered_json standard = nlohmann::ordered_json::object();
    nlohmann::ordered_json covariance = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < count; ++i) {
        // A parameter beyond the supplied names becomes "p" and its index, such as "p2". Names
        // should differ, because "std" is keyed by them.
        const std::string name = i < u.names.size() ? u.names[i] : std::string("p").append(std::to_string(i));
        json["parameters"].push_back(name);
        standard[name] = finiteOrNull(v.standardUncertainty[i]);
        nlohmann::ordered_json row = nlohmann::ordered_json::array();
        for (std::size_t j = 0; j < count; ++j) row.push_back(finiteOrNull(v.covariance[i][j]));
        covariance.push_back(std::move(row));
    }
    json["std"] = std::move(standard);
    json["covariance"] = std::move(covariance);
    json["sigma"] = finiteOrNull(v.sigma);
    json["dof"] = v.degreesOfFreedom;
    json["undetermined"] = v.undetermined != 0;
    return json;
}

std::string plusMinus(double value, double u) {
    // Written as !(u > 0.0) so that NaN takes this branch along with zero and negatives.
    if (!(u > 0.0) || !std::isfinite(u) || !std::isfinite(value)) return number(value) + " \u00b1 " + number(u);
    // u to 2 significant digits: printf rounds it (9.96e-5 becomes 1.0e-04),
    // and its exponent places the last digit kept.
    char text[32];
    // For u = 0.00021 the text is "2.1e-04", so uExponent is -4, last is -5 and both numbers get 5
    // decimals.
    std::snprintf(text, sizeof text, "%.1e", u);
    const int uExponent = std::atoi(std::strchr(text, 'e') + 1);
    const int last = uExponent - 1;
    const int exponent = value != 0.0 ? std::max(uExponent, decimalExponent(std::fabs(value))) : uExponent;
    if (exponent < kLeastFixedExponent || exponent > kMostFixedExponent) {
        // With value 1.2346e-20 and u 1.2e-23, exponent is -20 and last is -24, giving 4 decimals:
        // "(1.2346 ± 0.0012)e-20".
        const int decimals = exponent - last;
        const double unit = std::pow(10.0, exponent);
        std::string text = "(";
        text += fixed(value / unit, decimals) + " \u00b1 " + fixed(u / unit, decimals) + ")e" + std::to_string(exponent);
        return text;
    }
    if (last < 0) return fixed(value, -last) + " \u00b1 " + fixed(u, -last);
    // Digits above the point only: the value rounded to u's last digit.
    const double unit = std::pow(10.0, last);
    // For 12347 and u = 123, unit is 10 and the result is "12350 ± 120"; printing without this
    // rounding would show digits u does not support.
    return fixed(std::round(value / unit) * unit, 0) + " \u00b1 " + fixed(std::round(u / unit) * unit, 0);
}

std::string measured(double value, const ShapeUncertainty& u, int parameter, double scale) {
    if (!u.ok()) return number(value);
    if (!u.determined(parameter)) return number(value) + " (undetermined)";
    // scale applies to u alone, so value must already be in the target unit.
    return plusMinus(value, u.standard(parameter, scale));
}

std::string measuredPoint(cmath_vect point, const ShapeUncertainty& u, int ix, int iy) {
    std::string text = "(";
    text += measured(point.x, u, ix) + ", " + measured(point.y, u, iy) + ")";
    return text;
}

void noteFailure(const std::string& family, const ShapeUncertainty& u,
                 std::vector<std::pair<std::string, std::string>>& rows) {
    if (u.ok()) return;
    // The program's own reason comes first, as the status may be ok when one is set.
    const std::string why = !u.reason.empty()
                                ? u.reason
                                : std::string(u.status.name()) + ": " + u.status.message();
    std::cerr << "cfit " << family << ": no uncertainty: " << why << '\n';
    rows.emplace_back("uncertainty", "none (" + why + ")");
}

}  // namespace cfit_cli
