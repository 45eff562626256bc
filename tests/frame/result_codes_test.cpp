// Result code names and messages, and the version.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "cfit.h"

namespace {

// Pins the library's result codes to a handwritten table of constant, raw 32-bit value and name,
// then walks the table to compare each row with the name and message lookups. Codes outside the
// table are tested separately for their fallback texts, and the version macros are compared with
// the string the library returns. A code without a row in the table is not checked, so adding a
// code means adding its row here.
struct NamedCode {
    int32_t code;
    uint32_t value;
    const char* name;
};

// Values are part of the ABI: they are written out here once more on purpose.
const NamedCode kCodes[] = {
    {cmath_err_failure, 0x80000000u, "cmath_err_failure"},
    {cmath_err_degenerate, 0x80000582u, "cmath_err_degenerate"},
    {cmath_err_badMatrixSize, 0x8000058Au, "cmath_err_badMatrixSize"},
    {cmath_err_notConverged, 0x80000922u, "cmath_err_notConverged"},
    {cmath_err_notEllipse, 0x80000924u, "cmath_err_notEllipse"},
    {cmath_err_badRmsLimit, 0x80000B21u, "cmath_err_badRmsLimit"},
    {cmath_err_badNumIgnore, 0x80000B22u, "cmath_err_badNumIgnore"},
    {cmath_err_ignoreWithWeights, 0x80000B23u, "cmath_err_ignoreWithWeights"},
    {cmath_err_weightCountMismatch, 0x80000B24u, "cmath_err_weightCountMismatch"},
    {cmath_err_negativeWeight, 0x80000B25u, "cmath_err_negativeWeight"},
    {cmath_err_badMode, 0x80000B26u, "cmath_err_badMode"},
    {cmath_err_badRadius, 0x80000B27u, "cmath_err_badRadius"},
    {cmath_err_underdetermined, 0x80000B28u, "cmath_err_underdetermined"},
    {cmath_err_sizeMismatch, 0x80000B29u, "cmath_err_sizeMismatch"},
    {cmath_err_badMaxIterations, 0x80000B2Au, "cmath_err_badMaxIterations"},
    {cmath_err_tooFewPoints, 0x80000B2Du, "cmath_err_tooFewPoints"},
    {cmath_err_badMethod, 0x80000B2Eu, "cmath_err_badMethod"},
    {cmath_err_paramConflict, 0x80000B2Fu, "cmath_err_paramConflict"},
    {csys_err_outOfMemory, 0x8000F001u, "csys_err_outOfMemory"},
    {csys_err_badArgument, 0x8000F002u, "csys_err_badArgument"},
    {csys_err_nullPointer, 0x8000F003u, "csys_err_nullPointer"},
    {csys_err_indexOutOfRange, 0x8000F004u, "csys_err_indexOutOfRange"},
    {csys_err_overflow, 0x8000F005u, "csys_err_overflow"},
    {csys_err_dimensionMismatch, 0x8000F006u, "csys_err_dimensionMismatch"},
    {csys_err_singular, 0x8000F007u, "csys_err_singular"},
    {csys_err_noInterface, 0x8000F008u, "csys_err_noInterface"},
    {csys_err_stopped, 0x8000F009u, "csys_err_stopped"},
    {csys_err_internal, 0x8000F0FFu, "csys_err_internal"},
};

TEST(ResultCodes, HavePinnedValuesNamesAndDistinctMessages) {
    std::set<std::string> messages;
    for (const NamedCode& c : kCodes) {
        EXPECT_EQ(static_cast<uint32_t>(c.code), c.value) << c.name;
        // Callers detect failure by testing for a negative code, which requires the top bit:
        // 0x80000582 reads as -2147482238 in an int32_t.
        EXPECT_LT(c.code, 0) << c.name;
        EXPECT_STREQ(cfit_resultName(c.code), c.name);
        // A fatal assertion, because the next line builds a std::string from this pointer and must
        // not do so from null.
        ASSERT_NE(cfit_resultMessage(c.code), nullptr);
        // The insertion reports false when the text is already in the set, so the second of two
        // codes sharing a message fails and is named.
        EXPECT_TRUE(messages.insert(cfit_resultMessage(c.code)).second) << c.name;
    }
}

TEST(ResultCodes, UnknownCodesGetGenericTexts) {
    // 0x80000B2B lies in a gap of the table, between cmath_err_badMaxIterations (2A) and
    // cmath_err_tooFewPoints (2D), so a lookup by range instead of by value would be caught.
    for (int32_t code : {-1, static_cast<int32_t>(0x80000B2Bu), static_cast<int32_t>(0xFFFFFFFFu)}) {
        EXPECT_STREQ(cfit_resultName(code), "unknown error");
        EXPECT_GT(std::strlen(cfit_resultMessage(code)), 0u);
    }
    // Zero has a name of its own, while 3 shows that a positive code counts as success.
    EXPECT_STREQ(cfit_resultName(0), "cmath_ok");
    EXPECT_STREQ(cfit_resultName(3), "success");
}

TEST(Version, MacrosMatchTheLoadedLibrary) {
    // The macros are fixed when this test is compiled, whereas cfit_version() answers at run time,
    // so a header paired with another build of the library shows up here.
    const std::string expected = std::to_string(CFIT_VERSION_MAJOR) + "." +
                                 std::to_string(CFIT_VERSION_MINOR) + "." +
                                 std::to_string(CFIT_VERSION_PATCH);
    EXPECT_EQ(cfit_version(), expected);
}

}  // namespace
