// The result-record lifecycle of every record type: construct, copy,
// assign, reset, destruct, and what each leaves behind when a step fails.
// The records that hold excluded indices share one implementation; the
// others follow the same contract without storage of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cfit.h"

namespace {

// Flattens the line into plain numbers, so one vector comparison covers the whole shape and a
// failure prints every value. The order is a contract with LineRecord::defaults(), which lists its
// expected numbers by position.
std::vector<double> lineFields(const cmath_shapeFLine& l) {
    return {l.distance, l.cosine, l.sine, l.angle, l.normalX, l.normalY};
}

// Translation first, then the matrix by rows, so the identity reads 0, 0, 1, 0, 0, 1. The ellipse
// and both transform records build on this order.
std::vector<double> xformFields(const cmath_xformLinear& x) {
    return {x.t.x, x.t.y, x.m.m00, x.m.m01, x.m.m10, x.m.m11};
}

// Thirteen numbers: six from the transform, then seven of the ellipse's own. The cosine, sine and
// inverse radii are listed too, so a copy that drops one of these dependent values fails like any
// other.
std::vector<double> ellipseFields(const cmath_shapeEllipse& e) {
    std::vector<double> f = xformFields(e.xform);
    f.insert(f.end(), {e.radiusX, e.radiusY, e.angle, e.cosine, e.sine, e.inverseRadiusX, e.inverseRadiusY});
    return f;
}

std::vector<double> parabolaFields(const cmath_shapeParabola& p) {
    return {p.pose.angle, p.pose.cosine, p.pose.sine, p.pose.t.x, p.pose.t.y, p.coefficient};
}

// The first list is taken by value, which lets callers pass a braced list that is then extended in
// place.
std::vector<double> joined(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Per record type: its exported lifecycle, its plain fields as numbers,
// what _construct leaves in them, and a filling with other values.
// ownsIndices: the record holds an ignoredIndices vector; hasReset: it
// exports _reset.
struct LineRecord {
    static constexpr const char* name = "line";
    using R = cmath_lineFitResult;
    // The exported functions are held as constants under the same names in every record type, so a
    // typed test can write TypeParam::construct without knowing which record it is testing.
    static constexpr auto construct = cmath_lineFitResult_construct;
    static constexpr auto constructCopy = cmath_lineFitResult_constructCopy;
    static constexpr auto assign = cmath_lineFitResult_assign;
    static constexpr auto reset = cmath_lineFitResult_reset;
    static constexpr auto destruct = cmath_lineFitResult_destruct;
    static constexpr bool hasReset = true;
    static constexpr bool ownsIndices = true;
    // The flag and the error come before the shape, and defaults() follows the same order. The
    // flag is converted explicitly because a braced list of doubles refuses an implicit conversion
    // from a non-constant integer.
    static std::vector<double> fields(const R& r) {
        return joined({double(r.accepted), r.rmsError}, lineFields(r.line));
    }
    // The x axis: distance 0, direction (1, 0), normal (0, 1).
    static std::vector<double> defaults() { return {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}; }
    // Must set every value that fields() reads and leave ignoredIndices alone: expectFilled runs
    // it on raw storage, where a skipped value would keep the 0x5A pattern and the vector is not
    // constructed. The direction is of unit length, 0.36 + 0.64 = 1.
    static void fill(R& r) {
        r.accepted = 1;
        r.rmsError = 0.25;
        cmath_shapeFLine_initCosSinDistance(&r.line, 0.6, 0.8, -3.0);
    }
};

struct CircleRecord {
    static constexpr const char* name = "circle";
    using R = cmath_circleFitResult;
    static constexpr auto construct = cmath_circleFitResult_construct;
    static constexpr auto constructCopy = cmath_circleFitResult_constructCopy;
    static constexpr auto assign = cmath_circleFitResult_assign;
    static constexpr auto reset = cmath_circleFitResult_reset;
    static constexpr auto destruct = cmath_circleFitResult_destruct;
    static constexpr bool hasReset = true;
    static constexpr bool ownsIndices = true;
    static std::vector<double> fields(const R& r) {
        return {double(r.accepted), r.circle.center.x, r.circle.center.y, r.circle.radius, r.rmsError};
    }
    // A circle of radius 1 at the origin, not of radius 0. The 1.0 is the fourth number because
    // the centre takes two places after the flag.
    static std::vector<double> defaults() { return {0.0, 0.0, 0.0, 1.0, 0.0}; }
    // Each value differs from its default, so a reset that misses one field is seen.
    static void fill(R& r) {
        r.accepted = 1;
        r.circle = cmath_circle{{2.5, -1.5}, 4.0};
        r.rmsError = 0.125;
    }
};

struct RoundnessRecord {
    static constexpr const char* name = "roundness";
    using R = cfit_roundnessResult;
    static constexpr auto construct = cfit_roundnessResult_construct;
    static constexpr auto constructCopy = cfit_roundnessResult_constructCopy;
    static constexpr auto assign = cfit_roundnessResult_assign;
    static constexpr auto reset = cfit_roundnessResult_reset;
    static constexpr auto destruct = cfit_roundnessResult_destruct;
    static constexpr bool hasReset = true;
    static constexpr bool ownsIndices = true;
    // No flag is compared here, unlike in the other records: the five numbers are the centre, the
    // two radii and the roundness.
    static std::vector<double> fields(const R& r) {
        return {r.center.x, r.center.y, r.innerRadius, r.outerRadius, r.roundness};
    }
    static std::vector<double> defaults() { return {0.0, 0.0, 0.0, 0.0, 0.0}; }
    // The numbers agree with each other: 3.5 - 3.0 = 0.5. All five differ from the zero defaults.
    static void fill(R& r) {
        r.center = cmath_vect{1.0, 2.0};
        r.innerRadius = 3.0;
        r.outerRadius = 3.5;
        r.roundness = 0.5;
    }
};

struct EllipseRecord {
    static constexpr const char* name = "ellipse";
    using R = cmath_ellipseFitResult;
    static constexpr auto construct = cmath_ellipseFitResult_construct;
    static constexpr auto constructCopy = cmath_ellipseFitResult_constructCopy;
    static constexpr auto assign = cmath_ellipseFitResult_assign;
    static constexpr auto reset = cmath_ellipseFitResult_reset;
    static constexpr auto destruct = cmath_ellipseFitResult_destruct;
    static constexpr bool hasReset = true;
    static constexpr bool ownsIndices = true;
    static std::vector<double> fields(const R& r) {
        return joined({double(r.accepted), r.rmsError}, ellipseFields(r.ellipse));
    }
    // The unit circle at the origin.
    static std::vector<double> defaults() {
        return {0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 1.0, 0.0, 1.0, 0.0, 1.0, 1.0};
    }
    // With the coefficients in the order x^2, xy, y^2, x, y, 1 this is x^2 + 4 y^2 = 4, an ellipse
    // at the origin with semi-axes 2 and 1. The centre and one radius therefore equal the
    // defaults; the other radius, the flag and the error tell the two states apart.
    static void fill(R& r) {
        r.accepted = 1;
        r.rmsError = 0.5;
        cmath_shapeEllipse_initAlgebraic(&r.ellipse, 1.0, 0.0, 4.0, 0.0, 0.0, -4.0);
    }
};

struct ParabolaRecord {
    static constexpr const char* name = "parabola";
    using R = cmath_parabolaFitResult;
    static constexpr auto construct = cmath_parabolaFitResult_construct;
    static constexpr auto constructCopy = cmath_parabolaFitResult_constructCopy;
    static constexpr auto assign = cmath_parabolaFitResult_assign;
    static constexpr auto reset = cmath_parabolaFitResult_reset;
    static constexpr bool hasReset = true;
    static constexpr auto destruct = cmath_parabolaFitResult_destruct;
    static constexpr bool ownsIndices = false;
    // This record's flag is called valid; it takes the first place, where the others have
    // accepted.
    static std::vector<double> fields(const R& r) {
        return joined({double(r.valid), r.rmsError}, parabolaFields(r.parabola));
    }
    // The identity pose, coefficient 1.
    static std::vector<double> defaults() { return {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}; }
    static void fill(R& r) {
        r.valid = 1;
        r.rmsError = -42.0;
        // Arbitrary numbers, not a real rotation: 0.75^2 + 0.25^2 is 0.625, not 1. A copy that
        // recomputed or normalised the pose instead of taking it over would fail the exact
        // comparison.
        r.parabola.pose = cmath_xformRigid{0.5, 0.75, -0.25, {3.0, -4.0}};
        r.parabola.coefficient = 2.0;
    }
};

// The two transform results have the same fields but different types and functions, so the
// functions come in as template arguments and the rest is written once.
template <class Result, auto Construct, auto ConstructCopy, auto Assign, auto Destruct>
struct TransformRecord {
    // Only declared here, since the text differs per instantiation. Each alias below needs its own
    // specialisation of it, or the test name has no definition to link to.
    static const char* const name;
    using R = Result;
    static constexpr auto construct = Construct;
    static constexpr auto constructCopy = ConstructCopy;
    static constexpr auto assign = Assign;
    static constexpr bool hasReset = false;  // these records have no _reset
    static constexpr auto destruct = Destruct;
    static constexpr bool ownsIndices = false;
    static std::vector<double> fields(const R& r) {
        return joined({double(r.accepted), r.rmsError}, xformFields(r.xform));
    }
    // Flag, error, zero translation, then the identity matrix by rows.
    static std::vector<double> defaults() { return {0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0}; }
    static void fill(R& r) {
        r.accepted = 1;
        r.rmsError = 0.75;
        // Six different numbers, so a copy that swaps the coordinates or transposes the matrix is
        // seen.
        r.xform = cmath_xformLinear{{5.0, 6.0}, {1.0, 2.0, 3.0, 4.0}};
    }
};
using PointToPointRecord =
    TransformRecord<cmath_pointToPointFitResult, cmath_pointToPointFitResult_construct,
                    cmath_pointToPointFitResult_constructCopy, cmath_pointToPointFitResult_assign,
                    cmath_pointToPointFitResult_destruct>;
using PointToLineRecord =
    TransformRecord<cmath_pointToLineFitResult, cmath_pointToLineFitResult_construct,
                    cmath_pointToLineFitResult_constructCopy, cmath_pointToLineFitResult_assign,
                    cmath_pointToLineFitResult_destruct>;
// Has to stand before the first use of the name, which is in RecordName::GetName.
template <>
const char* const PointToPointRecord::name = "pointToPoint";
template <>
const char* const PointToLineRecord::name = "pointToLine";

template <class Record>
std::vector<int32_t> indicesOf(const typename Record::R& r) {
    // The branch must be chosen at compile time: the records without indices have no
    // ignoredIndices member, and the discarded branch is not instantiated for them.
    if constexpr (Record::ownsIndices)
        return std::vector<int32_t>(r.ignoredIndices.data, r.ignoredIndices.data + r.ignoredIndices.size);
    else
        return {};
}

// Raw storage: what a caller's uninitialised record may hold.
template <class R>
R rawRecord() {
    R r;
    // A nonzero pattern makes any pointer or size in the record junk, so a construct that relies
    // on zeroed memory or leaves a field unset shows up. This is valid only for plain C records.
    std::memset(static_cast<void*>(&r), 0x5A, sizeof r);
    return r;
}

// Every test starts with a constructed, filled source and must leave it constructed, because
// TearDown destructs it whatever the test did.
template <class Record>
class ResultLifecycle : public ::testing::Test {
protected:
    using R = typename Record::R;

    void SetUp() override {
        ASSERT_EQ(Record::construct(&source), 0);
        Record::fill(source);
        if constexpr (Record::ownsIndices) {
            // The indices are out of order on purpose of the comparison: a copy that sorted them
            // would give 1, 4, 7 and fail.
            for (int32_t i : {4, 1, 7}) ASSERT_EQ(cstd_vector32_pushBack(&source.ignoredIndices, &i), 0);
        }
    }
    void TearDown() override {
        // Clears a failure that a test armed and did not use up, or left behind on an early
        // return, before it can reach the next test's SetUp.
        csys_testing_failAllocation(0);
        EXPECT_EQ(Record::destruct(&source), 0);
    }

    void expectFilled(const R& r) const {
        // The expected values come from the same fill on a second record, so the doubles can be
        // compared exactly. That record is never constructed: its index vector is junk, must not
        // be read, and needs no destruct.
        R filled = rawRecord<R>();
        Record::fill(filled);
        EXPECT_EQ(Record::fields(r), Record::fields(filled));
        if constexpr (Record::ownsIndices) {
            EXPECT_EQ(indicesOf<Record>(r), (std::vector<int32_t>{4, 1, 7}));
        }
    }
    void expectDefault(const R& r) const {
        EXPECT_EQ(Record::fields(r), Record::defaults());
        if constexpr (Record::ownsIndices) {
            // Only the size is checked, so a reset may either keep its buffer or release it.
            EXPECT_EQ(r.ignoredIndices.size, 0);
        }
    }

    // Starts as junk, so SetUp's construct is itself tested on uninitialised storage.
    R source = rawRecord<R>();
};

using RecordTypes = ::testing::Types<LineRecord, CircleRecord, RoundnessRecord, EllipseRecord, ParabolaRecord,
                                     PointToPointRecord, PointToLineRecord>;
// Test names end in the record's family: ResultLifecycle/line.
struct RecordName {
    // GoogleTest calls GetName with each type's position and uses the result as the suffix in
    // place of that number.
    template <class Record>
    static std::string GetName(int) {
        return Record::name;
    }
};
TYPED_TEST_SUITE(ResultLifecycle, RecordTypes, RecordName);

TYPED_TEST(ResultLifecycle, ConstructAndResetGiveTheDefaults) {
    auto r = rawRecord<typename TypeParam::R>();
    ASSERT_EQ(TypeParam::construct(&r), 0);
    this->expectDefault(r);
    if constexpr (TypeParam::hasReset) {
        // The source holds filled fields and three indices here, so this shows that reset clears
        // old contents, whereas the check above starts from raw storage.
        ASSERT_EQ(TypeParam::reset(&this->source), 0);
        this->expectDefault(this->source);
    }
    EXPECT_EQ(TypeParam::destruct(&r), 0);
}

// A record with indices is reset before its storage is released: what a
// caller reads from it afterwards is the defaults.
TYPED_TEST(ResultLifecycle, DestructLeavesTheDefaultsWhereItReleasesIndices) {
    if constexpr (TypeParam::ownsIndices) {
        ASSERT_EQ(TypeParam::destruct(&this->source), 0);
        // Reads only values stored in the record itself, never the released array, so it is valid
        // after the destruct.
        EXPECT_EQ(TypeParam::fields(this->source), TypeParam::defaults());
        EXPECT_EQ(this->source.ignoredIndices.size, 0);
        ASSERT_EQ(TypeParam::construct(&this->source), 0);  // for TearDown
    }
}

// The two ways to copy differ in what they expect: constructCopy gets raw storage, assign a
// constructed record. If a copy shared the source's array, it would read 99, 1, 7 instead of 4, 1,
// 7.
TYPED_TEST(ResultLifecycle, CopiesAreDeepAndIndependent) {
    auto copy = rawRecord<typename TypeParam::R>();
    auto assigned = rawRecord<typename TypeParam::R>();
    ASSERT_EQ(TypeParam::constructCopy(&copy, &this->source), 0);
    ASSERT_EQ(TypeParam::construct(&assigned), 0);
    ASSERT_EQ(TypeParam::assign(&assigned, &this->source), 0);
    // Changing the source afterwards touches neither copy.
    if constexpr (TypeParam::ownsIndices) this->source.ignoredIndices.data[0] = 99;
    if constexpr (TypeParam::hasReset) {
        ASSERT_EQ(TypeParam::reset(&this->source), 0);
    } else {
        // Without a reset, constructing again overwrites the source. Nothing is lost by that,
        // since these records own no storage.
        ASSERT_EQ(TypeParam::construct(&this->source), 0);
    }
    this->expectFilled(copy);
    this->expectFilled(assigned);
    EXPECT_EQ(TypeParam::destruct(&copy), 0);
    EXPECT_EQ(TypeParam::destruct(&assigned), 0);
}

// Copying a record onto itself keeps its contents (and, under the
// sanitizer build, leaks nothing).
TYPED_TEST(ResultLifecycle, CopyOntoItselfChangesNothing) {
    EXPECT_EQ(TypeParam::assign(&this->source, &this->source), 0);
    // The destination of constructCopy is normally raw storage. Here it is the live source, so
    // initialising it first would wipe the very fields and indices about to be copied.
    EXPECT_EQ(TypeParam::constructCopy(&this->source, &this->source), 0);
    this->expectFilled(this->source);
}

// The copy of the indices is the one allocation of constructCopy: when it
// fails the destination is destructed again (the sanitizer build sees any
// leak) and the caller gets the failure code. The records without indices
// allocate nothing, so a failing allocator does not reach them.
TYPED_TEST(ResultLifecycle, FailedConstructCopyLeavesRawStorage) {
    auto copy = rawRecord<typename TypeParam::R>();
    // Arms the failure for the next allocation. SetUp has already pushed its indices, so the copy
    // is the first to meet it.
    csys_testing_failAllocation(1);
    if constexpr (TypeParam::ownsIndices) {
        EXPECT_EQ(TypeParam::constructCopy(&copy, &this->source), csys_err_outOfMemory);
        // An empty vector with no buffer means that the failed copy owns nothing, so this branch
        // has no destruct, unlike the one below.
        EXPECT_EQ(copy.ignoredIndices.data, nullptr);
        EXPECT_EQ(copy.ignoredIndices.size, 0);
        EXPECT_EQ(copy.ignoredIndices.capacity, 0);
    } else {
        EXPECT_EQ(TypeParam::constructCopy(&copy, &this->source), 0);
        this->expectFilled(copy);
        EXPECT_EQ(TypeParam::destruct(&copy), 0);
    }
}

TYPED_TEST(ResultLifecycle, FailedAssignKeepsTheDestinationConstructed) {
    auto target = rawRecord<typename TypeParam::R>();
    ASSERT_EQ(TypeParam::construct(&target), 0);
    csys_testing_failAllocation(1);
    if constexpr (TypeParam::ownsIndices) {
        // The target was constructed before the call and must stay so on failure: its index list
        // is empty and the destruct at the end still has to succeed. The plain fields after a
        // failure are not checked.
        EXPECT_EQ(TypeParam::assign(&target, &this->source), csys_err_outOfMemory);
        EXPECT_EQ(target.ignoredIndices.size, 0);
    } else {
        EXPECT_EQ(TypeParam::assign(&target, &this->source), 0);
        this->expectFilled(target);
    }
    // The records without indices never used up the armed failure, so it is cleared here before
    // the target is destructed.
    csys_testing_failAllocation(0);
    EXPECT_EQ(TypeParam::destruct(&target), 0);
}

TYPED_TEST(ResultLifecycle, NullRecordsAreRejectedAndDestructAcceptsNull) {
    // Stays raw and is not destructed, which holds as long as constructCopy rejects the null
    // source without allocating anything for it.
    auto r = rawRecord<typename TypeParam::R>();
    EXPECT_EQ(TypeParam::construct(nullptr), csys_err_nullPointer);
    EXPECT_EQ(TypeParam::constructCopy(&r, nullptr), csys_err_nullPointer);
    EXPECT_EQ(TypeParam::constructCopy(nullptr, &this->source), csys_err_nullPointer);
    EXPECT_EQ(TypeParam::assign(nullptr, &this->source), csys_err_nullPointer);
    // The source has to survive the rejected call, since TearDown still destructs it.
    EXPECT_EQ(TypeParam::assign(&this->source, nullptr), csys_err_nullPointer);
    if constexpr (TypeParam::hasReset) {
        EXPECT_EQ(TypeParam::reset(nullptr), csys_err_nullPointer);
    }
    // Null is an error for the other calls but a successful no-op here, as with free, so cleanup
    // code needs no check of its own.
    EXPECT_EQ(TypeParam::destruct(nullptr), 0);
}

}  // namespace
