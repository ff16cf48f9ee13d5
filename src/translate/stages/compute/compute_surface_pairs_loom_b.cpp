// LoomB's surface-pair query: the message of the LoomA query becomes two passes, a first pass that adds its offsets to the
// header and a second pass that refines the first pass's response. IL source 1's z chooses, lane by lane, the first pass
// alone (not 0) or both. The header of the modes is adjusted by IL source 1's x and y before either pass; the first pass
// reads the table of the fourth mode and IL source 2's x and y as its offsets. The response of seven values arrives in the
// message register on both sides of the branch.
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/compute/surface_message_instruction.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"
#include "translate/stages/compute/compute_translator_loom_b.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

namespace
{

constexpr uint32_t X = 0, Y = 1, Z = 2, W = 3;
constexpr uint32_t g_cModeFlagEntry = 1;
/// The sources of PARAM_HEADER_ADJUST after the block and the two offsets, which the query leaves at 0.
constexpr uint32_t g_cAdjustSources = 8;

} // namespace

ErrorCode CComputeShaderTranslatorLoomB::TranslateSurfacePairGroup(const CShaderInstruction& il, CIRInstructionList& block)
{
    switch (il.GetOpcode())
    {
    case IL_OPCODE::SURFACE_PAIR_QUERY: return EmitSurfacePairQuery(il, block);
    case IL_OPCODE::SURFACE_PAIR_QUERY_X8:
    case IL_OPCODE::SURFACE_PAIR_QUERY_X4: return TranslateSurfacePairQueries(il, block);
    case IL_OPCODE::SURFACE_PAIR_CHECK_WIDE_X8:
    case IL_OPCODE::SURFACE_PAIR_CHECK_WIDE_X4:
    case IL_OPCODE::SURFACE_PAIR_CHECK_X8:
    case IL_OPCODE::SURFACE_PAIR_CHECK_X4: return TranslateSurfacePairChecks(il, block);
    default: return TARN_FAIL("not a surface-pair opcode");
    }
}

ErrorCode CComputeShaderTranslatorLoomB::EmitComputeMessage(const SSurfacePairSources& sources, uint32_t& responseValues)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    // The header of the modes has three registers on every generation; the adjusted one has the generation's own size.
    CTemporary modesHeader(scope, {.components = 1}), header(scope, {.components = 1}), table(scope, {.components = 1});
    CTemporary firstResponse(scope, {.components = 1}), firstOnly(scope, {.components = 1, .rows = 1});
    modesHeader.AllocateRegisters();
    header.AllocateRegisters();
    table.AllocateRegisters();
    firstResponse.AllocateRegisters();

    const auto make = [&](IR_OPCODE opcode, const SLanes& lanes, CRefPtr<CIRComputeAluInstruction>& made) {
        TARN_TRY(CreateComputeAluInstruction(made, scope.Pool(), opcode, GetPlatform(), lanes.width, lanes.rows));
        made->SetChannelGroup(lanes.ChannelGroup());
        return ErrorCode::Ok();
    };
    for (const SLanes lanes : scope.AllInstances())
    {
        const uint32_t instance = lanes.instance;
        const uint32_t modesBlock = modesHeader.GetRegister(instance, 0, 0);
        TARN_TRY(EmitHeaderFromModes(lanes, modesBlock, sources.modes));

        CRefPtr<CIRComputeAluInstruction> made;
        TARN_TRY(make(IR_OPCODE::PARAM_TABLE_FROM_MODE, lanes, made));
        made->SetDestinationRegister(0, table.GetRegister(instance, 0, 0));
        made->SetFlagDestinationRegister(map.GetFlagRegister(g_cModeFlagEntry, instance));
        made->Source(0).SetRegister(sources.modes.GetInstanceRegister(instance, W));
        TARN_TRY(scope.Block().AppendInstruction(std::move(made)));

        // The block moves by x and y; its other fields stay.
        TARN_TRY(make(IR_OPCODE::PARAM_HEADER_ADJUST, lanes, made));
        made->SetDestinationRegister(0, header.GetRegister(instance, 0, 0));
        made->Source(0).SetRegister(modesBlock);
        made->Source(1).SetRegister(sources.offsets.GetInstanceRegister(instance, X));
        made->Source(2).SetRegister(sources.offsets.GetInstanceRegister(instance, Y));
        for (uint32_t source = 3; source < g_cAdjustSources; ++source)
            made->Source(source).SetImmediate(0);
        TARN_TRY(scope.Block().AppendInstruction(std::move(made)));
    }

    const auto pass = [&](IR_OPCODE opcode, const SLanes& lanes, uint32_t response, const SIRRegister& second,
                          const SIRRegister* third) {
        CRefPtr<CIRSurfaceMessageInstructionLoomA> message;
        TARN_TRY(CreateSurfaceMessageInstruction(message, scope.Pool(), opcode, GetPlatform(), lanes.width, lanes.rows));
        message->SetDestinationRegister(0, response);
        message->SetDestinationRegister(1, scope.NewVirtualRegister());
        message->Source(0).SetRegister(header.GetRegister(lanes.instance, 0, 0));
        message->Source(1).SetRegister(second.number);
        if (third)
        {
            message->Source(2).SetRegister(third[0].number);
            message->Source(3).SetRegister(third[1].number);
        }
        message->SetFirstSurfaceIndex(sources.firstSurface);
        message->SetSecondSurfaceIndex(sources.secondSurface);
        message->SetChannelGroup(lanes.ChannelGroup());
        return scope.Block().AppendInstruction(std::move(message));
    };
    const auto firstPass = [&](const SLanes& lanes, uint32_t response) {
        const SIRRegister offsets[] = {IRRegister(sources.extra.GetInstanceRegister(lanes.instance, X)),
                                       IRRegister(sources.extra.GetInstanceRegister(lanes.instance, Y))};
        return pass(IR_OPCODE::SURFACE_PAIR_QUERY_FIRST_PASS, lanes, response,
                    IRRegister(table.GetRegister(lanes.instance, 0, 0)), offsets);
    };

    CSimdTranslatorLoomA& branches = MaskBranches();
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(firstOnly), {.comparison = IL_COMPARISON::NOT_EQUAL},
                              InitOperandRecordReplicated(sources.offsets.temporary, sources.offsets.ComponentOf(Z)),
                              SOperandRecord::InitImmediateBits(0)));
    TARN_TRY(branches.EmitIf(firstOnly, false, 0));
    for (const SLanes lanes : scope.AllInstances())
        TARN_TRY(firstPass(lanes, map.GetMessageRegister()));
    TARN_TRY(branches.EmitElse());
    for (const SLanes lanes : scope.AllInstances())
    {
        const uint32_t first = firstResponse.GetRegister(lanes.instance, 0, 0);
        TARN_TRY(firstPass(lanes, first));
        TARN_TRY(pass(IR_OPCODE::SURFACE_PAIR_QUERY_SECOND_PASS, lanes, map.GetMessageRegister(), IRRegister(first), nullptr));
    }
    TARN_TRY(branches.EmitEndIf(scope.Block()));
    responseValues = 7;
    return scope.Status();
}

} // namespace TARN
