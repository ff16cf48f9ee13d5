// Global thread ids, and parameter blocks that are chosen by mode values at run time.
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/compute/parameter_lowering.h"
#include "ir/opcode_set.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The opcodes that this generation's class adds to the kind, a run of the enumeration as the kind's table lists them; they
/// are this class's own choice, not facts of the opcodes.
constexpr COpcodeSet g_cLoomAOpcodes{Run(GLOBAL_THREAD_ID, PARAM_TABLE_FROM_MODE)};

/// The sources of a global thread id: group id * group size + offset + local id. The group id is source 0.
struct SThreadIdSources
{
    uint32_t groupSize;
    std::optional<uint32_t> offset;
    CNativeOperand localIds;
};

ErrorCode EmitGlobalThreadId(const CParameterLowering& lower, const SThreadIdSources& sources)
{
    // The id of the group's first thread is gathered in the first dword of the result.
    const CNativeOperand result = lower.DestinationBase(0);
    TARN_TRY(lower.Single().Mul(result, lower.Dword(0), lower.Dword(sources.groupSize)));
    if (sources.offset)
        TARN_TRY(lower.Single().Add(result, result, lower.Dword(*sources.offset)));
    return lower.Lanes().Add(result, result.Scalar(), sources.localIds);
}

/// The bits of the control dword that a source sets when it has a value.
struct SModeBits
{
    uint32_t source;
    uint32_t mode;
    uint32_t bits;
};

constexpr SModeBits g_cModeBits[] = {
    {0, 2, 0x3F000000}, {0, 1, 0x77000000}, {0, 0, 0x7E000000}, {1, 1, 0x1000}, {1, 2, 0x3000}, {2, 1, 0x00200000},
};

struct SModeWindow
{
    uint32_t mode;
    SWindow window;
};

constexpr SModeWindow g_cModeWindows[] = {{0, g_cSmallWindow}, {1, g_cMediumWindow}, {5, g_cLargeWindow}};

ErrorCode EmitTableFromMode(const CParameterLowering& lower)
{
    constexpr uint32_t tableDwords = 12;
    const CNativeOperand table = lower.DestinationBase(0);
    TARN_TRY(lower.ClearRegisters(table, 2));
    TARN_TRY(lower.Single().Mov(table, Imm(g_cMediumWindowTable)));
    TARN_TRY(lower.TestMode(0, 1, 8, false));
    for (uint32_t index = 0; index < tableDwords; ++index)
    {
        const uint32_t value = index + 1 < tableDwords ? g_cSmallWindowPattern[index % 4] : g_cSmallWindowEnd;
        TARN_TRY(lower.IfMode().Mov(DwordOfBlock(table, index), Imm(value)));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CIRComputeAluInstructionLoomA::Initialize(uint32_t registerCount)
{
    switch (Opcode())
    {
    case GLOBAL_THREAD_ID: return LayOut({registerCount}, {1, registerCount, 0});
    case GLOBAL_THREAD_ID_WORD: return LayOut({registerCount}, {1, 1, 1, 0});
    case GLOBAL_THREAD_ID_WITH_OFFSET: return LayOut({registerCount}, {1, 1, 1, 1});
    case PARAM_HEADER_FROM_MODES: return LayOut({3}, {registerCount, registerCount, registerCount, registerCount}, 1);
    case PARAM_TABLE_FROM_MODE: return LayOut({2}, {registerCount}, 1);
    default: return CIRComputeAluInstruction::Initialize(registerCount);
    }
}

ErrorCode CIRComputeAluInstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    const CParameterLowering lower(*this, kernel);
    switch (Opcode())
    {
    case GLOBAL_THREAD_ID: return EmitGlobalThreadId(lower, {.groupSize = 2, .offset = {}, .localIds = lower.Dword(1)});
    case GLOBAL_THREAD_ID_WORD: return EmitGlobalThreadId(lower, {.groupSize = 3, .offset = 2, .localIds = lower.PackedWords(1)});
    case GLOBAL_THREAD_ID_WITH_OFFSET:
        return EmitGlobalThreadId(lower, {.groupSize = 1, .offset = 3, .localIds = lower.PackedWords(2)});
    case PARAM_HEADER_FROM_MODES: return EmitHeaderFromModes(lower);
    case PARAM_TABLE_FROM_MODE: return EmitTableFromMode(lower);
    default: return CIRComputeAluInstruction::EmitNative(kernel);
    }
}

ErrorCode CIRComputeAluInstructionLoomA::EmitControlBitsIfMode(const CParameterLowering& lower, uint32_t source, uint32_t mode,
                                                               uint32_t bits)
{
    TARN_TRY(lower.TestMode(source, mode));
    return SetBits(lower.IfMode(), lower.DestinationBase(0).UD(g_cBlockControlDword), Imm(bits));
}

ErrorCode CIRComputeAluInstructionLoomA::EmitHeaderFromModes(const CParameterLowering& lower)
{
    constexpr uint32_t windowSource = 3;
    const CNativeOperand block = lower.DestinationBase(0);
    const bool isLoomA = lower.Kernel().GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_A;
    TARN_TRY(lower.ClearRegisters(block, 3));
    TARN_TRY(lower.Single().Mov((block + 1).UD(g_cModeFlagsDword), Imm(isLoomA ? 0x0F000010u : 0x10u)));
    if (isLoomA)
    {
        TARN_TRY(lower.Single().Mov((block + 1).UD(g_cBlockValueDword), Imm(0x00AF0000u)));
        TARN_TRY(lower.Single().Mov((block + 1).UD(g_cLastFlagsDword), Imm(0x00C00000u)));
    }

    for (const SModeBits& row : g_cModeBits)
        TARN_TRY(EmitControlBitsIfMode(lower, row.source, row.mode, row.bits));
    for (const auto& [mode, window] : g_cModeWindows)
    {
        const uint32_t offsets = static_cast<uint32_t>(window.offsetY) << 16 | static_cast<uint16_t>(window.offsetX);
        TARN_TRY(lower.TestMode(windowSource, mode));
        TARN_TRY(SetBits(lower.IfMode(2), block, Imm(offsets)));
        TARN_TRY(SetBits(lower.IfMode(), block.UD(g_cWindowSizeDword), Imm(uint32_t{window.size} << 16)));
        TARN_TRY(SetBits(lower.IfMode(), block.UD(g_cWindowStepsDword), Imm(uint32_t{window.steps})));
    }
    return ErrorCode::Ok();
}

bool CIRComputeAluInstructionLoomA::HasSideEffects() const
{
    return !g_cLoomAOpcodes.Contains(Opcode()) && CIRComputeAluInstruction::HasSideEffects();
}

bool CIRComputeAluInstructionLoomA::IsHoistable() const
{
    // Their flag destination is only scratch.
    return IsAnyOf(Opcode(), PARAM_HEADER_FROM_MODES, PARAM_TABLE_FROM_MODE) || CIRComputeAluInstruction::IsHoistable();
}

} // namespace TARN
