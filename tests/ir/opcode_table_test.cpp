// The traits of the opcode table held against what they mean: each expected set is built from the opcodes' types or from
// what the constant folders compute, with the opcodes that the analyses treat otherwise named as exceptions, and compared
// with every row.
#include "ir/data_types.h"
#include "ir/kinds/alu/alu_opcodes.h"
#include "ir/kinds/alu/folding/alu_evaluation.h"
#include "ir/kinds/vec4_alu/folding/vec4_evaluation.h"
#include "ir/opcode_table.h"
#include "support/float_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using OpcodeSet = std::set<IR_OPCODE>;

constexpr uint32_t g_cLastNumber = static_cast<uint32_t>(NONE);

/// Every opcode whose row answers `test`.
OpcodeSet OpcodesWhere(const std::function<bool(const SIROpcodeRow&)>& test)
{
    OpcodeSet found;
    for (uint32_t number = 0; number < g_cLastNumber; ++number)
    {
        const SIROpcodeRow& row = GetIROpcodeRow(static_cast<IR_OPCODE>(number));
        if (row.opcode != NONE && test(row))
            found.insert(row.opcode);
    }
    return found;
}

OpcodeSet OpcodesWith(SIROpcodeRow::TRAIT trait)
{
    return OpcodesWhere([trait](const SIROpcodeRow& row) { return row.Has(trait); });
}

OpcodeSet Without(OpcodeSet opcodes, const OpcodeSet& left)
{
    for (const IR_OPCODE opcode : left)
        opcodes.erase(opcode);
    return opcodes;
}

OpcodeSet Joined(OpcodeSet opcodes, const OpcodeSet& more)
{
    opcodes.insert(more.begin(), more.end());
    return opcodes;
}

std::vector<uint32_t> Numbers(const OpcodeSet& opcodes)
{
    std::vector<uint32_t> numbers;
    for (const IR_OPCODE opcode : opcodes)
        numbers.push_back(static_cast<uint32_t>(opcode));
    return numbers;
}

/// The opcodes of the SIMD ALU that compute on their types, as the kind's own type table gives them. Not counted: a merge of
/// pixel masks and the widening of packed words, which regroup words rather than compute on integers.
bool IsSimdAluRow(const SIROpcodeRow& row)
{
    return row.kind == IR_KIND::ALU && row.opcode != MERGE_PIXEL_MASKS && row.opcode != WIDEN_WORDS;
}

bool IsInteger16(IR_TYPE type)
{
    return type == IR_TYPE::I16 || type == IR_TYPE::U16;
}

bool IsInteger8(IR_TYPE type)
{
    return type == IR_TYPE::I8 || type == IR_TYPE::U8;
}

// The products of narrow integers: their width is the destination's, which the analyses read from its selector.
const OpcodeSet g_cNarrowProducts = {MUL_I16, MUL_U16, MUL_I8, MUL_U8, MAD_I16, MAD_U16, MAD_I8, MAD_U8};

bool IsAnyRow(const SIROpcodeRow&)
{
    return true;
}

/// The rows of the SIMD ALU and its comparisons, in the numbers from MOV_IMM to ADD_ADDRESS_I32.
bool IsSimdAluRange(const SIROpcodeRow& row)
{
    const auto number = static_cast<uint32_t>(row.opcode);
    return number >= static_cast<uint32_t>(MOV_IMM) && number <= static_cast<uint32_t>(ADD_ADDRESS_I32);
}

/// The conversions between types of at most 32 bits, F32_TO_I32 to U8_TO_U16.
bool IsConversionRange(const SIROpcodeRow& row)
{
    const auto number = static_cast<uint32_t>(row.opcode);
    return number >= static_cast<uint32_t>(F32_TO_I32) && number <= static_cast<uint32_t>(U8_TO_U16);
}

/// The conversions whose source type is of one of `kinds`.
OpcodeSet ConversionsFrom(std::initializer_list<IR_TYPE_KIND> kinds)
{
    return OpcodesWhere([&](const SIROpcodeRow& row) {
        return IsConversionRange(row) && std::ranges::find(kinds, GetDataTypeKind(GetAluTypes(row.opcode).source)) != kinds.end();
    });
}

struct STraitCase
{
    const char* name;
    const char* what;
    SIROpcodeRow::TRAIT trait;
    std::function<OpcodeSet()> expected;
    /// The rows that the case speaks of.
    bool (*within)(const SIROpcodeRow&) = IsAnyRow;
};

const STraitCase g_cTraitCases[] = {
    {"ResultFitsWord",
     "a narrow integer result fits a word, but for the products and the three conversions that the value analysis asks as "
     "any other instruction",
     SIROpcodeRow::RESULT_FITS_WORD,
     [] {
         const OpcodeSet narrow = OpcodesWhere([](const SIROpcodeRow& row) {
             const IR_TYPE type = GetAluTypes(row.opcode).destination;
             return IsSimdAluRow(row) && (IsInteger16(type) || IsInteger8(type));
         });
         return Without(narrow, Joined(g_cNarrowProducts, {I32_TO_I16, I32_TO_I8, I8_TO_I16}));
     }},
    {"ResultFitsByte",
     "a byte result fits a byte, but for the products and the one conversion that the value analysis asks as any other "
     "instruction",
     SIROpcodeRow::RESULT_FITS_BYTE,
     [] {
         const OpcodeSet bytes = OpcodesWhere(
             [](const SIROpcodeRow& row) { return IsSimdAluRow(row) && IsInteger8(GetAluTypes(row.opcode).destination); });
         return Without(bytes, Joined(g_cNarrowProducts, {I32_TO_I8}));
     }},
    {"WordOperands",
     "an operation or comparison of words reads only their low word, but for the conversions between words of the other "
     "sign and the subtraction, which the reader analysis asks as any other instruction",
     SIROpcodeRow::WORD_OPERANDS,
     [] {
         const OpcodeSet words = OpcodesWhere(
             [](const SIROpcodeRow& row) { return IsSimdAluRow(row) && IsInteger16(GetAluTypes(row.opcode).source); });
         return Joined(Without(words, {I16_TO_U16, U16_TO_I16, SUB_U16}), {CMP_I16, CMP_U16});
     }},
    {"ByteOperands", "an operation or comparison of bytes reads only their low byte, but for the subtraction",
     SIROpcodeRow::BYTE_OPERANDS,
     [] {
         const OpcodeSet bytes = OpcodesWhere(
             [](const SIROpcodeRow& row) { return IsSimdAluRow(row) && IsInteger8(GetAluTypes(row.opcode).source); });
         return Joined(Without(bytes, {SUB_U8}), {CMP_I8, CMP_U8});
     }},
    {"NarrowSources",
     "byte and word sources are taken by the conversions that widen a narrow integer to 32 bits, by moves, selects and "
     "complements, by the integer comparisons, the bitwise operations and shifts, and by the integer additions, averages, "
     "narrow multiplications, minimums and maximums, with the byte subtraction; not by a conversion to a narrow result, "
     "and not by the multiply-adds",
     SIROpcodeRow::NARROW_SOURCES,
     [] {
         const OpcodeSet widenings = OpcodesWhere([](const SIROpcodeRow& row) {
             const SAluTypes types = GetAluTypes(row.opcode);
             return IsSimdAluRow(row) && (IsInteger16(types.source) || IsInteger8(types.source)) &&
                    (types.destination == IR_TYPE::I32 || types.destination == IR_TYPE::U32 || types.destination == IR_TYPE::F32);
         });
         return Joined(widenings, {MOV,     NOT,     SELECT, CMP_I32, CMP_U32, CMP_I16, CMP_U16, CMP_I8,  CMP_U8,  AND,
                                   OR,      ASR,     SHL,    SHR,     XOR,     AVG_I32, AVG_U32, ADD_I32, ADD_U32, ADD_I16,
                                   ADD_U16, ADD_I8,  ADD_U8, SUB_U8,  MUL_I16, MUL_U16, MUL_I8,  MUL_U8,  MAX_I32, MAX_U32,
                                   MAX_I16, MAX_U16, MAX_I8, MAX_U8,  MIN_I32, MIN_U32, MIN_I16, MIN_U16, MIN_I8,  MIN_U8});
     }},
    {"OverwritesSources",
     "of the SIMD ALU's own rows, the sequences that write their destination before reading all sources are the coarse "
     "derivatives, the discarding comparisons and mask moves, the wide signed multiplication, the integer multiply-adds, "
     "the lane window, and of the conversions only the one of unsigned bytes to unsigned words",
     SIROpcodeRow::OVERWRITES_SOURCES,
     [] {
         return OpcodeSet{U8_TO_U16,      DERIV_X_COARSE,    DERIV_Y_COARSE, DISCARD_CMP_F32, DISCARD_CMP_I32, DISCARD_CMP_U32,
                          MOV_PIXEL_MASK, MERGE_PIXEL_MASKS, MUL_WIDE_I32,   MAD_I32,         MAD_I32_BY_I16,  MAD_U32,
                          MAD_I16,        MAD_U16,           MAD_I8,         MAD_U8,          LANE_WINDOW};
     },
     IsSimdAluRange},
    {"ConversionsReadSigned", "a conversion reads its operand as signed when its source is a float or a signed integer",
     SIROpcodeRow::READS_SIGNED,
     [] {
         return ConversionsFrom({IR_TYPE_KIND::FLOAT, IR_TYPE_KIND::SIGNED});
     },
     IsConversionRange},
    {"ConversionsReadUnsigned", "a conversion reads its operand as unsigned when its source is an unsigned integer",
     SIROpcodeRow::READS_UNSIGNED, [] { return ConversionsFrom({IR_TYPE_KIND::UNSIGNED}); }, IsConversionRange},
    {"SwapsSources",
     "the sources trade places for a canonical order in the commutative operations but for the additions with a carry, and "
     "in the multiply-adds of 32 and 64 bits, whose factors commute; not in the multiply-add whose second factor is read as "
     "16 bits, nor in the narrow multiply-adds",
     SIROpcodeRow::SWAPS_SOURCES,
     [] {
         return Joined(Without(OpcodesWith(SIROpcodeRow::COMMUTATIVE), {ADD_CARRY_OUT, ADD_CARRY_IN, VEC4_ADD_CARRY_U32}),
                       {MAD_F32, MAD_I32, MAD_U32, MAD_F64, VEC4_MAD_F32, VEC4_MAD_I32, VEC4_MAD_U32, VEC4_MAD_F64});
     }},
};

void PrintTo(const STraitCase& trait, std::ostream* out)
{
    *out << trait.name;
}

class OpcodeTableTrait : public testing::TestWithParam<STraitCase>
{
};

TEST_P(OpcodeTableTrait, HoldsForTheOpcodesThatItsMeaningNames)
{
    const OpcodeSet expected = GetParam().expected();
    const OpcodeSet rows =
        OpcodesWhere([&](const SIROpcodeRow& row) { return GetParam().within(row) && row.Has(GetParam().trait); });
    EXPECT_EQ(Numbers(Without(rows, expected)), std::vector<uint32_t>{}) << GetParam().what << ": rows that should lack it";
    EXPECT_EQ(Numbers(Without(expected, rows)), std::vector<uint32_t>{}) << GetParam().what << ": rows that should have it";
}

INSTANTIATE_TEST_SUITE_P(EveryRow, OpcodeTableTrait, testing::ValuesIn(g_cTraitCases),
                         [](const testing::TestParamInfo<STraitCase>& param) { return std::string(param.param.name); });

// A sixteen-lane conversion runs as two halves always when it reads a narrow integer into an integer, when packed or when
// a workaround widens it if its result is a float, and when its result is packed otherwise.
TEST(OpcodeTableSplit, EveryConversionSplitsAsItsTypesSay)
{
    for (const IR_OPCODE opcode : OpcodesWhere(IsConversionRange))
    {
        const SAluTypes types = GetAluTypes(opcode);
        const bool readsNarrow = IsInteger16(types.source) || IsInteger8(types.source);
        const SIMD16_SPLIT expected = types.destination == IR_TYPE::F32 ? SIMD16_SPLIT::INTEGER_TO_FLOAT
                                      : readsNarrow                     ? SIMD16_SPLIT::ALWAYS
                                                                        : SIMD16_SPLIT::WHEN_PACKED;
        EXPECT_EQ(GetIROpcodeRow(opcode).split, expected) << static_cast<uint32_t>(opcode);
    }
}

/// Evaluates a two-source opcode of one ALU on constants, or gives nothing where the folder leaves it to the GPU.
using FEvaluate = std::function<std::optional<uint32_t>(IR_OPCODE, uint32_t left, uint32_t right, bool keepsDenormals)>;

struct SCommutationCase
{
    const char* path;
    IR_KIND kind;
    FEvaluate evaluate;
    /// Two-source opcodes whose folded values commute but whose sources must not trade places as they are.
    OpcodeSet keptInPlace;
    /// Float opcodes that choose one of two operands: where the machine compares the two equal (two NaNs, or a zero and a
    /// denormal) it keeps the one of its own order, so the orders agree only up to a NaN's payload and a zero's sign.
    OpcodeSet choosesAnOperand;
};

const SCommutationCase g_cCommutationCases[] = {
    {"simd",
     IR_KIND::ALU,
     [](IR_OPCODE opcode, uint32_t left, uint32_t right, bool keepsDenormals) {
         return EvaluateBinary(opcode, left, right, false, keepsDenormals);
     },
     // The first source of an address addition is the base, which the analyses take as aligned; a select chooses by a
     // flag, and its sources trade places only with the flag inverted.
     {ADD_ADDRESS_I32, SELECT},
     {MAX_F32, MIN_F32}},
    {"vec4",
     IR_KIND::VEC4_ALU,
     [](IR_OPCODE opcode, uint32_t left, uint32_t right, bool keepsDenormals) {
         return EvaluateVec4Channel(opcode, {left, right, 0, 0}, SIROperand::MakeDestination(), keepsDenormals,
                                    FLOAT_ROUNDING::NEAREST_EVEN);
     },
     {VEC4_SELECT},
     {VEC4_MAX_F32, VEC4_MIN_F32}},
};

/// Operands that tell orders apart: zeros of both signs, a NaN, infinities, the integer extremes of every width, and
/// random words.
std::vector<uint32_t> Operands()
{
    std::vector<uint32_t> operands = {0,          0x80000000, 0x7FC00000, 0x7F800000, 0xFF800000, 0x3F800000,
                                      0xC0000000, 0x00000001, 0xFFFFFFFF, 0x7FFFFFFF, 0x0000FFFF, 0x00008000,
                                      0x000000FF, 0x00000080, 0x00000005, 0x0000001F, 0x00000020, 0x00400000};
    std::mt19937 random(0x0C0FFEE);
    for (int count = 0; count < 46; ++count)
        operands.push_back(random());
    return operands;
}

struct SFoldedOrders
{
    /// Some pair of operands that the folder evaluates in both orders.
    bool evaluates = false;
    /// Some such pair gives two results.
    bool differs = false;
};

/// The same float to a choice between operands: both NaNs, or zeros or denormals whatever their signs, or the same bits.
bool IsSameChoice(uint32_t left, uint32_t right)
{
    const FLOAT_CLASS leftClass = ClassifyFloatBits(FlushDenormalBits(left));
    const FLOAT_CLASS rightClass = ClassifyFloatBits(FlushDenormalBits(right));
    const auto isZero = [](FLOAT_CLASS type) { return type == FLOAT_CLASS::NEGATIVE_ZERO || type == FLOAT_CLASS::POSITIVE_ZERO; };
    if (leftClass == FLOAT_CLASS::NOT_A_NUMBER || isZero(leftClass))
        return leftClass == rightClass || (isZero(leftClass) && isZero(rightClass));
    return left == right;
}

SFoldedOrders FoldBothOrders(const SCommutationCase& path, IR_OPCODE opcode)
{
    const bool choosesAnOperand = path.choosesAnOperand.contains(opcode);
    SFoldedOrders orders;
    const std::vector<uint32_t> operands = Operands();
    for (const bool keepsDenormals : {false, true})
    {
        for (const uint32_t left : operands)
        {
            for (const uint32_t right : operands)
            {
                const std::optional<uint32_t> forward = path.evaluate(opcode, left, right, keepsDenormals);
                const std::optional<uint32_t> backward = path.evaluate(opcode, right, left, keepsDenormals);
                if (!forward || !backward)
                    continue;
                orders.evaluates = true;
                orders.differs |= choosesAnOperand ? !IsSameChoice(*forward, *backward) : *forward != *backward;
            }
        }
    }
    return orders;
}

void PrintTo(const SCommutationCase& path, std::ostream* out)
{
    *out << path.path;
}

class OpcodeTableCommutation : public testing::TestWithParam<SCommutationCase>
{
};

// A commutative opcode gives one result in both orders for every pair of operands; a two-source opcode that the folder
// evaluates and that gives one result in both orders is commutative, or is named as kept in place.
TEST_P(OpcodeTableCommutation, MarksTheOpcodesWhoseFoldedValuesCommute)
{
    const SCommutationCase& path = GetParam();
    std::vector<uint32_t> notCommuting, missed;
    size_t evaluatedCommutative = 0;
    for (const IR_OPCODE opcode : OpcodesWhere([&](const SIROpcodeRow& row) {
             return row.kind == path.kind && (row.arity == OPCODE_ARITY::TWO_SOURCES || row.Has(SIROpcodeRow::COMMUTATIVE));
         }))
    {
        const SFoldedOrders orders = FoldBothOrders(path, opcode);
        const bool isCommutative = HasOpcodeTrait(opcode, SIROpcodeRow::COMMUTATIVE);
        if (orders.evaluates && isCommutative)
            ++evaluatedCommutative;
        if (isCommutative && orders.differs)
            notCommuting.push_back(static_cast<uint32_t>(opcode));
        if (!isCommutative && orders.evaluates && !orders.differs && !path.keptInPlace.contains(opcode))
            missed.push_back(static_cast<uint32_t>(opcode));
    }
    EXPECT_EQ(notCommuting, std::vector<uint32_t>{}) << path.path << ": commutative, yet the orders differ";
    EXPECT_EQ(missed, std::vector<uint32_t>{}) << path.path << ": the orders agree, yet not commutative";
    EXPECT_NE(evaluatedCommutative, 0u) << path.path;
    for (const IR_OPCODE opcode : path.keptInPlace)
        EXPECT_FALSE(HasOpcodeTrait(opcode, SIROpcodeRow::COMMUTATIVE)) << static_cast<uint32_t>(opcode);
    for (const IR_OPCODE opcode : path.choosesAnOperand)
        EXPECT_TRUE(HasOpcodeTrait(opcode, SIROpcodeRow::COMMUTATIVE)) << static_cast<uint32_t>(opcode);
}

// A select trades its sources only together with its flag inverted, on either path and at either width.
TEST(OpcodeTableSelect, NoSelectByAFlagIsCommutative)
{
    const OpcodeSet selects = OpcodesWith(SIROpcodeRow::FLAG_SELECT);
    EXPECT_EQ(Numbers(selects), Numbers({SELECT, SELECT_F64, VEC4_SELECT, VEC4_SELECT_F64}));
    for (const IR_OPCODE opcode : selects)
        EXPECT_FALSE(HasOpcodeTrait(opcode, SIROpcodeRow::COMMUTATIVE)) << static_cast<uint32_t>(opcode);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, OpcodeTableCommutation, testing::ValuesIn(g_cCommutationCases),
                         [](const testing::TestParamInfo<SCommutationCase>& param) { return std::string(param.param.path); });

} // namespace
} // namespace TARN
