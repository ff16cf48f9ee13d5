#include "native/kernel/branch_resolver.h"

#include "native/kernel/branch_words.h"
#include "native/kernel/code_rewrite.h"
#include "support/status.h"

namespace TARN
{

using enum NATIVE_OPCODE;

namespace
{

/// A word at which channels that have left an inner block are looked for.
bool EndsNestedBlock(NATIVE_OPCODE opcode)
{
    return opcode == ELSE || opcode == END_IF || opcode == END_LOOP;
}

bool HasIndirectOperand(const CNativeDecoder& decoder)
{
    const auto isIndirect = [&](uint32_t source) {
        return decoder.GetSourceRegisterFile(source) == NATIVE_FILE::GENERAL && decoder.GetSourceAddressingMode(source);
    };
    return decoder.IsDestinationIndirect() || isIndirect(0) || isIndirect(1);
}

} // namespace

ErrorCode CNativeKernel::AddLabelAt(uint32_t labelId, uint32_t byteOffset)
{
    TARN_REQUIRE(m_areLabelsEnabled);
    return ErrorCode::Allocated(m_labels.Define(labelId, byteOffset));
}

ErrorCode CNativeKernel::ResolveBranches(uint32_t startOffset, SOptionTable* options)
{
    CBranchResolver resolver(*this, startOffset);
    const ErrorCode status = m_areLabelsEnabled ? resolver.Run() : ErrorCode::Ok();

    // The scheduler would part a no-operation from the word that needs it.
    if (options && Has(WORKAROUND::NOP_BETWEEN_BRANCH_AND_INDIRECT))
        options->Set(OPTION::SCHEDULE_NATIVE_BLOCKS, !resolver.HasInsertedNops());
    return status;
}

CBranchResolver::CBranchResolver(CNativeKernel& kernel, uint32_t startOffset)
    : m_kernel(kernel), m_layout(kernel.Layout()), m_branches(GetBranchFormat(kernel)), m_offset(startOffset)
{
}

ErrorCode CBranchResolver::Run()
{
    const uint32_t startOffset = m_offset;
    TARN_REQUIRE(startOffset % g_cNativeWordSize == 0);
    TARN_TRY(m_kernel.GetWords(m_code));
    TARN_TRY(SeparateBranchesFromIndirectOperands(startOffset));

    const uint32_t unrelaxedSize = CodeSize();
    for (; m_offset < CodeSize(); m_offset += g_cNativeWordSize)
        TARN_TRY(ResolveWord());

    // Relaxation has put long jumps in front of words that followed no branch before.
    return CodeSize() != unrelaxedSize ? SeparateBranchesFromIndirectOperands(startOffset) : ErrorCode::Ok();
}

ErrorCode CBranchResolver::SeparateBranchesFromIndirectOperands(uint32_t startOffset)
{
    if (!m_kernel.Has(WORKAROUND::NOP_BETWEEN_BRANCH_AND_INDIRECT))
        return ErrorCode::Ok();

    CWordArray offsets;
    for (uint32_t offset = startOffset + g_cNativeWordSize; offset < CodeSize(); offset += g_cNativeWordSize)
    {
        if (m_kernel.Decode(WordAt(offset - g_cNativeWordSize)).IsFlowControl() &&
            HasIndirectOperand(m_kernel.Decode(WordAt(offset))))
            TARN_TRY_ALLOC(offsets.Append(offset));
    }
    if (offsets.IsEmpty())
        return ErrorCode::Ok();

    m_hasInsertedNops = true;
    TARN_TRY(AnchorLabels());
    TARN_TRY(InsertNops(m_kernel, offsets.Span(), m_offset));
    return m_kernel.GetWords(m_code);
}

/// Long jumps and the converging branches with a register distance keep their labels elsewhere.
bool CBranchResolver::HoldsLabels(const SNativeWord& word) const
{
    const NATIVE_OPCODE opcode = word.Opcode();
    return IsBranch(opcode) && opcode != BRANCH_DIVERGING && opcode != RETURN && !m_branches.HasRegisterDistance(word);
}

ErrorCode CBranchResolver::FindLabelledTargets(uint32_t offset, SBranchOffsets& targets) const
{
    const SNativeWord& word = WordAt(offset);
    const auto jump = m_kernel.FindLabelOffset(word.Get(word.Opcode() == JUMP ? NATIVE_FIELD::IMMEDIATE : m_layout.jumpDistance));
    const auto update =
        m_branches.HasUpdateTarget(word.Opcode()) ? m_kernel.FindLabelOffset(word.Get(m_layout.updateDistance)) : jump;
    TARN_REQUIRE(jump && update && *jump <= CodeSize() && *update <= CodeSize());
    targets = {*jump, *update};
    return ErrorCode::Ok();
}

/// Lowering puts labels after the word that ends a block, whereas some branches have to land on that word.
ErrorCode CBranchResolver::AdjustTargets(NATIVE_OPCODE opcode, SBranchOffsets& targets) const
{
    const uint32_t beforeJump = targets.jump - g_cNativeWordSize;
    if (opcode == END_IF && OpcodeAt(beforeJump) == ELSE)
        targets = {beforeJump, beforeJump};
    if (opcode != BREAK && opcode != CONTINUE)
        return ErrorCode::Ok();

    if (EndsNestedBlock(OpcodeAt(beforeJump)))
        targets.jump = beforeJump;
    TARN_REQUIRE(EndsNestedBlock(OpcodeAt(targets.jump)));
    if (opcode == CONTINUE)
        return ErrorCode::Ok();

    if (OpcodeAt(targets.update - g_cNativeWordSize) == END_LOOP)
        targets.update -= g_cNativeWordSize;
    else if (OpcodeAt(targets.update + g_cNativeWordSize) == END_LOOP)
        targets.update += g_cNativeWordSize;
    return TARN_CHECK(OpcodeAt(targets.update) == END_LOOP);
}

/// The words on which the unresolved branch at `offset` has to land.
ErrorCode CBranchResolver::FindTargets(uint32_t offset, SBranchOffsets& targets) const
{
    TARN_TRY(FindLabelledTargets(offset, targets));
    if (IsMarkedElse(WordAt(offset)))
        targets.jump = targets.update = targets.jump - g_cNativeWordSize;
    return m_areLabelsAnchored ? ErrorCode::Ok() : AdjustTargets(OpcodeAt(offset), targets);
}

/// Gives a field of the unresolved branch at `offset` a label at `target`.
ErrorCode CBranchResolver::PointField(uint32_t offset, SBitField field, uint32_t target)
{
    SNativeWord& word = WordAt(offset);
    if (m_kernel.FindLabelOffset(word.Get(field)) == target)
        return ErrorCode::Ok();
    const std::optional<uint32_t> label = m_kernel.m_labels.TakeShortId();
    TARN_REQUIRE(label);
    word.Set(field, *label);
    return m_kernel.AddLabelAt(*label, target);
}

/// Labels every unresolved branch with the very words that it has to land on, since these may lose their neighbours once code
/// moves.
ErrorCode CBranchResolver::AnchorLabels()
{
    if (m_areLabelsAnchored)
        return ErrorCode::Ok();

    // An undefined label has to show before its id can be given to a new one.
    SBranchOffsets targets;
    for (uint32_t offset = m_offset; offset < CodeSize(); offset += g_cNativeWordSize)
    {
        const SNativeWord& word = WordAt(offset);
        if (HoldsLabels(word))
        {
            TARN_TRY(FindLabelledTargets(offset, targets));
        }
        else if (word.Opcode() == BRANCH_CONVERGING)
        {
            const std::optional<uint32_t> move = FindDistanceMove(m_kernel, m_code, offset / g_cNativeWordSize);
            TARN_REQUIRE(move && m_kernel.FindLabelOffset(m_code[*move].Get(NATIVE_FIELD::IMMEDIATE)));
        }
    }

    for (uint32_t offset = m_offset; offset < CodeSize(); offset += g_cNativeWordSize)
    {
        const NATIVE_OPCODE opcode = OpcodeAt(offset);
        if (opcode != ELSE && opcode != END_IF && opcode != BREAK && opcode != CONTINUE)
            continue;
        TARN_TRY(FindTargets(offset, targets));
        TARN_TRY(PointField(offset, m_layout.jumpDistance, targets.jump));
        if (opcode == BREAK)
            TARN_TRY(PointField(offset, m_layout.updateDistance, targets.update));
        if (opcode == ELSE)
            WordAt(offset).Set(NATIVE_FIELD::ELSE_MARK, false);
    }
    m_areLabelsAnchored = true;
    return ErrorCode::Ok();
}

ErrorCode CBranchResolver::ResolveRegisterDistance()
{
    const std::optional<uint32_t> move = FindDistanceMove(m_kernel, m_code, m_offset / g_cNativeWordSize);
    TARN_REQUIRE(move);
    const std::optional<uint32_t> target = m_kernel.FindLabelOffset(m_code[*move].Get(NATIVE_FIELD::IMMEDIATE));
    TARN_REQUIRE(target);
    return WriteMovedDistance(m_kernel, m_code[*move], *target - m_offset);
}

ErrorCode CBranchResolver::ResolveWord()
{
    SNativeWord& word = WordAt(m_offset);
    const NATIVE_OPCODE opcode = word.Opcode();
    const bool hasWideFields = m_layout.IsAtLeast(RENDER_CORE_FAMILY::LOOM_C);
    if (!hasWideFields && IsUnresolvedLongJump(m_kernel, word))
        return ResolveLongJump(m_kernel, word, m_offset);
    if (!HoldsLabels(word))
        return opcode == BRANCH_CONVERGING ? ResolveRegisterDistance() : ErrorCode::Ok();

    if (opcode == IF)
        word.Set(m_layout.branchControl, false);
    SBranchOffsets targets;
    TARN_TRY(FindTargets(m_offset, targets));
    if (m_branches.WriteTargets(word, m_offset, targets))
        return ErrorCode::Ok();
    if (opcode == BRANCH_CONVERGING)
        return RelaxConvergingBranch();

    TARN_REQUIRE(!hasWideFields);
    TARN_TRY(Relax());
    TARN_TRY(FindTargets(m_offset, targets));
    return TARN_CHECK(m_branches.WriteTargets(WordAt(m_offset), m_offset, targets));
}

} // namespace TARN
