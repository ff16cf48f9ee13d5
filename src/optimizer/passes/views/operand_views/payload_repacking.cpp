/*
 * Builds packed 16-bit copies of pixel payload registers in the entry block and moves the packed
 * readers over to them. One cost estimate covers all barycentric payloads; the declarations are
 * then visited, barycentric ones going through a split and a combine, attribute inputs through a
 * single combine. A repack defines the new register first and only then redirects readers, matched
 * by the exact packed-word view, so readers with other views stay on the original payload. Nothing
 * happens unless the register map reports two instances.
 */
#include "optimizer/passes/views/operand_view_queries.h"

#include "compiler/target/workarounds.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "regalloc/register_map.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPERAND_SELECTOR;
using enum OPERAND_RELATION;

} // namespace

// ---- Pixel payload repacking

namespace
{

bool IsPairPayloadUsage(PAYLOAD_USAGE usage)
{
    // Relies on the barycentric usages being contiguous in the enum, with both ends included.
    return usage >= PAYLOAD_USAGE::FIRST_BARYCENTRICS && usage <= PAYLOAD_USAGE::LAST_BARYCENTRICS;
}

const SOperandView g_cPackedWord = {BITS16, true};

// Returns g_cNoCopy when the declaration has no present destination; callers test for it before
// following the use chain.
uint32_t DeclaredRegister(const CIRInstruction& declaration)
{
    return declaration.GetDestinationCount() > 0 && declaration.Destination(0).IsPresent() ? declaration.Destination(0).Register()
                                                                                           : g_cNoCopy;
}

} // namespace

bool COperandViewPass::HasSamplerUser(uint32_t number) const
{
    for (CIRInstruction& user : Chains().BeginUses(number))
    {
        if (user.IsSamplerMessage())
            return true;
    }
    return false;
}

// Weighs a starting cost of 4 against a benefit of 2 for each packed PLANE reader of a barycentric
// payload. Three readers with the same first source and no sampler use give cost 5 and benefit 6,
// so repacking pays; two such readers give 5 against 4, so it does not.
bool COperandViewPass::IsPayloadRepackProfitable() const
{
    uint32_t cost = 4;
    uint32_t benefit = 0;
    uint32_t last = g_cNoCopy;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : Optimizer().Declarations())
    {
        const uint32_t number = declaration ? DeclaredRegister(*declaration) : g_cNoCopy;
        if (number == g_cNoCopy || !IsPairPayloadUsage(declaration->Item().usage))
            continue;
        for (CIRInstruction& user : Chains().BeginUses(number))
        {
            if (user.Opcode() != PLANE || !user.UsesPackedOperands())
                continue;
            benefit += 2;
            const uint32_t first = user.GetSourceCount() > 0 ? user.Source(0).Register() : g_cNoCopy;
            // Only the previous reader's first source is remembered, also across declarations, so
            // the order A, B, A adds 3 to the cost.
            if (first != last)
            {
                ++cost;
                last = first;
            }
            if (user.GetDestinationCount() > 0 && user.Destination(0).IsPresent() &&
                HasSamplerUser(user.Destination(0).Register()))
                cost += 2;
        }
    }
    return cost < benefit;
}

bool COperandViewPass::HasSeveralPackedUsers(const CIRInstruction& declaration, bool isProfitable) const
{
    const uint32_t number = DeclaredRegister(declaration);
    if (number == g_cNoCopy)
        return false;
    uint32_t total = 0;
    for (CIRInstruction& user : Chains().BeginUses(number))
    {
        // A PLANE counts only if the barycentrics are repacked too, and then it alone passes the
        // test below with a weight of 2. Another packed reader weighs 1 and needs company.
        if (user.UsesPackedOperands())
            total += user.Opcode() == PLANE ? (isProfitable ? 2 : 0) : 1;
    }
    return total > 1;
}

// Moves the sources that read `from` through exactly this view to `to`. The two registers must
// differ, or a rewritten reader would match again and the outer loop would not end.
ErrorCode COperandViewPass::RedirectViewUses(uint32_t from, uint32_t to, SOperandView view)
{
    for (bool isRewritten = true; isRewritten;)
    {
        isRewritten = false;
        for (CIRInstruction& user : Chains().BeginUses(from))
        {
            bool hasMatch = false;
            for (const SIROperand& source : user.CountedSources())
                hasMatch = hasMatch || (source.IsRegister(from) && source.View() == view);
            if (!hasMatch)
                continue;
            // The reader leaves the chains under its old register numbers and is recorded again
            // under the new ones. That alters the chain being walked, so the scan stops after one
            // reader and starts over.
            TARN_TRY(user.RemoveFromDefUse(Chains()));
            for (SIROperand& source : user.CountedSources())
            {
                if (source.IsRegister(from) && source.View() == view)
                    source.SetRegister(to);
            }
            TARN_TRY(user.RecordDefsAndUses(Chains()));
            isRewritten = true;
            break;
        }
    }
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::RepackPairPayload(const CIRInstruction& declaration, bool& changed)
{
    // The combine below writes a 16-bit destination at width 16, so a platform with this
    // workaround keeps the original payload.
    if (!IsNarrowPlatform() || Optimizer().Workarounds().Has(WORKAROUND::NO_SIMD16_NARROW_DESTINATION))
        return ErrorCode::Ok();
    CBasicBlock* entry = EntryBlock();
    const uint32_t number = DeclaredRegister(declaration);
    TARN_REQUIRE(entry && number != g_cNoCopy);
    const uint32_t parts = NewRegister(4);
    const uint32_t packed = NewRegister(4);

    CRefPtr<CIRSplitInstruction> split;
    TARN_TRY(CreateSplitInstruction(split, Pool(), SPLIT, Platform(), 16, 4, 1));
    split->SetNoMask();
    for (uint32_t index = 0; index < 4; ++index)
        split->SetDestinationRegister(index, parts + index);
    split->Source(0).SetRegister(number);
    CRefPtr<CIRCombineInstruction> combine;
    TARN_TRY(CreateCombineInstruction(combine, Pool(), COMBINE_PACKED, Platform(), 16, 1, 4));
    combine->SetNoMask();
    combine->SetDestinationRegister(0, packed);
    combine->Destination(0).SetDataType(IR_TYPE::F32);
    combine->Destination(0).SetView(g_cPackedWord);
    // The halves of the two barycentric registers interleave: each packed register takes one half of each.
    constexpr uint32_t g_cInterleave[] = {0, 2, 1, 3};
    // With parts at 40, combine sources 0 to 3 read registers 40, 42, 41 and 43.
    for (uint32_t index = 0; index < 4; ++index)
    {
        combine->Source(index).SetRegister(parts + g_cInterleave[index]);
        combine->Source(index).SetView({FULL, false});
    }
    const CIRPosition position = entry->FindFirstInsertionPoint(true);
    // Both insertions go directly before the same position, so the split lands ahead of the
    // combine that reads its results.
    TARN_TRY(entry->InsertInstructionBefore(position, split));
    TARN_TRY(entry->InsertInstructionBefore(position, combine));
    TARN_TRY(RedirectViewUses(number, packed, g_cPackedWord));
    changed = true;
    CountChange();
    return ErrorCode::Ok();
}

// A single source needs no interleaving, so one combine of width 8 packs it without a split.
ErrorCode COperandViewPass::RepackHalfPayload(const CIRInstruction& declaration, bool& changed)
{
    if (!IsNarrowPlatform())
        return ErrorCode::Ok();
    CBasicBlock* entry = EntryBlock();
    const uint32_t number = DeclaredRegister(declaration);
    TARN_REQUIRE(entry && number != g_cNoCopy);
    const uint32_t packed = NewRegister();
    CRefPtr<CIRCombineInstruction> combine;
    TARN_TRY(CreateCombineInstruction(combine, Pool(), COMBINE_PACKED, Platform(), 8, 1, 1));
    combine->SetNoMask();
    combine->SetDestinationRegister(0, packed);
    combine->Destination(0).SetDataType(IR_TYPE::F32);
    combine->Destination(0).SetView(g_cPackedWord);
    combine->Source(0).SetRegister(number);
    combine->Source(0).SetView({FULL, false});
    TARN_TRY(entry->InsertInstructionBefore(entry->FindFirstInsertionPoint(true), combine));
    // The combine reads the payload with a FULL view, so the redirect does not match it and it
    // keeps the original register as its input.
    TARN_TRY(RedirectViewUses(number, packed, g_cPackedWord));
    changed = true;
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::RepackPixelPayload(bool& changed)
{
    changed = false;
    if (RegisterMap().GetInstanceCount() != 2)
        return ErrorCode::Ok();
    // Taken once before any redirect, because the estimate counts readers on the payload registers
    // and the repacks move those readers away.
    const bool isProfitable = IsPayloadRepackProfitable();
    return ForEachDeclaration([&](CIRPayloadDeclarationInstruction& declaration) -> ErrorCode {
        if (declaration.Opcode() != DECLARE_PAYLOAD)
            return ErrorCode::Ok();
        const PAYLOAD_USAGE usage = declaration.Item().usage;
        if (IsPairPayloadUsage(usage) && isProfitable)
            return RepackPairPayload(declaration, changed);
        if (usage == PAYLOAD_USAGE::ATTRIBUTE_INPUT && HasSeveralPackedUsers(declaration, isProfitable))
            return RepackHalfPayload(declaration, changed);
        return ErrorCode::Ok();
    });
}

} // namespace TARN
