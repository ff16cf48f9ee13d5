#include "native/kernel/branch_words.h"

#include "support/containers/chunk_buffer.h"
#include "support/status.h"

namespace TARN
{
namespace
{

/// As source 0 of a long jump it says that the immediate is still a label id.
constexpr ARCHITECTURE_REGISTER g_cUnresolvedMark = ARCHITECTURE_REGISTER::FLAG;

CNativeEncoder BeginUnmaskedScalar(const CNativeKernel& kernel, NATIVE_OPCODE opcode, ARCHITECTURE_REGISTER destination)
{
    CNativeEncoder encoder(kernel.Layout());
    encoder.SetOpcode(opcode);
    encoder.SetExecSize(1);
    encoder.SetMaskControl(true);
    encoder.SetDestination(NATIVE_FILE::ARCHITECTURE, kernel.Remapper().Map(destination), 0, NATIVE_TYPE::UD);
    return encoder;
}

} // namespace

CBranchFormat GetBranchFormat(const CNativeKernel& kernel)
{
    return {kernel.Layout(), kernel.GetCapabilities().minJumpDistance, kernel.GetCapabilities().maxJumpDistance};
}

CNativeEncoder BeginInstructionPointerUpdate(const CNativeKernel& kernel, NATIVE_OPCODE opcode)
{
    CNativeEncoder encoder = BeginUnmaskedScalar(kernel, opcode, ARCHITECTURE_REGISTER::INSTRUCTION_POINTER);
    encoder.SetSource0Architecture(kernel.Remapper().Map(ARCHITECTURE_REGISTER::INSTRUCTION_POINTER), 0);
    return encoder;
}

SNativeWord MakeLongJump(const CNativeKernel& kernel, uint32_t labelId)
{
    CNativeEncoder encoder = BeginInstructionPointerUpdate(kernel, NATIVE_OPCODE::ADD);
    encoder.SetSource0Architecture(kernel.Remapper().Map(g_cUnresolvedMark), 0);
    encoder.SetImmediateSource(1, labelId, NATIVE_TYPE::D);
    return encoder.Word();
}

bool IsUnresolvedLongJump(const CNativeKernel& kernel, const SNativeWord& word)
{
    if (word.Opcode() != NATIVE_OPCODE::ADD)
        return false;
    const CNativeDecoder decoder = kernel.Decode(word);
    return decoder.IsFlowControl() && decoder.GetSourceRegisterFile(0) == NATIVE_FILE::ARCHITECTURE &&
           decoder.GetSourceRegister(0) == kernel.Remapper().Map(g_cUnresolvedMark) &&
           decoder.GetSourceRegisterFile(1) == NATIVE_FILE::IMMEDIATE;
}

ErrorCode ResolveLongJump(const CNativeKernel& kernel, SNativeWord& word, uint32_t offset)
{
    const std::optional<uint32_t> target = kernel.FindLabelOffset(word.Get(NATIVE_FIELD::IMMEDIATE));
    TARN_REQUIRE(target);
    word.Set(NATIVE_FIELD::IMMEDIATE, *target - offset);
    word.Set(NATIVE_FIELD::SOURCES[0].number, kernel.Remapper().Map(ARCHITECTURE_REGISTER::INSTRUCTION_POINTER));
    return ErrorCode::Ok();
}

SNativeWord MakeNop(const CNativeKernel& kernel)
{
    CNativeEncoder encoder(kernel.Layout());
    encoder.SetDestination(NATIVE_FILE::ARCHITECTURE, kernel.Remapper().Map(ARCHITECTURE_REGISTER::NULL_REGISTER), 0,
                           NATIVE_TYPE::UD);
    encoder.SetImmediateSource(0, 0, NATIVE_TYPE::UD);
    return encoder.Word();
}

std::optional<uint32_t> FindDistanceMove(const CNativeKernel& kernel, std::span<const SNativeWord> code, uint32_t branchIndex)
{
    const CNativeDecoder branch = kernel.Decode(code[branchIndex]);
    if (branch.GetSourceRegisterFile(0) != NATIVE_FILE::GENERAL)
        return std::nullopt;

    for (uint32_t index = branchIndex; index-- > 0;)
    {
        const CNativeDecoder writer = kernel.Decode(code[index]);
        if (writer.GetDestinationRegisterFile() != NATIVE_FILE::GENERAL ||
            writer.GetDestinationRegister() != branch.GetSourceRegister(0) ||
            writer.GetDestinationSubregister() != branch.GetSourceSubregister(0))
            continue;
        const bool loadsImmediate = writer.GetOpcode() == NATIVE_OPCODE::MOVE && writer.GetDestinationType() == NATIVE_TYPE::UD &&
                                    writer.GetSourceRegisterFile(0) == NATIVE_FILE::IMMEDIATE &&
                                    writer.GetSourceType(0) == NATIVE_TYPE::UD;
        return loadsImmediate ? std::optional(index) : std::nullopt;
    }
    return std::nullopt;
}

// LoomA takes a jump and an update distance from the register, in the unit of its jump fields; later generations take bytes.

uint32_t ReadMovedDistance(const CNativeKernel& kernel, const SNativeWord& move)
{
    if (kernel.GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_A)
        return move.Get(kernel.Layout().jumpDistance) * g_cCompactWordSize;
    return move.Get(NATIVE_FIELD::IMMEDIATE);
}

ErrorCode WriteMovedDistance(const CNativeKernel& kernel, SNativeWord& move, uint32_t bytes)
{
    if (kernel.GetRenderCoreFamily() != RENDER_CORE_FAMILY::LOOM_A)
    {
        move.Set(NATIVE_FIELD::IMMEDIATE, bytes);
        return ErrorCode::Ok();
    }
    const SNativeLayout& layout = kernel.Layout();
    const uint32_t distance = bytes / g_cCompactWordSize;
    TARN_REQUIRE(distance < layout.jumpDistance.ValueMask());
    move.Set(layout.jumpDistance, distance);
    move.Set(layout.updateDistance, distance);
    return ErrorCode::Ok();
}

ErrorCode CNativeKernel::EmitJumpToLabel(uint32_t labelId)
{
    CNativeEncoder encoder = BeginInstructionPointerUpdate(*this, NATIVE_OPCODE::JUMP);
    encoder.SetDestinationHorizontalStride(0);
    encoder.SetImmediateSource(1, labelId, NATIVE_TYPE::D);
    return AppendInstruction(encoder.Word());
}

ErrorCode CNativeKernel::EmitCallToLastWord()
{
    TARN_REQUIRE(GetCodeSize() >= g_cNativeWordSize);
    TARN_TRY(AddLabel(CLabelTable::g_cLastWordLabelId));

    CNativeEncoder encoder = BeginUnmaskedScalar(*this, NATIVE_OPCODE::CALL, ARCHITECTURE_REGISTER::NULL_REGISTER);
    encoder.SetSourceRegion(0, {2, 2, 1});
    encoder.SetImmediateSource(1, CLabelTable::g_cLastWordLabelId, NATIVE_TYPE::D);
    if (Has(WORKAROUND::THREAD_SWITCH_ON_CALL))
        encoder.SetThreadControl(THREAD_CONTROL::SWITCH);
    TARN_TRY_ALLOC(m_buffer->Append(&encoder.Word(), g_cNativeWordSize));

    std::span<SNativeWord> code;
    TARN_TRY(GetWords(code));
    std::swap(code.back(), code[code.size() - 2]);
    if (m_currentBlockEnds && !m_currentBlockEnds->IsEmpty())
        ++m_currentBlockEnds->Ends().back();
    return ErrorCode::Ok();
}

} // namespace TARN
