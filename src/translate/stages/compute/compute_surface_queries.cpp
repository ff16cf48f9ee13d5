// LoomB's surface-pair queries over one row of four elements (X4) or two rows (X8, one call of four elements a row).
// Every element that a lane reaches sends the first pass of the query with its own offset; the lane keeps the response of
// the last element that it reaches in a row as its candidate. Its 64-bit key is the response's first two values; across
// the rows of X8 the lane keeps the lower key (by its high word), and the candidate's last value (6) says whether the
// second row's was lower (1) or not (0). The best key's low halves, packed, take the candidate's first value. The
// candidate then goes to the message register, where the second pass refines it for the lanes that ask for it; the
// response is split into the destination and stored to memory as the query's is (values 0 to 5).
//
// The IL operands:
//
//     SURFACE_PAIR_QUERY_X8 d0, s0, s1, s2, s3, t0, t1, sampler    (also SURFACE_PAIR_QUERY_X4)
//         s0      the four modes of the header; w also the mode of the table
//         s1      x the number of elements of a row that the lane queries (element 0 always); y not 0 refines the candidate with
//                 the second pass; y, z and w also the last three fields of the adjusted header; z's low and high words
//                 the spread patterns of the candidate's values
//         s2      x and y move the header's block; z the byte offset of the memory that takes the values, w its surface
//         s3      the x offsets of elements 0 to 3, as the group's first lane has them (x and y are also fields 3 and 4
//                 of the adjusted header); the second row takes the same offsets at y offset 1
//         t0, t1  the two surfaces
//
// Routing of the sixteen work temporaries:
//     blocks, one component for each group of eight lanes (instance × 2 + half):
//         modesHeader  the header of the modes          header      the header adjusted by s2.xy and the fields
//         table        the table of the fourth mode     candidate   the lane's candidate response (four registers)
//         spreads[2]   the candidate's sixteen elements spread by the row's two patterns
//     values of the lanes:
//         firstLane    s3 as the first lane has it      elementOffset[4]   the x offset of each element of a call
//         values, rest the candidate's seven values     patterns           the two patterns of a call (x, y)
//         keys         the candidate's key (pair x) and the best key (pair z)
//         words        the best key's two words (x, y) and their packed low halves (z)
// Each element's first-pass response is a block of its own for each group of eight lanes. Messages and the header
// steps are made for each eight lanes; the other steps run at the program's width. Values read in halves are split
// before a mask opens.
#include "ir/builder.h"
#include "ir/kinds/alu64/channel_pair_instruction.h"
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/compute/surface_message_instruction.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"
#include "translate/stages/compute/compute_translator_loom_b.h"

#include <tarn/shader_instruction.h>

#include <optional>

namespace TARN
{

namespace
{

using SSurfaceQuery = CComputeShaderTranslatorLoomB::SSurfaceQuery;

constexpr uint32_t X = 0, Y = 1, Z = 2, W = 3;
/// The flag register entry that the header builders and the spreads write.
constexpr uint32_t g_cHeaderFlagEntry = 1;
/// The sources of PARAM_HEADER_ADJUST.
constexpr uint32_t g_cAdjustSources = 8;
/// Blocks of one component for each group of eight lanes.
constexpr STemporaryShape g_cBlocks = {.components = SSurfaceQuery::LANE_GROUPS, .instances = 1};

uint32_t BlockOf(CTemporary& blocks, const SLanes& lanes)
{
    return blocks.GetRegister(0, 0, lanes.ChannelGroup());
}

} // namespace

ErrorCode CComputeShaderTranslatorLoomB::TranslateSurfacePairQueries(const CShaderInstruction& il, CIRInstructionList& block)
{
    using enum IL_OPCODE;
    // The newest core has no surface unit of this kind.
    TARN_REQUIRE(GetPlatform().renderCoreFamily != RENDER_CORE_FAMILY::NEWEST);
    const IL_OPCODE opcode = il.GetOpcode();
    TARN_REQUIRE(IsAnyOf(opcode, SURFACE_PAIR_QUERY_X8, SURFACE_PAIR_QUERY_X4));
    SSurfaceQuery query;
    FindSurfaces(il, query.firstSurface, query.secondSurface);

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary result(scope), modes(scope), fields(scope), offsets(scope), elements(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    TARN_TRY(LoadSurfacePairSources(il, {&modes, &fields, &offsets, &elements},
                                    {&query.modes, &query.fields, &query.offsets, &query.elements}));

    // Ten values of the lanes, and six blocks.
    CTemporary firstLane(scope), values(scope), rest(scope), patterns(scope), keys(scope), words(scope);
    std::optional<CTemporary> elementOffset[SSurfaceQuery::ELEMENTS];
    for (uint32_t element = 0; element < SSurfaceQuery::ELEMENTS; ++element)
        query.elementOffset[element] = &elementOffset[element].emplace(scope, STemporaryShape{.components = 1});
    CTemporary modesHeader(scope, g_cBlocks), header(scope, g_cBlocks), table(scope, g_cBlocks), candidate(scope, g_cBlocks);
    CTemporary firstSpread(scope, g_cBlocks), secondSpread(scope, g_cBlocks);
    for (CTemporary* blocks : {&modesHeader, &header, &table, &candidate, &firstSpread, &secondSpread})
        blocks->AllocateRegisters();
    query.modesHeader = &modesHeader;
    query.header = &header;
    query.table = &table;
    query.candidate = &candidate;
    query.spreads[0] = &firstSpread;
    query.spreads[1] = &secondSpread;
    query.firstLane = &firstLane;
    query.values = &values;
    query.rest = &rest;
    query.patterns = &patterns;
    query.keys = &keys;
    query.words = &words;

    // Lanes that no element answers keep zeros.
    TARN_TRY(simd.EmitMov(COperandRef(values), {}, SOperandRecord::InitImmediateBits(0)));
    TARN_TRY(simd.EmitMov(COperandRef(rest), {}, SOperandRecord::InitImmediateBits(0)));
    TARN_TRY(EmitQueryHeaders(query));
    TARN_TRY(EmitQueryElements(query, 0));
    if (opcode == SURFACE_PAIR_QUERY_X8)
        TARN_TRY(EmitQueryElements(query, 1));
    TARN_TRY(EmitCandidateCombine(query));
    TARN_TRY(EmitCandidateRefine(query));

    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
        TARN_TRY(EmitResponseSplit(lanes, map.GetMessageRegister(), result, rest));
    TARN_TRY(EmitQueryResponseStores(query.offsets, result, rest));
    return simd.StoreDestination(result);
}

ErrorCode CComputeShaderTranslatorLoomB::EmitQueryHeaders(SSurfaceQuery& query)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    const auto make = [&](IR_OPCODE opcode, const SLanes& lanes, CRefPtr<CIRComputeAluInstruction>& made) {
        TARN_TRY(CreateComputeAluInstruction(made, scope.Pool(), opcode, GetPlatform(), lanes.width, lanes.rows));
        made->SetChannelGroup(lanes.ChannelGroup());
        return ErrorCode::Ok();
    };
    SplitForHalves(scope, {query.modes.temporary});
    for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
    {
        CRefPtr<CIRComputeAluInstruction> made;
        TARN_TRY(make(IR_OPCODE::PARAM_HEADER_FROM_MODES, lanes, made));
        made->SetDestinationRegister(0, BlockOf(*query.modesHeader, lanes));
        made->SetFlagDestinationRegister(map.GetFlagRegister(g_cHeaderFlagEntry, lanes.instance));
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            made->SetSource(channel, query.modes, false, channel);
        TARN_TRY(scope.Block().AppendInstruction(std::move(made)));
    }
    for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
    {
        CRefPtr<CIRComputeAluInstruction> made;
        TARN_TRY(make(IR_OPCODE::PARAM_TABLE_FROM_MODE, lanes, made));
        made->SetDestinationRegister(0, BlockOf(*query.table, lanes));
        made->SetFlagDestinationRegister(map.GetFlagRegister(g_cHeaderFlagEntry, lanes.instance));
        made->SetSource(0, query.modes, false, W);
        TARN_TRY(scope.Block().AppendInstruction(std::move(made)));
    }
    TARN_TRY(simd.EmitUnaryKind0(IR_OPCODE::BROADCAST, COperandRef(*query.firstLane), {}, query.elements));
    // Only the channels that the header reads: the store later reads the others at full width.
    for ([[maybe_unused]] const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
    {
        for (const uint32_t channel : {X, Y})
        {
            query.offsets.temporary->PrepareComponentRead(query.offsets.ComponentOf(channel));
            query.firstLane->PrepareComponentRead(channel);
        }
        for (const uint32_t channel : {Y, Z, W})
            query.fields.temporary->PrepareComponentRead(query.fields.ComponentOf(channel));
    }
    for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
    {
        CRefPtr<CIRComputeAluInstruction> made;
        TARN_TRY(make(IR_OPCODE::PARAM_HEADER_ADJUST, lanes, made));
        made->SetDestinationRegister(0, BlockOf(*query.header, lanes));
        made->Source(0).SetRegister(BlockOf(*query.modesHeader, lanes));
        made->SetSource(1, query.offsets, false, X);
        made->SetSource(2, query.offsets, false, Y);
        made->SetSource(3, SOperandRecord(*query.firstLane), false, X);
        made->SetSource(4, SOperandRecord(*query.firstLane), false, Y);
        for (uint32_t source = 5; source < g_cAdjustSources; ++source)
            made->SetSource(source, query.fields, false, source - 4);
        TARN_TRY(scope.Block().AppendInstruction(std::move(made)));
    }
    return scope.Status();
}

ErrorCode CComputeShaderTranslatorLoomB::EmitQueryElements(SSurfaceQuery& query, uint32_t call)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    // The message register is defined where no element answers.
    for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
        TARN_TRY(
            CIRBuilder(scope.Block(), GetPlatform()).At(lanes).Undefined(IR_OPCODE::UNDEF, IRRegister(map.GetMessageRegister())));

    // Element k of each call runs where the lane's count is above k; each mask lies within the one before.
    std::optional<CTemporary> reaches[SSurfaceQuery::ELEMENTS];
    TARN_TRY(EmitFirstPasses(scope, query, call, reaches));
    TARN_TRY(KeepLastResponses(scope, query, call, reaches));

    // The candidate's key, and its values spread by the call's patterns.
    CTemporary& patterns = *query.patterns;
    CTemporary& keys = *query.keys;
    const IR_OPCODE extracts[] = {IR_OPCODE::EXTRACT_WORD0, IR_OPCODE::EXTRACT_WORD1};
    const COperandRef patternTargets[] = {COperandRef::InitWithSwizzle(patterns, X), COperandRef::InitWithSwizzle(patterns, Y)};
    TARN_TRY(EmitExtracts(extracts, patternTargets, ReplicatedComponent(query.fields, Z)));
    TARN_TRY(simd.EmitMovLegalized(COperandRef::InitWithSwizzleByte(keys, 0x3), SOperandRecord(*query.values)));
    // The spreads read the candidate block, whose first sixteen elements they take.
    TARN_TRY(simd.EmitMov(COperandRef::InitWithSwizzle(patterns, Z), {}, ReplicatedComponent(query.fields, Y)));
    TARN_TRY(SpreadCandidate(scope, query, 0, X));
    if (call == 0)
    {
        // The first call's candidate is the best so far.
        TARN_TRY(simd.EmitPairwiseUnaryPlain(IR_OPCODE::MOV_F64, COperandRef::InitWithSwizzleByte(keys, 0xC),
                                             SOperandRecord(&keys, X | Y << 2 | X << 4 | Y << 6)));
    }
    else
    {
        TARN_TRY(simd.EmitPairwiseUnaryPlain(IR_OPCODE::MOV_F64, COperandRef::InitWithSwizzleByte(keys, 0x3),
                                             SOperandRecord(&keys, X | Y << 2 | X << 4 | Y << 6)));
    }
    TARN_TRY(simd.EmitMov(COperandRef::InitWithSwizzle(patterns, W), {}, ReplicatedComponent(query.fields, X)));
    TARN_TRY(SpreadCandidate(scope, query, 1, Y));
    if (call == 0)
        return scope.Status();
    return KeepLowerKey(scope, query);
}

ErrorCode CComputeShaderTranslatorLoomB::OpenElementMask(CEmitScope& scope, SSurfaceQuery& query,
                                                         std::optional<CTemporary> (&reaches)[SSurfaceQuery::ELEMENTS],
                                                         uint32_t element)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CSimdTranslatorLoomA& branches = MaskBranches();
    CTemporary& mask =
        reaches[element] ? *reaches[element] : reaches[element].emplace(scope, STemporaryShape{.components = 1, .rows = 1});
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(mask), {.comparison = IL_COMPARISON::GREATER},
                              ReplicatedComponent(query.fields, X), SOperandRecord::InitImmediateBits(element)));
    return branches.EmitIf(mask, false, 0);
}

ErrorCode CComputeShaderTranslatorLoomB::CloseElementMasks(CEmitScope& scope)
{
    CSimdTranslatorLoomA& branches = MaskBranches();
    for (uint32_t element = SSurfaceQuery::ELEMENTS - 1; element > 0; --element)
        TARN_TRY(branches.EmitEndIf(scope.Block()));
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomB::EmitFirstPasses(CEmitScope& scope, SSurfaceQuery& query, uint32_t call,
                                                         std::optional<CTemporary> (&reaches)[SSurfaceQuery::ELEMENTS])
{
    CSimdTranslator& simd = *GetSimdTranslator();
    for (uint32_t element = 0; element < SSurfaceQuery::ELEMENTS; ++element)
    {
        if (element != 0)
            TARN_TRY(OpenElementMask(scope, query, reaches, element));
        CTemporary& offset = *query.elementOffset[element];
        TARN_TRY(
            simd.EmitUnaryKind0(IR_OPCODE::BROADCAST, COperandRef(offset), {}, ReplicatedComponent(query.elements, element)));
        uint32_t(&responses)[SSurfaceQuery::LANE_GROUPS] = query.responses[call * SSurfaceQuery::ELEMENTS + element];
        for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
        {
            CRefPtr<CIRSurfaceMessageInstructionLoomA> message;
            TARN_TRY(CreateSurfaceMessageInstruction(message, scope.Pool(), IR_OPCODE::SURFACE_PAIR_QUERY_FIRST_PASS,
                                                     GetPlatform(), lanes.width, lanes.rows));
            const uint32_t response = responses[lanes.ChannelGroup()] = scope.NewVirtualRegister();
            message->SetDestinationRegister(0, response);
            message->SetDestinationRegister(1, scope.NewVirtualRegister());
            message->Source(0).SetRegister(BlockOf(*query.header, lanes));
            message->Source(1).SetRegister(BlockOf(*query.table, lanes));
            message->SetSource(2, SOperandRecord(offset), false, X);
            message->Source(3).SetImmediate(call);
            message->SetFirstSurfaceIndex(query.firstSurface);
            message->SetSecondSurfaceIndex(query.secondSurface);
            message->SetChannelGroup(lanes.ChannelGroup());
            TARN_TRY(scope.Block().AppendInstruction(std::move(message)));
        }
    }
    TARN_TRY(CloseElementMasks(scope));
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomB::KeepLastResponses(CEmitScope& scope, SSurfaceQuery& query, uint32_t call,
                                                           std::optional<CTemporary> (&reaches)[SSurfaceQuery::ELEMENTS])
{
    for (uint32_t element = 0; element < SSurfaceQuery::ELEMENTS; ++element)
    {
        if (element != 0)
            TARN_TRY(OpenElementMask(scope, query, reaches, element));
        const uint32_t(&responses)[SSurfaceQuery::LANE_GROUPS] = query.responses[call * SSurfaceQuery::ELEMENTS + element];
        for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
            TARN_TRY(EmitResponseSplit(lanes, responses[lanes.ChannelGroup()], *query.values, *query.rest));
        for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
        {
            const CIRBuilder ir = CIRBuilder(scope.Block(), GetPlatform(), &GetWorkarounds()).At(lanes);
            const SOperandRecord values(*query.values);
            TARN_TRY(ir.Combine(IR_OPCODE::COMBINE, IRRegister(BlockOf(*query.candidate, lanes)),
                                {ReplicatedComponent(values, X), ReplicatedComponent(values, Y), ReplicatedComponent(values, Z),
                                 ReplicatedComponent(values, W)},
                                lanes.rows));
        }
    }
    TARN_TRY(CloseElementMasks(scope));
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomB::SpreadCandidate(CEmitScope& scope, SSurfaceQuery& query, uint32_t which,
                                                         uint32_t pattern)
{
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    CTemporary& patterns = *query.patterns;
    SplitForHalves(scope, {&patterns});
    for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
    {
        CRefPtr<CIRComputeAluInstruction> made;
        TARN_TRY(CreateComputeAluInstruction(made, scope.Pool(), IR_OPCODE::RESULT_SPREAD_BY_PATTERN, GetPlatform(), lanes.width,
                                             lanes.rows));
        made->SetDestinationRegister(0, BlockOf(*query.spreads[which], lanes));
        made->SetFlagDestinationRegister(map.GetFlagRegister(g_cHeaderFlagEntry, lanes.instance));
        made->Source(0).SetRegister(BlockOf(*query.candidate, lanes));
        made->SetSource(1, SOperandRecord(patterns), false, pattern);
        made->SetChannelGroup(lanes.ChannelGroup());
        TARN_TRY(scope.Block().AppendInstruction(std::move(made)));
    }
    return scope.Status();
}

ErrorCode CComputeShaderTranslatorLoomB::KeepLowerKey(CEmitScope& scope, SSurfaceQuery& query)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CSimdTranslatorLoomA& branches = MaskBranches();
    CTemporary& keys = *query.keys;
    CTemporary lower(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(lower), {.comparison = IL_COMPARISON::LESS},
                              SOperandRecord(&keys, Y | Y << 2 | Y << 4 | Y << 6),
                              SOperandRecord(&keys, W | W << 2 | W << 4 | W << 6)));
    TARN_TRY(branches.EmitIf(lower, false, 0));
    TARN_TRY(simd.EmitPairwiseOp638(COperandRef::InitWithSwizzleByte(keys, 0xC), {}, SOperandRecord(lower),
                                    SOperandRecord(&keys, X | Y << 2 | X << 4 | Y << 6),
                                    SOperandRecord(&keys, Z | W << 2 | Z << 4 | W << 6)));
    TARN_TRY(simd.EmitTernary(IR_OPCODE::SELECT, COperandRef::InitWithSwizzle(*query.rest, Z), {}, SOperandRecord(lower),
                              SOperandRecord::InitImmediateBits(1), SOperandRecord::InitImmediateBits(0)));
    TARN_TRY(branches.EmitEndIf(scope.Block()));
    return scope.Status();
}

ErrorCode CComputeShaderTranslatorLoomB::EmitCandidateCombine(SSurfaceQuery& query)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    CTemporary& keys = *query.keys;
    CTemporary& words = *query.words;
    const SOperandRecord best(&keys, Z | W << 2 | Z << 4 | W << 6);
    keys.PrepareComponentRead(Z);
    keys.PrepareComponentRead(W);
    for (const SLanes lanes : scope.LanePairs(words, 0x3))
    {
        CRefPtr<CIRChannelPairInstruction> made;
        TARN_TRY(CreateChannelPairInstruction(made, scope.Pool(), GetPlatform(), lanes.width, 2 * lanes.rows, lanes.rows));
        made->SetSourceFromTemp(0, best);
        made->SetDestination(0, COperandRef(words), false, X);
        made->SetDestination(1, COperandRef(words), false, Y);
        made->SetChannelGroup(lanes.ChannelGroup());
        TARN_TRY(scope.Block().AppendInstruction(std::move(made)));
    }
    const SOperandRecord halves[] = {ReplicatedComponent(SOperandRecord(words), X),
                                     ReplicatedComponent(SOperandRecord(words), Y)};
    TARN_TRY(EmitPack(IR_OPCODE::PACK_U16, COperandRef::InitWithSwizzle(words, Z), halves));
    // The best key's packed halves stand in the candidate's first value.
    TARN_TRY(simd.EmitMov(COperandRef::InitWithSwizzle(*query.values, X), {}, ReplicatedComponent(SOperandRecord(words), Z)));
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    SplitForHalves(scope, {query.values});
    SplitForHalves(scope, {query.rest});
    // All seven values: the lanes that the second pass leaves out store the candidate's own.
    for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
    {
        const CIRBuilder ir = CIRBuilder(scope.Block(), GetPlatform(), &GetWorkarounds()).At(lanes);
        const SOperandRecord values(*query.values), rest(*query.rest);
        TARN_TRY(ir.Combine(IR_OPCODE::COMBINE, IRRegister(map.GetMessageRegister()),
                            {ReplicatedComponent(values, X), ReplicatedComponent(values, Y), ReplicatedComponent(values, Z),
                             ReplicatedComponent(values, W), ReplicatedComponent(rest, X), ReplicatedComponent(rest, Y),
                             ReplicatedComponent(rest, Z)},
                            lanes.rows));
    }
    return scope.Status();
}

ErrorCode CComputeShaderTranslatorLoomB::EmitCandidateRefine(SSurfaceQuery& query)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    CTemporary refines(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(refines), {.comparison = IL_COMPARISON::NOT_EQUAL},
                              ReplicatedComponent(query.fields, Y), SOperandRecord::InitImmediateBits(0)));
    CSimdTranslatorLoomA& branches = MaskBranches();
    TARN_TRY(branches.EmitIf(refines, false, 0));
    for (const SLanes lanes : scope.AllInstances(EMISSION_WIDTH::HALVES))
    {
        CRefPtr<CIRSurfaceMessageInstructionLoomA> message;
        TARN_TRY(CreateSurfaceMessageInstruction(message, scope.Pool(), IR_OPCODE::SURFACE_PAIR_QUERY_SECOND_PASS, GetPlatform(),
                                                 lanes.width, lanes.rows));
        message->SetDestinationRegister(0, map.GetMessageRegister());
        message->SetDestinationRegister(1, scope.NewVirtualRegister());
        message->Source(0).SetRegister(BlockOf(*query.header, lanes));
        message->Source(1).SetRegister(map.GetMessageRegister());
        message->SetFirstSurfaceIndex(query.firstSurface);
        message->SetSecondSurfaceIndex(query.secondSurface);
        message->SetChannelGroup(lanes.ChannelGroup());
        TARN_TRY(scope.Block().AppendInstruction(std::move(message)));
    }
    TARN_TRY(branches.EmitEndIf(scope.Block()));
    return scope.Status();
}

} // namespace TARN
