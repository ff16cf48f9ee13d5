// What the vec4 group handlers share: the IL instruction as they read it, the registers of the vec4 map under the names
// the handlers use, the operand steps around an operation, and the makers of the vector operations and comparisons that
// they append.
//
// Every handler follows one skeleton, which the scope spells out step by step:
//
//     CVec4HandlerScope scope(*this, il, block);
//     TARN_TRY(scope.LoadSources(2));           // IL source i into source register i
//     TARN_TRY(scope.LoadOldValue());           // a partial or predicated write keeps the other channels
//     TARN_TRY(scope.LoadPredicate());          // the IL predicate into flag register 0
//     TARN_TRY(scope.Operation({.opcode = VEC4_ADD_F32, .isPredicated = scope.IsPredicated()}, {scope.Result()},
//                              {scope.ILSource(0), scope.ILSource(1)}));
//     return scope.Store();                     // the destination temporary into the IL destination
#pragma once

#include "ir/builder.h"
#include "translate/vec4/vec4_translator.h"

#include <tarn/shader_instruction.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>

namespace TARN
{

class CIRVec4SelectInstruction;

/// One row of a handler's table: the IR opcode that an IL opcode becomes, and the data type of its result.
struct SVec4OpcodeRow
{
    IL_OPCODE il;
    IR_OPCODE ir;
    /// Nothing leaves the type as the factory sets it.
    std::optional<IR_TYPE> type = {};
};

/// The row of `opcode`; null when the table has none.
inline const SVec4OpcodeRow* FindVec4Row(std::span<const SVec4OpcodeRow> rows, IL_OPCODE opcode)
{
    const auto row = std::ranges::find(rows, opcode, &SVec4OpcodeRow::il);
    return row == rows.end() ? nullptr : &*row;
}

/// How a vector operation is made and controlled.
struct SVec4Step
{
    IR_OPCODE opcode;
    uint32_t rows = 1;
    /// Under the IL predicate: flag register 0, read through the predicate's swizzle, inverted as the predicate says.
    bool isPredicated = false;
    /// A flag register that the operation reads without the IL predicate's swizzle: the choice of a select, or the
    /// predicate of a move that a comparison controls.
    std::optional<uint32_t> flag = {};
    bool isFlagInverted = false;
    bool copiesOpcodeFlags = true;
    /// The IL saturate bit of destination 0.
    bool saturates = false;
};

/// How a comparison of the vec4 path is made: into a flag register, and into a register when `result` is given. The
/// machine writes every channel of the flag, whatever the register's write mask.
struct SVec4CompareStep
{
    IR_OPCODE opcode;
    uint32_t flag;
    /// NONE keeps the NOT_EQUAL that a comparison is made with.
    IL_COMPARISON condition = IL_COMPARISON::NONE;
    bool copiesOpcodeFlags = false;
};

class CVec4HandlerScope
{
public:
    CVec4HandlerScope(CVec4Translator& translator, const CShaderInstruction& il, CIRInstructionList& block)
        : m_translator(translator), m_map(translator.GetVec4RegisterMap()), m_il(il), m_block(block)
    {
    }

    CVec4Translator& Translator() const { return m_translator; }
    const CShaderInstruction& IL() const { return m_il; }
    CIRInstructionList& Block() const { return m_block; }
    CObjectPool& Pool() const { return m_block.Pool(); }
    uint32_t Width() const { return m_translator.GetExecutionWidth(); }
    /// The rows that one value takes in the map.
    uint32_t MapRows() const { return m_map.GetRowCount(); }
    /// A builder for the operations that no handler row describes.
    CIRBuilder IR(uint32_t rows = 1) const
    {
        return CIRBuilder(m_block, m_translator.GetPlatform(), &m_translator.GetWorkarounds()).Width(Width()).Rows(rows);
    }

    // ---- The IL instruction

    IL_OPCODE Opcode() const { return m_il.GetOpcode(); }
    bool IsPredicated() const { return m_il.IsPredicated(); }
    const SShaderDestinationRegisterToken& DestinationToken(uint32_t destination = 0) const
    {
        return m_il.GetDestinationRegister(destination);
    }
    const SShaderSourceRegisterToken& SourceToken(uint32_t source) const { return m_il.GetSourceRegister(source); }
    SHADER_MASK Mask(uint32_t destination = 0) const { return DestinationToken(destination).writeMask; }
    uint8_t MaskBits(uint32_t destination = 0) const { return static_cast<uint8_t>(Mask(destination)); }
    bool IsFullMask(uint32_t destination = 0) const { return Mask(destination) == SHADER_MASK::XYZW; }
    bool Saturates(uint32_t destination = 0) const { return DestinationToken(destination).saturate != 0; }
    /// The swizzle through which the operation reads IL source `source`: the IL's, unless the pairs of a 64-bit source
    /// settled it.
    uint8_t Swizzle(uint32_t source) const
    {
        if (source < m_pairSwizzles.size() && m_pairSwizzles[source])
            return *m_pairSwizzles[source];
        return static_cast<uint8_t>(SourceToken(source).swizzle);
    }
    /// A 64-bit source is read through `swizzle` in place of the IL's, which names the same pairs where the result has
    /// them.
    void SettlePairSwizzle(uint32_t source, uint8_t swizzle)
    {
        if (source < m_pairSwizzles.size())
            m_pairSwizzles[source] = swizzle;
    }
    bool HasIdentitySwizzle(uint32_t source) const { return Swizzle(source) == g_cIdentitySwizzle; }
    bool HasModifiers(uint32_t source) const { return SourceToken(source).negate || SourceToken(source).absolute; }
    /// The destination is the IL predicate register.
    bool WritesPredicate(uint32_t destination = 0) const
    {
        return DestinationToken(destination).type == IL_REGISTER_TYPE::PREDICATE;
    }

    // ---- Registers of the map

    uint32_t Source(uint32_t source, uint32_t row = 0) const { return m_map.GetBankRegister(row, source); }
    /// The destination temporary, that the store writes to the IL destination.
    uint32_t Temporary(uint32_t row = 0) const { return m_map.GetGridRegister(0, row); }
    uint32_t Second(uint32_t row = 0) const { return m_map.GetGridRegister(1, row); }
    /// Where an operation that has no predicate slot computes before a predicated move writes its result.
    uint32_t Work(uint32_t destination, uint32_t row = 0) const { return m_map.GetGridRegister(2 + destination, row); }
    uint32_t Flag(uint32_t flag) const { return m_map.GetFlagRegister(flag); }

    // ---- Operands

    /// Source register `source` read as the IL reads source `source`: its swizzle, negation and absolute value.
    SIRRegister ILSource(uint32_t source) const { return ILSourceIn(Source(source), source); }
    /// Register `number` read through the swizzle and modifiers of IL source `source`.
    SIRRegister ILSourceIn(uint32_t number, uint32_t source) const
    {
        const SShaderSourceRegisterToken& token = SourceToken(source);
        return IRRegister(number).Channels(Swizzle(source)).Negated(token.negate).Absolute(token.absolute);
    }
    /// Register `number` written in the channels of IL destination `destination`.
    SIRRegister Masked(uint32_t number, uint32_t destination = 0) const
    {
        return IRRegister(number).Channels(MaskBits(destination));
    }
    /// The destination temporary in the channels of IL destination 0.
    SIRRegister Result() const { return Masked(Temporary()); }

    // ---- Operand steps

    /// IL sources 0 to `count` - 1 into their source registers; only the channels of `mask` are needed.
    ErrorCode LoadSources(uint32_t count, SHADER_MASK mask);
    ErrorCode LoadSources(uint32_t count) { return LoadSources(count, Mask()); }
    ErrorCode LoadSource(uint32_t source, SHADER_MASK mask);
    /// The old value of IL destination `destination`, when the instruction is predicated or writes only some channels.
    ErrorCode LoadOldValue(uint32_t destination = 0);
    /// The old value whatever the write.
    ErrorCode LoadDestination(uint32_t destination = 0);
    /// The IL predicate into flag register 0, when the instruction is predicated.
    ErrorCode LoadPredicate();
    /// The destination temporary of `destination` into the IL destination, in the channels of `mask`.
    ErrorCode Store(uint32_t destination = 0, SHADER_MASK mask = SHADER_MASK::XYZW);

    // ---- Instructions

    /// A vector operation with destinations `results` and the given sources, appended. An operation under the IL
    /// predicate whose opcode has no predicate slot computes into work registers, and a predicated move writes each
    /// result into its destination with that destination's write mask.
    ErrorCode Operation(const SVec4Step& operation, std::initializer_list<SIRRegister> results,
                        std::initializer_list<CIRSource> sources, CRefPtr<CIRVec4AluInstruction>* made = nullptr)
    {
        return Operation(operation, std::span(results.begin(), results.size()), std::span(sources.begin(), sources.size()), made);
    }
    ErrorCode Operation(const SVec4Step& operation, std::span<const SIRRegister> results, std::span<const CIRSource> sources,
                        CRefPtr<CIRVec4AluInstruction>* made = nullptr);
    /// An instruction made by the caller, filled and appended as Operation fills it.
    ErrorCode Finish(CRefPtr<CIRVec4AluInstruction> instruction, const SVec4Step& operation, std::span<const SIRRegister> results,
                     std::span<const CIRSource> sources);
    /// The standard skeleton of a handler: IL sources 0 to `sourceCount` - 1, the old value of a partial or predicated
    /// write, the predicate, one operation of `row` from the IL sources into the destination temporary, and the store.
    /// `instruction`, when given, is the operation already made.
    ErrorCode RunSkeleton(const SVec4OpcodeRow& row, uint32_t sourceCount, CRefPtr<CIRVec4AluInstruction> instruction = nullptr);
    /// The IL sources 0 to `count` - 1 in their source registers, read as the IL reads them.
    std::span<const CIRSource> ILSources(uint32_t count);
    /// The final move of a handler that computed into `value`: the destination temporary in the IL write mask, under the
    /// IL predicate.
    ErrorCode PredicatedMove(uint32_t value, std::optional<IR_TYPE> type, uint8_t swizzle = g_cIdentitySwizzle);
    /// A comparison of `a` with `b` into a flag register, and into `result` too when given.
    ErrorCode Compare(const SVec4CompareStep& comparison, std::optional<SIRRegister> result, const CIRSource& a,
                      const CIRSource& b);
    /// A combine of the registers of `rows` into `whole`, or a split of `whole` into them; a value takes one or two rows.
    ErrorCode JoinRows(uint32_t whole, std::span<const uint32_t> rows) const;
    ErrorCode SplitRows(uint32_t whole, std::span<const uint32_t> rows) const;
    /// The rows of a register column, numbered in order: `column(row)` for each row of the map.
    template <class Column>
    std::array<uint32_t, 2> RowsOf(Column column) const
    {
        std::array<uint32_t, 2> rows = {};
        for (uint32_t row = 0; row < std::min<uint32_t>(MapRows(), 2); ++row)
            rows[row] = column(row);
        return rows;
    }
    std::span<const uint32_t> MapRowSpan(const std::array<uint32_t, 2>& rows) const
    {
        return std::span<const uint32_t>(rows).first(std::min<uint32_t>(MapRows(), 2));
    }

private:
    /// The predicate's flag source, its swizzle and its inversion.
    void ApplyPredicate(CIRInstruction& instruction) const;
    ErrorCode Fill(CIRVec4AluInstruction& instruction, const SVec4Step& operation, std::span<const SIRRegister> results,
                   std::span<const CIRSource> sources) const;

    CVec4Translator& m_translator;
    CVec4RegisterMap& m_map;
    const CShaderInstruction& m_il;
    CIRInstructionList& m_block;
    std::array<CIRSource, 4> m_sources = {IRImmediate(0u), IRImmediate(0u), IRImmediate(0u), IRImmediate(0u)};
    std::array<std::optional<uint8_t>, 4> m_pairSwizzles = {};
};

} // namespace TARN
