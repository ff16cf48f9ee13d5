// Places one or two windows in a parameter block, and writes the table that belongs to their mode into a second block.
//
//     PARAM_SET_WINDOW       block, table = x, y, mode, block
//     PARAM_SET_DUAL_WINDOW  block, table = x, y, x, y, mode, block
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/compute/parameter_lowering.h"

namespace TARN
{

using enum NATIVE_TYPE;

namespace
{

enum class WINDOW_TABLE : uint8_t
{
    NONE,
    FULL,
    SMALL,
    MEDIUM,
    ADAPTIVE, ///< also turns on a flag in the block
};

struct SWindowMode
{
    uint32_t mode = 0;
    WINDOW_TABLE table = WINDOW_TABLE::NONE;
    SWindow single;
    SWindow dual;
};

constexpr SWindowMode g_cWindowModes[] = {
    {0, WINDOW_TABLE::FULL, {-16, -12, 0x2830, 0x3030, 0x34}, {-8, -8, 0x2020, 0x1010, 0x22}},
    {1, WINDOW_TABLE::FULL, {-6, -6, 0x1C1C, 0x0909, 0x01}, {-6, -6, 0x1C1C, 0x0909, 0x21}},
    {2, WINDOW_TABLE::MEDIUM, g_cMediumWindow, g_cMediumWindow},
    {3, WINDOW_TABLE::SMALL, g_cSmallWindow, g_cSmallWindow},
    {4, WINDOW_TABLE::ADAPTIVE, {-16, -12, 0x2830, 0x3910, 0x34}, {-8, -8, 0x2020, 0x3907, 0x22}},
    {5, WINDOW_TABLE::ADAPTIVE, {-16, -12, 0x2830, 0x3920, 0x34}, {-8, -8, 0x2020, 0x390A, 0x22}},
    {9, WINDOW_TABLE::SMALL, g_cLargeWindow, {-8, -8, 0x2020, 0x1010, 0}},
    {10, WINDOW_TABLE::SMALL, g_cSmallWindow, g_cSmallWindow},
};

constexpr uint32_t g_cFullTable[] = {0x0101F00F, 0x0F0F1010, 0xF0F0F00F, 0x01010101, 0x10101010, 0x0F0F0F0F, 0xF0F0F00F,
                                     0x0101F0F0, 0x01010101, 0x10101010, 0x0F0F1010, 0x0F0F0F0F, 0xF0F0F00F, 0xF0F0F0F0};
constexpr uint32_t g_cAdaptiveTable[] = {0x120FF10F, 0x1E22E20D, 0x20E2FF10, 0x2EDD06FC, 0x11D33FF1, 0xEB1FF33D,
                                         0x4EF1F1F1, 0xF1F21211, 0x0DFFFFE0, 0x11201F1F, 0x1105F1CF};

/// An unknown mode has an empty window and no table.
SWindowMode FindWindowMode(uint32_t mode)
{
    for (const SWindowMode& row : g_cWindowModes)
    {
        if (row.mode == mode)
            return row;
    }
    return {};
}

ErrorCode EmitSmallTable(const CNativeEmitter& emit, const CNativeOperand& table)
{
    for (uint32_t index = 0; const uint32_t value : g_cSmallWindowPattern)
        TARN_TRY(emit.Width(2).Mov(table.UD(index++).Stride(4), Imm(value)));
    TARN_TRY(emit.Width(4).Mov(table + 1, table));
    TARN_TRY(emit.Width(1).Mov((table + 1).UD(g_cSmallWindowEndDword), Imm(g_cSmallWindowEnd)));
    return emit.Width(4).Mov((table + 1).UD(g_cSmallWindowEndDword + 1), Imm(0u));
}

ErrorCode EmitTable(const CParameterLowering& lower, WINDOW_TABLE kind)
{
    const CNativeOperand table = lower.DestinationBase(1);
    switch (kind)
    {
    case WINDOW_TABLE::NONE: break;
    case WINDOW_TABLE::SMALL: return EmitSmallTable(lower.Emit(), table);
    case WINDOW_TABLE::FULL:
        TARN_TRY(StoreDwords(lower.FirstChannel(), table, g_cFullTable));
        return lower.Emit().Width(2).Mov((table + 1).UD(g_cFullTableEndDword), Imm(0u));
    case WINDOW_TABLE::MEDIUM: TARN_TRY(lower.ClearBlock(1)); return lower.FirstChannel().Mov(table, Imm(g_cMediumWindowTable));
    case WINDOW_TABLE::ADAPTIVE:
        TARN_TRY(lower.Emit().Mov(table + 1, Imm(0u)));
        return StoreDwords(lower.FirstChannel(), table, g_cAdaptiveTable);
    }
    return ErrorCode::Ok();
}

ErrorCode EmitCoordinate(const CParameterLowering& lower, uint32_t source, int16_t offset)
{
    const CNativeOperand field = lower.DestinationBase(0).W(source);
    const auto bits = static_cast<uint32_t>(offset);
    if (lower.IsImmediate(source))
        return lower.FirstChannel().Mov(field, Imm(lower.Immediate(source) + bits, W));
    return lower.FirstChannel().Add(field, lower.SignedWord(source), Imm(bits, W));
}

} // namespace

ErrorCode CIRComputeAluInstructionLoomC::EmitWindows(const CParameterLowering& lower) const
{
    const bool isDual = Opcode() == IR_OPCODE::PARAM_SET_DUAL_WINDOW;
    const uint32_t coordinates = isDual ? 4 : 2;
    const SWindowMode mode = FindWindowMode(lower.Immediate(coordinates));
    const SWindow& window = isDual ? mode.dual : mode.single;
    const CNativeEmitter emit = lower.FirstChannel();
    const CNativeOperand block = lower.DestinationBase(0), second = block + 1;

    TARN_TRY(lower.CopyBlock(0, coordinates + 1));
    TARN_TRY(emit.Mov(second.UB(4), Imm(0x20, UW)));
    for (uint32_t source = 0; source < coordinates; ++source)
        TARN_TRY(EmitCoordinate(lower, source, source % 2 == 0 ? window.offsetX : window.offsetY));
    TARN_TRY(emit.Mov(block.UW(11), Imm(window.size, UW)));
    TARN_TRY(emit.Mov(second.UW(4), Imm(window.steps, UW)));

    TARN_TRY(EmitTable(lower, mode.table));
    if (window.start != 0)
        TARN_TRY(emit.Mov(second.UW(5), Imm(window.start * (isDual ? 0x0101u : 1u), UW)));
    if (mode.table == WINDOW_TABLE::ADAPTIVE)
        TARN_TRY(emit.Mov(second.UB(0), Imm(2, UW)));
    return isDual ? SetBits(emit, block.UD(g_cBlockControlDword), Imm(0x700u)) : ErrorCode::Ok();
}

} // namespace TARN
