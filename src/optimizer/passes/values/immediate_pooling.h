// Pools the 32-bit immediates that the program uses most often. Each value that constant loads (and, on request, the
// immediate operands of compares, adds, multiplies and multiply-adds) use at least as often as the pooling threshold gets
// one element of a register, up to eight of them, and every pooled load and operand reads its element instead. A load whose
// readers all take the element goes; one that some reader cannot do without becomes a broadcast of the element. A float
// operand matches the negation of a pooled value too, and reads it negated where its instruction takes source modifiers.
// Where compares are folded into the instructions that compute their values, a comparison with zero keeps its zero.
//
// The values reach their registers in one of two ways. In register mode a load at the start of the program fills each
// register, eight values a register. In constant mode they are appended to the immediate constants, whose buffer the
// hardware pushes into constant registers of the payload; the pool then belongs to the program, so that every compile of
// it (another width, a retry) reads the same constant registers and only the first one counts and appends. The vec4 path
// keeps its immediates in both modes.
#pragma once

#include "optimizer/pass.h"

#include <span>

namespace TARN
{

class CShader;
struct SPooledImmediates;

class CImmediatePoolingPass final : public CPass
{
public:
    /// The most values pooled, and the elements of one register that they fill.
    static constexpr uint32_t g_cTableLimit = 8;

    using CPass::CPass;

    /// `constantMode`: the pool is to live in constant registers pushed from the immediate constants. `poolOperands`:
    /// immediate operands are counted and replaced as well as constant loads.
    [[nodiscard]] ErrorCode Run(bool constantMode, bool poolOperands);

    /// Where value `index` of the pool lives.
    struct SPooledElement
    {
        uint32_t number = 0;
        uint32_t element = 0;
    };

private:
    struct SValueCount
    {
        uint32_t value = 0;
        uint32_t count = 0;
    };

    /// Walks the blocks of every function, the last function first, and each function's blocks from the entry on.
    template <class Visit>
    [[nodiscard]] ErrorCode ForEachPoolingBlock(Visit visit);
    [[nodiscard]] ErrorCode CollectImmediates(bool poolOperands);
    [[nodiscard]] ErrorCode CountBlockImmediates(const CBasicBlock& block, bool poolOperands);
    /// One more use of the value; with `matchNegated` a value whose float is its negation counts as the same.
    [[nodiscard]] ErrorCode CountValue(uint32_t value, bool matchNegated);
    [[nodiscard]] ErrorCode AssignTableRegisters();
    /// Constant mode: the values' constant registers, declared where the program does not declare them yet, and on the
    /// program's first compile their channels mapped onto the places in the immediate constants where the values go.
    [[nodiscard]] ErrorCode AssignConstantRegisters(CShader& shader, SPooledImmediates& pool);
    /// Declares constant register `constant` with a fresh register.
    [[nodiscard]] ErrorCode DeclarePooledConstant(const CShader& shader, uint32_t constant, uint32_t& number);
    /// Maps the values of one pooled constant register, which are appended from word `position` of the immediate constants.
    [[nodiscard]] ErrorCode MapToImmediates(const CShader& shader, uint32_t constant, uint32_t position,
                                            std::span<const uint32_t> values);
    [[nodiscard]] ErrorCode RunInConstants(CShader& shader, bool poolOperands);
    [[nodiscard]] ErrorCode RewriteBlockImmediates(CBasicBlock& block, bool poolOperands);
    [[nodiscard]] ErrorCode RewriteConstantLoad(CBasicBlock& block, CIRPosition position, uint32_t entry);
    [[nodiscard]] ErrorCode RewriteOperands(CIRInstruction& instruction);
    /// The pool entry of the value, or of its negation (`isNegated`); -1 when there is none.
    int32_t FindTableValue(uint32_t value, bool matchNegated, bool& isNegated) const;
    [[nodiscard]] ErrorCode EmitTableLoads();

    /// The immediate operand slots of an instruction that pooling may replace, and whether each may match a negation.
    bool MayPoolOperand(const CIRInstruction& instruction, uint32_t slot, bool& matchNegated) const;

    bool m_isVec4Form = false;
    bool m_foldsCompares = false;
    uint32_t m_channelsPerRegister = g_cTableLimit;
    uint32_t m_tableLimit = g_cTableLimit;
    uint32_t m_threshold = 0;
    /// Sorted by count, highest first; equal counts in the order first counted.
    CArray<SValueCount> m_counts;
    CArray<uint32_t> m_values;
    CArray<SPooledElement> m_elements;
};

} // namespace TARN
