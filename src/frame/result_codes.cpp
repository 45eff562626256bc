// Names and one-line meanings of every result code, and the version string.
#include <array>

#include "cfit_base.h"

namespace {

// Turns an int32_t result code into its identifier or a one-line meaning, and supplies the version
// as text. Both code lookups go through find over one constant table and differ only in the field
// they return; a code without a row is judged by its sign alone. Every string handed out is a
// literal, so callers never free it, and the functions can be called in any order.
struct CodeText {
    int32_t code;
    const char* name;
    const char* message;
};

// #code takes the argument as spelled, so the row for cmath_ok gets the name "cmath_ok" and the
// name cannot drift from the constant.
#define CFIT_CODE(code, text) CodeText{code, #code, text}

// The array's length is deduced from the rows, so a new code needs only its own line.
constexpr std::array kCodes = {
    CFIT_CODE(cmath_ok, "success"),
    CFIT_CODE(cmath_err_failure, "the fixed-radius centre refinement needs at least 3 points"),
    CFIT_CODE(cmath_err_degenerate, "the points do not determine the shape"),
    CFIT_CODE(cmath_err_badMatrixSize, "a working matrix does not have the size the fit needs"),
    CFIT_CODE(cmath_err_notConverged, "an iterative geometry service did not converge"),
    CFIT_CODE(cmath_err_notEllipse, "the conic is not a real, non-degenerate ellipse"),
    CFIT_CODE(cmath_err_badRmsLimit, "rmsLimit is below 0"),
    CFIT_CODE(cmath_err_badNumIgnore, "numIgnore is out of its range (below 0, or above the limit of the fit)"),
    CFIT_CODE(cmath_err_ignoreWithWeights, "a weighted circle fit cannot exclude points"),
    CFIT_CODE(cmath_err_weightCountMismatch, "the weights and the points differ in number"),
    CFIT_CODE(cmath_err_negativeWeight, "a weight is negative"),
    CFIT_CODE(cmath_err_badMode, "an enumerated parameter is out of its range"),
    CFIT_CODE(cmath_err_badRadius, "the radius is not a finite number above 0"),
    CFIT_CODE(cmath_err_underdetermined, "the input does not determine the fit: too few or dependent pairs, or weights without a usable sum"),
    CFIT_CODE(cmath_err_sizeMismatch, "two inputs that must have equal length do not"),
    CFIT_CODE(cmath_err_badMaxIterations, "maxIterations is below 1"),
    CFIT_CODE(cmath_err_tooFewPoints, "fewer input points (or less total weight) than the fit needs"),
    CFIT_CODE(cmath_err_badMethod, "the method parameter is out of its range"),
    CFIT_CODE(cmath_err_paramConflict, "the parameters combine options the fit does not support"),
    CFIT_CODE(csys_err_outOfMemory, "out of memory"),
    CFIT_CODE(csys_err_badArgument, "an argument is out of its domain"),
    CFIT_CODE(csys_err_nullPointer, "a required pointer is NULL"),
    CFIT_CODE(csys_err_indexOutOfRange, "an index or size is out of range"),
    CFIT_CODE(csys_err_overflow, "an integer computation would overflow"),
    CFIT_CODE(csys_err_dimensionMismatch, "the sizes of the operands do not fit the operation"),
    CFIT_CODE(csys_err_singular, "the system is singular or too ill-conditioned to solve"),
    CFIT_CODE(csys_err_noInterface, "no interface answers that type name"),
    CFIT_CODE(csys_err_stopped, "the search was stopped on request"),
    CFIT_CODE(cfit_err_deadlinePassed, "the search passed its deadline"),
    CFIT_CODE(csys_err_internal, "an unexpected internal error"),
};

#undef CFIT_CODE

// Scans in table order, so the first row with a given value wins. The pointer refers into kCodes
// and stays valid; null means no row matches.
const CodeText* find(int32_t code) {
    for (const CodeText& entry : kCodes) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

// Two steps are needed: CFIT_STR expands its argument before CFIT_STR2 quotes it. With one step
// the version would contain the macro names instead of their values.
#define CFIT_STR2(x) #x
#define CFIT_STR(x) CFIT_STR2(x)

}  // namespace

extern "C" {

CFIT_API const char* cfit_version(void) {
    // Adjacent literals join at compile time: values 1, 2 and 3 would give "1.2.3".
    return CFIT_STR(CFIT_VERSION_MAJOR) "." CFIT_STR(CFIT_VERSION_MINOR) "." CFIT_STR(
        CFIT_VERSION_PATCH);
}

CFIT_API const char* cfit_resultName(int32_t code) {
    if (const CodeText* entry = find(code)) return entry->name;
    // Reached only for unlisted codes; cmath_ok has a row and yields "cmath_ok", not "success".
    return code < 0 ? "unknown error" : "success";
}

CFIT_API const char* cfit_resultMessage(int32_t code) {
    if (const CodeText* entry = find(code)) return entry->message;
    // Here the fallback for unlisted codes of 0 or more matches the text of cmath_ok.
    return code < 0 ? "an error the library does not define (a caller's or a newer code)"
                    : "success";
}

}  // extern "C"
