// Expansion of a power with a constant operand: x to an integer power, or to an integer plus one half, is a chain of
// squarings and multiplies with a square root and a reciprocal where needed, within the cost that the options allow; a
// power of 0, 1 or -1, or to the power 0, is a move of the constant. The chain reads |x|, as the power does.
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "optimizer/peephole/peephole_pass.h"
#include "regalloc/register_map.h"
#include "support/float_formats.h"

#include <bit>
#include <cmath>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// The opcodes of the expansion on one path.
struct SPowerOpcodes
{
    IR_OPCODE power;
    IR_OPCODE move;
    IR_OPCODE multiply;
    IR_OPCODE root;
    IR_OPCODE reciprocalRoot;
    IR_OPCODE reciprocal;
};

constexpr SPowerOpcodes g_cSimdPower = {POW_F32, MOV, MUL_F32, SQRT_F32, RSQ_F32, RCP_F32};
constexpr SPowerOpcodes g_cVec4Power = {VEC4_POW_F32, VEC4_MOV, VEC4_MUL_F32, VEC4_SQRT_F32, VEC4_RSQ_F32, VEC4_RCP_F32};

/// The largest exponent that is expanded.
constexpr float g_cLargestExponent = 1024.0f;

/// Whether the chain for |x| to the power `whole`, plus one half, negated, stays within the cost that the options allow.
bool IsWithinExpansionCost(const SOptionTable& options, uint32_t whole, bool hasHalf, bool isNegative)
{
    // The squarings, a multiply for each further set bit of the whole part, and the root and reciprocal where needed.
    const bool isOnlyHalf = whole == 0;
    const uint32_t squares = isOnlyHalf ? 1 : static_cast<uint32_t>(std::bit_width(whole));
    uint64_t cost = squares - 1;
    if (!isOnlyHalf)
        cost += static_cast<uint32_t>(std::popcount(whole)) - 1;
    if (hasHalf)
        cost += options.Value(OPTION::POWER_EXPANSION_SQRT_COST) + (isOnlyHalf ? 0 : 1);
    if (isNegative)
        cost += options.Value(OPTION::POWER_EXPANSION_RCP_COST);
    return cost <= options.Value(OPTION::POWER_EXPANSION_MAX_COST);
}

} // namespace

/// Appends instructions before the power, each into a fresh register of the power's shape, or into the power's own
/// destination for the last.
class CPowerExpansion
{
public:
    CPowerExpansion(CPeepholePass& pass, CBasicBlock& block, CIRPosition cursor, const SPowerOpcodes& opcodes)
        : m_pass(pass), m_block(block), m_cursor(cursor), m_power(*cursor), m_opcodes(opcodes),
          m_selector(cursor->GetMinimumOperandSelector())
    {
    }

    /// A fresh register holding the result of `opcode` on `sources`.
    ErrorCode Emit(IR_OPCODE opcode, std::initializer_list<CIRSource> sources, SIROperand& result)
    {
        result = m_power.Destination(0);
        result.SetRegister(m_pass.RegisterMap().NewAddedRegister());
        for (uint32_t part = 1; part < result.RegisterCount(); ++part)
            static_cast<void>(m_pass.RegisterMap().NewAddedRegister());
        result.SetSaturated(false);
        result.SetDataType(IR_TYPE::F32);
        result.SetSelector(m_selector);
        return EmitInto(opcode, sources, result);
    }

    /// The last instruction writes the power's destination as the power did.
    ErrorCode Finish(const SIROperand& value)
    {
        SIROperand result = m_power.Destination(0);
        result.SetDataType(IR_TYPE::F32);
        return EmitInto(m_opcodes.move, {value}, result);
    }

    /// `destination` read as a source.
    SIROperand Read(const SIROperand& destination) const
    {
        SIROperand source = SIROperand::MakeSource(destination.Register(), destination.RegisterCount());
        source.SetSelector(m_selector);
        return source;
    }

    /// |x| to the power, from squares of |x|, a square root for the half and a reciprocal for a negative power; the
    /// last instruction writes the power's destination.
    ErrorCode EmitChain(const SIROperand& magnitude, uint32_t whole, bool hasHalf, bool isNegative)
    {
        // |x| to the powers 2^i by squaring, as many as the highest bit of the whole part needs.
        const bool isOnlyHalf = whole == 0;
        const uint32_t squares = isOnlyHalf ? 1 : static_cast<uint32_t>(std::bit_width(whole));
        CArray<SIROperand> powers;
        TARN_TRY_ALLOC(powers.Resize(squares));
        TARN_TRY(Emit(m_opcodes.move, {magnitude}, powers[0]));
        for (uint32_t index = 1; index < squares; ++index)
        {
            const SIROperand previous = Read(powers[index - 1]);
            TARN_TRY(Emit(m_opcodes.multiply, {previous, previous}, powers[index]));
        }
        SIROperand accumulator;
        uint32_t rest = 0;
        if (!isOnlyHalf)
        {
            TARN_TRY(Emit(m_opcodes.move, {Read(powers[squares - 1])}, accumulator));
            rest = whole - (1u << (squares - 1));
        }
        if (hasHalf)
        {
            SIROperand root;
            TARN_TRY(Emit(m_opcodes.root, {Read(powers[0])}, root));
            if (isOnlyHalf)
                accumulator = root;
            else
            {
                SIROperand product;
                TARN_TRY(Emit(m_opcodes.multiply, {Read(accumulator), Read(root)}, product));
                accumulator = product;
            }
        }
        // The other set bits of the whole part, from the largest square down.
        for (uint32_t index = squares; rest != 0 && index-- > 0;)
        {
            if ((rest >> index & 1) == 0)
                continue;
            rest -= 1u << index;
            SIROperand product;
            TARN_TRY(Emit(m_opcodes.multiply, {Read(accumulator), Read(powers[index])}, product));
            accumulator = product;
        }
        if (isNegative)
        {
            SIROperand reciprocal;
            TARN_TRY(Emit(m_opcodes.reciprocal, {Read(accumulator)}, reciprocal));
            accumulator = reciprocal;
        }
        return Finish(Read(accumulator));
    }

private:
    ErrorCode EmitInto(IR_OPCODE opcode, std::initializer_list<CIRSource> sources, const SIROperand& result)
    {
        const CIRBuilder ir = CPeepholePass::BuilderLike(m_block, m_cursor, m_power);
        CIRInstruction* made = nullptr;
        if (m_power.Kind() == IR_KIND::VEC4_ALU)
        {
            CRefPtr<CIRVec4AluInstruction> instruction;
            TARN_TRY(ir.Vec4Alu(opcode, result, sources, &instruction));
            made = instruction.Get();
        }
        else
        {
            CRefPtr<CIRAluInstruction> instruction;
            TARN_TRY(ir.Alu(opcode, result, sources, &instruction));
            made = instruction.Get();
        }
        made->SetDestinationOperand(0, result);
        CPeepholePass::CopyInstructionHeader(*made, m_power);
        return ErrorCode::Ok();
    }

    CPeepholePass& m_pass;
    CBasicBlock& m_block;
    CIRPosition m_cursor;
    const CIRInstruction& m_power;
    const SPowerOpcodes& m_opcodes;
    OPERAND_SELECTOR m_selector;
};

bool CPeepholePass::GetPowerOperandConstant(const CIRInstruction& power, uint32_t source, uint32_t& value) const
{
    if (power.Kind() != IR_KIND::VEC4_ALU)
        return GetSourceConstant(power, source, value);
    // Every written channel has to read the same value.
    const SIROperand& operand = power.Source(source);
    std::optional<uint32_t> common;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((power.Destination(0).WriteMask() >> channel & 1) == 0)
            continue;
        uint32_t bits = 0;
        if (!GetSourceChannelConstant(power, source, operand.SwizzleOf(channel), bits))
            return false;
        bits = operand.IsAbsolute() ? bits & ~g_cFloatSignBit : bits;
        bits = operand.IsNegated() ? bits ^ g_cFloatSignBit : bits;
        if (common && !(std::bit_cast<float>(*common) == std::bit_cast<float>(bits)))
            return false;
        common = bits;
    }
    value = common.value_or(0);
    return common.has_value();
}

ErrorCode CPeepholePass::RewriteConstantPower(CBasicBlock& block, CIRPosition cursor)
{
    const CIRInstruction& power = *cursor;
    const bool isVec4 = power.Kind() == IR_KIND::VEC4_ALU;
    const SPowerOpcodes& opcodes = isVec4 ? g_cVec4Power : g_cSimdPower;
    if (power.Opcode() != opcodes.power || power.GetSourceCount() != 2 || power.GetDestinationCount() != 1 ||
        KeepsOldValue(power))
        return ErrorCode::Ok();
    CPowerExpansion expansion(*this, block, cursor, opcodes);
    uint32_t exponentBits = 0;
    const bool isExponentKnown = GetPowerOperandConstant(power, 1, exponentBits);
    if (!isExponentKnown || !power.Source(0).IsPresent())
    {
        // A constant base: 1 and -1 to any power are 1, as the power reads |x|; 0 is 0 only to a power above 0, and
        // anything to the power 0 is 1.
        uint32_t baseBits = 0;
        if (!GetPowerOperandConstant(power, 0, baseBits) || power.GetSourceDataType(0) != IR_TYPE::F32)
            return ErrorCode::Ok();
        const float base = std::bit_cast<float>(baseBits);
        const float knownExponent = std::bit_cast<float>(exponentBits);
        const bool isZeroResult = base == 0.0f && isExponentKnown && knownExponent > 0.0f;
        const bool isOneResult = base == 1.0f || base == -1.0f || (isExponentKnown && knownExponent == 0.0f);
        if (!isZeroResult && !isOneResult)
            return ErrorCode::Ok();
        TARN_TRY(expansion.Finish(SIROperand::MakeImmediate(isZeroResult ? 0u : std::bit_cast<uint32_t>(1.0f))));
        RetireInstruction(*cursor);
        CountChange();
        return ErrorCode::Ok();
    }
    if (power.GetSourceDataType(1) != IR_TYPE::F32)
        return ErrorCode::Ok();
    const bool isNegative = (exponentBits & g_cFloatSignBit) != 0;
    const float exponent = std::bit_cast<float>(exponentBits & ~g_cFloatSignBit);
    // NaN fails this as well.
    if (!(exponent <= g_cLargestExponent))
        return ErrorCode::Ok();
    const auto whole = static_cast<uint32_t>(exponent);
    const float fraction = exponent - static_cast<float>(whole);
    if (fraction != 0.0f && fraction != 0.5f)
        return ErrorCode::Ok();
    const bool hasHalf = fraction == 0.5f;
    SIROperand magnitude = power.Source(0);
    magnitude.SetAbsolute();
    magnitude.SetNegated(false);
    if (whole == 0 && !hasHalf)
    {
        // x to the power 0 is 1, whatever x is.
        TARN_TRY(expansion.Finish(SIROperand::MakeImmediate(std::bit_cast<uint32_t>(1.0f))));
        RetireInstruction(*cursor);
        CountChange();
        return ErrorCode::Ok();
    }
    if (whole == 0 && isNegative)
    {
        // x to the power -0.5 is one reciprocal square root of |x|, cheaper than the power whatever the costs.
        SIROperand held;
        SIROperand root;
        TARN_TRY(expansion.Emit(opcodes.move, {magnitude}, held));
        TARN_TRY(expansion.Emit(opcodes.reciprocalRoot, {expansion.Read(held)}, root));
        TARN_TRY(expansion.Finish(expansion.Read(root)));
        RetireInstruction(*cursor);
        CountChange();
        return ErrorCode::Ok();
    }
    if (!IsWithinExpansionCost(Optimizer().Options(), whole, hasHalf, isNegative))
        return ErrorCode::Ok();
    TARN_TRY(expansion.EmitChain(magnitude, whole, hasHalf, isNegative));
    RetireInstruction(*cursor);
    CountChange();
    return ErrorCode::Ok();
}

} // namespace TARN
