// The analysis of the view folding: which register is a view of which, and the views of the phis, to a fixed point.
#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/passes/views/view_folding.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// The states of a phi, kept in its first pass scratch word.
constexpr uint32_t g_cMarkerIdle = 0;
// WakeMarkerUsers, InvalidateSources and SolveMarkers set this state. SolveMarkers evaluates only
// phis that carry it, so a phi whose inputs changed must get it back or its view goes stale.
constexpr uint32_t g_cMarkerPending = 0xFFFFFFFF;
// Set once a phi's sources have been met. UnifyMarkers still compares such a phi with its
// neighbours and then returns it to idle, so an idle phi costs nothing until a source changes.
constexpr uint32_t g_cMarkerEvaluated = 0xFFFFFFFE;

// A lane is 32 bits, so byte elements run from 0 to 3 and word elements from 0 to 1.
// GetSourceViewCode refuses an element outside that range.
constexpr uint32_t g_cBytesPerLane = 4;
constexpr uint32_t g_cWordsPerLane = 2;

/// The byte extractions and the word extractions of a register: what one invalid phi takes the views from together.
bool IsByteExtraction(const CIRInstruction& instruction)
{
    return IsAnyOf(instruction.Opcode(), EXTRACT_BYTE0, EXTRACT_BYTE1, EXTRACT_BYTE2, EXTRACT_BYTE3);
}

bool IsWordExtraction(const CIRInstruction& instruction)
{
    return IsAnyOf(instruction.Opcode(), EXTRACT_WORD0, EXTRACT_WORD1);
}

/// A conversion that reads a byte (or word) view of its source.
bool ReadsByteView(const CIRInstruction& instruction)
{
    // A narrow read comes in two encodings, an element view of the operand or a selector, and
    // either one counts. The sign-extension test applies only to the element view.
    const SIROperand& source = instruction.Source(0);
    return (source.IsByteView() && !source.IsSignExtended()) || source.Selector() == OPERAND_SELECTOR::BITS8;
}

bool ReadsWordView(const CIRInstruction& instruction)
{
    const SIROperand& source = instruction.Source(0);
    return (source.IsWordView() && !source.IsSignExtended()) || source.Selector() == OPERAND_SELECTOR::BITS16;
}

bool IsByteViewConversion(const CIRInstruction& instruction)
{
    // U32_TO_I32 is in the byte list and in the word list, so the opcode alone does not tell which
    // part is read; the form of the source decides.
    return IsAnyOf(instruction.Opcode(), U32_TO_I32, U8_TO_I32, U8_TO_U32) && ReadsByteView(instruction);
}

bool IsWordViewConversion(const CIRInstruction& instruction)
{
    return IsAnyOf(instruction.Opcode(), U32_TO_I32, U16_TO_I32, U16_TO_U32) && ReadsWordView(instruction);
}

/// The code of extraction opcode 33 to 38.
uint32_t GetExtractionCode(IR_OPCODE opcode)
{
    // This needs the six extraction opcodes to be consecutive, bytes before words, and the view
    // codes to follow the same order. EXTRACT_BYTE2 gives BYTE + 2, and EXTRACT_WORD1 gives BYTE +
    // 5, which has to equal the WORD + 1 that GetSourceViewCode builds for the same part.
    return VIEW_CODE::BYTE + (static_cast<uint32_t>(opcode) - static_cast<uint32_t>(EXTRACT_BYTE0));
}

bool IsImmediateZero(const SIROperand& source)
{
    return source.IsImmediate() && source.Immediate() == 0;
}

/// Writes destination 0 whole: every lane, all 32 bits, nothing kept of an old value.
bool WritesWhole(const CIRInstruction& instruction)
{
    if (instruction.GetDestinationCount() == 0)
        return false;
    const SIROperand& result = instruction.Destination(0);
    return result.IsPresent() && !instruction.IsPredicated() && !instruction.HasPartialDestinationWrite() &&
           result.WritesAllChannels() && !result.HasSelector() && !result.IsPacked() && !result.IsSaturated() &&
           !result.IsNarrowed() && !(instruction.Kind() == IR_KIND::ALU && result.WritesSubElement()) &&
           GetDataTypeSizeCode(result.DataType()) == IR_TYPE_SIZE::BITS32 && !IsFloatType(result.DataType());
}

/// A register read of whole lanes, one element a lane, without modifiers; what narrows it is left to the caller.
bool IsLaneRead(const SIROperand& source, uint32_t registerCount)
{
    // A selector, a narrow view, an element and an extension all pass here, because
    // GetSourceViewCode and the BITCAST case interpret them. IsPlainRead adds the tests that rule
    // them out.
    return source.IsPresent() && !source.IsImmediate() && !source.IsScalar() && !source.IsReplicated() && !source.HasModifier() &&
           !source.IsPacked() && source.Swizzle() == g_cIdentitySwizzle && source.RegisterCount() == registerCount;
}

bool IsPlainRead(const SIROperand& source, uint32_t registerCount)
{
    return IsLaneRead(source, registerCount) && !source.HasSelector() && !source.HasNarrowView() && source.Element() == 0 &&
           !source.IsSignExtended() && !source.IsZeroExtended();
}

} // namespace

bool CViewFoldingPass::CrossesFunction(uint32_t number) const
{
    // A number beyond the chains, a register without a definition and a definition outside any
    // block all count as crossing, so an unclear case yields no view.
    const CIRInstruction* definition = number < Chains().GetRegisterCount() ? Chains().GetDefinition(number) : nullptr;
    if (!definition || !definition->Block())
        return true;
    const CBlockOwner* owner = &definition->Block()->Owner();
    // One user in a block of another owner, or in no block, is enough.
    for (const CIRInstruction& user : Chains().BeginUses(number))
    {
        if (!user.Block() || &user.Block()->Owner() != owner)
            return true;
    }
    return false;
}

bool CViewFoldingPass::IsSingle(const CIRInstruction& instruction, uint32_t number) const
{
    // The bound comes first because the bit set and the view tables are indexed by register
    // number. The definition must be this very instruction, since a view holds only while the
    // register has one value throughout.
    return number < m_registerCount && !m_multiplyDefined.Test(number) && Chains().GetDefinition(number) == &instruction &&
           !CrossesFunction(number);
}

bool CViewFoldingPass::WakeMarkerUsers(uint32_t number)
{
    bool isWoken = false;
    for (CIRInstruction& user : Chains().BeginUses(number))
    {
        // A phi that already has NONE is skipped: codes only rise while the phis are solved, so a
        // new evaluation could not change it. The return value tells the solver whether another
        // sweep is needed.
        if (user.Opcode() != PHI || user.GetDestinationCount() == 0 ||
            GetViewCode(user.Destination(0).Register()) == VIEW_CODE::NONE)
            continue;
        user.PassScratch(0) = g_cMarkerPending;
        isWoken = true;
    }
    return isWoken;
}

bool CViewFoldingPass::IsReplicatedImmediate(const CIRInstruction& instruction)
{
    // The caller has checked that source 0 is an immediate. For 0x41414141 the low byte 0x41 times
    // 0x01010101 gives the value back, so it passes; 0x00410041 has equal halves but gives
    // 0x41414141, so it fails. The product cannot overflow, as 0xFF gives 0xFFFFFFFF.
    const uint32_t value = instruction.Source(0).Immediate();
    if (value == 0)
        return true;
    // Equal bytes read the same through every view, but only readers of the low byte see nothing of the bits above it.
    // Equal halves alone are not enough: a byte view of a phi would read another byte than its readers did.
    const bool hasEqualBytes = value == (value & g_cByteMask) * 0x01010101u;
    return hasEqualBytes && instruction.UsesReadOnlyLowByte(0, Chains(), m_visited);
}

void CViewFoldingPass::SetView(uint32_t number, uint32_t representative, uint32_t code)
{
    if (number >= m_registerCount)
        return;
    // The phis woken here are not evaluated until SolveMarkers runs, so it does no harm that the
    // tables are written just after.
    WakeMarkerUsers(number);
    m_representatives[number] = representative;
    m_viewCodes[number] = code;
}

void CViewFoldingPass::GiveNoView(uint32_t number)
{
    if (number >= m_registerCount)
        return;
    // Representative 0 stands for none recorded. For live phis UnifyMarkers replaces it by the
    // phi's own register.
    m_representatives[number] = 0;
    m_viewCodes[number] = VIEW_CODE::NONE;
}

std::optional<uint32_t> CViewFoldingPass::GetSourceViewCode(const CIRInstruction& instruction, uint32_t source, bool isByteTyped,
                                                            bool isWordTyped) const
{
    // Returns which part of its register the source reads zero-extended, or nothing if the read is
    // no such part. A sign-extended read fails because the upper bits would differ from those of a
    // view, and a register with several definitions fails because it may hold another value where
    // the view is used.
    const SIROperand& read = instruction.Source(source);
    if (!IsLaneRead(read, instruction.Destination(0).RegisterCount()) || read.IsSignExtended() ||
        m_multiplyDefined.Test(read.Register()))
        return {};
    // A byte or word operation reads its part whatever the selector; a 32-bit one reads the part that its selector names.
    const bool isTyped = isByteTyped || isWordTyped;
    const bool isByte = isTyped ? isByteTyped : read.Selector() == OPERAND_SELECTOR::BITS8;
    const bool isWord = isTyped ? isWordTyped : read.Selector() == OPERAND_SELECTOR::BITS16;
    if (!isByte && !isWord)
        return {};
    // The element counts parts only under a view of the same part, and a part beyond the lane is another lane's.
    if ((read.IsByteView() && !isByte) || (read.IsWordView() && !isWord) || (!read.HasNarrowView() && read.Element() != 0))
        return {};
    // Without a narrow view the part is the lowest one of the lane, and the check above has made
    // sure that the element is 0.
    const uint32_t element = read.HasNarrowView() ? read.Element() : 0;
    // Byte element 5, for example, would be byte 1 of the next lane, and BYTE + 5 would be
    // mistaken for a word code.
    if (element >= (isByte ? g_cBytesPerLane : g_cWordsPerLane))
        return {};
    // A 32-bit read narrowed by its selector is sign-extended in a signed type unless the operand says otherwise.
    const IR_TYPE_KIND kind = GetDataTypeKind(instruction.GetSourceDataType(source));
    if (!isTyped && !(kind == IR_TYPE_KIND::UNSIGNED || (kind == IR_TYPE_KIND::SIGNED && read.IsZeroExtended())))
        return {};
    // A byte view of element 3 gives BYTE + 3, and a read with selector BITS16 and no narrow view
    // gives WORD.
    return (isByte ? VIEW_CODE::BYTE : VIEW_CODE::WORD) + element;
}

void CViewFoldingPass::ScanNarrowConversion(const CIRInstruction& instruction, bool isWord)
{
    const uint32_t result = instruction.Destination(0).Register();
    // The result may lie outside the tables when IsSingle fails; GiveNoView checks the bound
    // itself, so the number can be passed on unchecked.
    if (!WritesWhole(instruction) || !IsSingle(instruction, result) || instruction.HasSourceModifier())
        return GiveNoView(result);
    const SIROperand& read = instruction.Source(0);
    if (read.IsImmediate())
    {
        // A conversion of a constant is the constant: only zero is the same in every view.
        SetView(result, result, IsImmediateZero(read) ? VIEW_CODE::REPLICATED : VIEW_CODE::NONE);
        return;
    }
    const std::optional<uint32_t> code = GetSourceViewCode(instruction, 0, !isWord, isWord);
    if (code)
        return SetView(result, read.Register(), *code);
    GiveNoView(result);
}

void CViewFoldingPass::ScanOther(const CIRInstruction& instruction)
{
    // The fit tests below speak about destination 0 alone, so an instruction with more ordinary
    // destinations, or with a partial write, goes straight to the loop that gives no view.
    if (instruction.CountOrdinaryDestinations() == 1 && instruction.Destination(0).IsPresent() && WritesWhole(instruction))
    {
        // The byte test comes before the word test because a value that fits in a byte also fits
        // in a word, and the narrower code says more. The result becomes its own representative:
        // it is the low part of itself, not a part of a source.
        const uint32_t result = instruction.Destination(0).Register();
        // Only a value known to be zero-extended from the byte or word counts.
        if (instruction.StartValueFitsInByte(0, true, Chains(), m_visited))
            return IsSingle(instruction, result) ? SetView(result, result, VIEW_CODE::BYTE) : GiveNoView(result);
        if (instruction.StartValueFitsInWord(0, true, Chains(), m_visited))
            return IsSingle(instruction, result) ? SetView(result, result, VIEW_CODE::WORD) : GiveNoView(result);
    }
    for (const SIROperand& destination : instruction.Destinations())
    {
        if (destination.IsPresent())
            GiveNoView(destination.Register());
    }
}

ErrorCode CViewFoldingPass::ReplaceByAlu(CBasicBlock& block, CIRPosition& position, IR_OPCODE opcode, bool copiesSource)
{
    CIRInstruction& old = *position;
    CRefPtr<CIRAluInstruction> made;
    TARN_TRY(CreateAluInstruction(made, Pool(), opcode, Platform(), old.Width(), old.Destination(0).RegisterCount()));
    made->SetOrigin(old.Origin());
    made->CopyFlagsFrom(old);
    made->SetChannelGroup(old.ChannelGroup());
    // Copying the old destination below overwrites the data type that the new opcode came with, so
    // it is saved here and put back. A MOV keeps the old type, because it also reads its source in
    // that type.
    const IR_TYPE type = made->Destination(0).DataType();
    made->SetDestinationOperand(0, old.Destination(0));
    if (opcode != MOV)
        made->Destination(0).SetDataType(type);
    if (copiesSource)
        TARN_TRY(made->CopySource(old, 0, 0));
    else
        made->SetSourceImmediate(0, 0);
    // The old instruction leaves the chains only after its operands and flags have been copied,
    // and before the replacement goes in, so the result register is not defined twice.
    TARN_TRY(old.RemoveFromDefUse(Chains()));
    TARN_TRY(block.InsertInstructionAfter(position, made));
    // The replacement was inserted right behind the old instruction, so the position after the
    // removal is the replacement. Callers use it through position, and ScanBlock steps on from
    // there without scanning it again.
    position = block.RemoveInstruction(position);
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CViewFoldingPass::ScanInstruction(CBasicBlock& block, CIRPosition& position)
{
    const CIRInstruction& instruction = *position;
    if (instruction.GetDestinationCount() == 0)
        return ErrorCode::Ok();
    const uint32_t result = instruction.Destination(0).Register();
    const uint32_t count = instruction.Destination(0).RegisterCount();
    // A copy, so it does not depend on the instruction, which ReplaceByAlu takes out of the block.
    // An instruction without sources gets a default operand.
    const SIROperand read = instruction.GetSourceCount() > 0 ? instruction.Source(0) : SIROperand();
    switch (instruction.Opcode())
    {
    case EXTRACT_BYTE0:
    case EXTRACT_BYTE1:
    case EXTRACT_BYTE2:
    case EXTRACT_BYTE3:
    case EXTRACT_WORD0:
    case EXTRACT_WORD1:
        if (!WritesWhole(instruction) || !IsSingle(instruction, result))
            break;
        if (IsPlainRead(read, count) && !m_multiplyDefined.Test(read.Register()))
        {
            SetView(result, read.Register(), GetExtractionCode(instruction.Opcode()));
            return ErrorCode::Ok();
        }
        if (IsImmediateZero(read))
        {
            // The view is recorded before the replacement because the register number stays the
            // same; the new MOV of zero needs no scan of its own.
            SetView(result, result, VIEW_CODE::REPLICATED);
            return ReplaceByAlu(block, position, MOV, false);
        }
        break;
    case PACK_U8:
    case PACK_U16: {
        // Only the first part taken from its first element, the rest zeros: a zero-extending conversion of that part.
        const bool isWord = instruction.Opcode() == PACK_U16;
        // IsSingle is not asked here: the rewrite computes the same value whoever reads it, and
        // only the view depends on a single definition, which ScanNarrowConversion checks. PACK_U8
        // of r, 0, 0, 0 becomes U8_TO_U32 of r.
        bool isConversion = WritesWhole(instruction) && (IsPlainRead(read, count) || IsImmediateZero(read));
        for (uint32_t index = 1; index < instruction.GetSourceCount(); ++index)
            isConversion = isConversion && IsImmediateZero(instruction.Source(index));
        if (!isConversion)
            break;
        TARN_TRY(ReplaceByAlu(block, position, isWord ? U16_TO_U32 : U8_TO_U32, true));
        // The reference taken at the top names the replaced instruction, so the conversion has to
        // be reached through position.
        ScanNarrowConversion(*position, isWord);
        return ErrorCode::Ok();
    }
    case BITCAST:
        // A raw copy of a narrowed part of a lane is that part, zero-extended.
        if (WritesWhole(instruction) && IsSingle(instruction, result) && IsLaneRead(read, count) && !read.HasNarrowView() &&
            read.Element() == 0 && !read.IsSignExtended() && !m_multiplyDefined.Test(read.Register()) &&
            IsAnyOf(read.Selector(), OPERAND_SELECTOR::BITS8, OPERAND_SELECTOR::BITS16))
        {
            // The result represents itself rather than the source register: the code records only
            // that its upper bits are zero.
            SetView(result, result, read.Selector() == OPERAND_SELECTOR::BITS8 ? VIEW_CODE::BYTE : VIEW_CODE::WORD);
            return ErrorCode::Ok();
        }
        break;
    case U32_TO_I32:
    case MOV:
    case AND:
        // False means that nothing was recorded, and the common loop at the end then gives the
        // result no view.
        if (ScanMoveOrMask(instruction, result, count, read))
            return ErrorCode::Ok();
        break;
    case U8_TO_I32:
    case U8_TO_U32: ScanNarrowConversion(instruction, false); return ErrorCode::Ok();
    case U16_TO_I32:
    case U16_TO_U32: ScanNarrowConversion(instruction, true); return ErrorCode::Ok();
    case COMPUTE_LOAD:
    case COMPUTE_LOAD_ELEMENT_ADDR32:
    case COMPUTE_LOAD_ELEMENT_ADDR64:
        // A narrow load leaves the bits above its element unknown, so its result is no view.
        break;
    case PHI:
        // Float phis, and phis whose register is defined or used in a way that IsSingle refuses,
        // never take part in the solving and get NONE below.
        if (!IsFloatType(instruction.Destination(0).DataType()) && result < m_registerCount && IsSingle(instruction, result))
        {
            m_representatives[result] = 0;
            // The start is optimistic: UNKNOWN agrees with every source, so a loop that feeds a
            // phi its own result does not spoil the view. SolveMarkers only raises the code from
            // here.
            m_viewCodes[result] = VIEW_CODE::UNKNOWN;
            // The floor is the lowest code that MeetMarker may return. Raising it to NONE later is
            // how a phi is made to lose its view for good.
            m_markerFloors[result] = VIEW_CODE::REPLICATED;
            return ErrorCode::Ok();
        }
        break;
    default: ScanOther(instruction); return ErrorCode::Ok();
    }
    // Every case left by break arrives here: no view was found, so all destinations are cleared.
    for (const SIROperand& destination : instruction.Destinations())
    {
        if (destination.IsPresent())
            GiveNoView(destination.Register());
    }
    return ErrorCode::Ok();
}

bool CViewFoldingPass::ScanMoveOrMask(const CIRInstruction& instruction, uint32_t result, uint32_t count, const SIROperand& read)
{
    if (!WritesWhole(instruction) || !IsSingle(instruction, result) || instruction.HasSourceModifier())
        return false;
    if (instruction.Opcode() == MOV && read.IsImmediate())
    {
        if (IsReplicatedImmediate(instruction))
        {
            SetView(result, result, VIEW_CODE::REPLICATED);
            return true;
        }
        return false;
    }
    // A MOV reads in its destination's type, which must be unsigned for the part to be zero-extended.
    if (instruction.Opcode() == MOV && GetDataTypeKind(instruction.Destination(0).DataType()) != IR_TYPE_KIND::UNSIGNED)
        return false;
    std::optional<uint32_t> code;
    if (instruction.Opcode() == AND)
    {
        // The mask keeps every bit of the part: a narrow read of it, or the whole lane masked to the part.
        const SIROperand& mask = instruction.Source(1);
        // Only a constant in source 1 is recognised; a mask held in a register could drop any bit.
        if (!mask.IsImmediate())
            return false;
        // These serve a source that is already narrow. A byte read under mask 0x1FF keeps all 8
        // bits and the bits above are zero anyway, so it stays a byte view, while a word read
        // under 0xFF loses its upper half and is refused.
        const bool keepsByte = (mask.Immediate() & g_cByteMask) == g_cByteMask;
        const bool keepsWord = (mask.Immediate() & g_cWordMask) == g_cWordMask;
        // A whole lane needs the exact mask instead, since any further mask bit would let bits
        // above the part through: 0xFF gives BYTE, 0xFFFF gives WORD, and 0x1FF or 0x7F gives
        // nothing.
        if (IsPlainRead(read, count) && !m_multiplyDefined.Test(read.Register()))
            code = mask.Immediate() == g_cByteMask   ? VIEW_CODE::BYTE
                   : mask.Immediate() == g_cWordMask ? VIEW_CODE::WORD
                                                     : std::optional<uint32_t>();
        else if (const std::optional<uint32_t> part = GetSourceViewCode(instruction, 0, false, false))
            code = (*part < VIEW_CODE::WORD ? keepsByte : keepsWord) ? part : std::optional<uint32_t>();
    }
    else
    {
        code = GetSourceViewCode(instruction, 0, false, false);
    }
    if (code)
    {
        SetView(result, read.Register(), *code);
        return true;
    }
    return false;
}

ErrorCode CViewFoldingPass::ScanBlock(CBasicBlock& block)
{
    for (CIRPosition position = block.begin(); position != block.end(); position = position.Next())
    {
        // ScanInstruction may replace the instruction and move position to the replacement, so the
        // loop must not hold on to the old one.
        if (!position->IsRemoved())
            TARN_TRY(ScanInstruction(block, position));
    }
    return ErrorCode::Ok();
}

uint32_t CViewFoldingPass::MeetMarker(const CIRInstruction& marker) const
{
    // UNKNOWN is neutral. REPLICATED gives way to a part, so REPLICATED and BYTE meet in BYTE; two
    // different parts, such as BYTE and WORD, meet in NONE, and NONE absorbs everything.
    uint32_t meet = VIEW_CODE::UNKNOWN;
    const auto take = [&](uint32_t code) {
        if (meet == VIEW_CODE::NONE || code == VIEW_CODE::NONE)
            meet = VIEW_CODE::NONE;
        else if (meet < VIEW_CODE::BYTE || code < VIEW_CODE::BYTE)
            meet = std::max(meet, code);
        else if (meet != code)
            meet = VIEW_CODE::NONE;
    };
    for (const SIROperand& source : marker.Sources())
        take(source.IsPresent() ? GetViewCode(source.Register()) : VIEW_CODE::NONE);
    // The floor is met like one more source. A floor of NONE forces the result to NONE whatever
    // the sources are.
    take(m_markerFloors[marker.Destination(0).Register()]);
    // A phi whose sources keep their own registers holds the part only at the start of each lane.
    if (IsView(meet) && meet != VIEW_CODE::BYTE && meet != VIEW_CODE::WORD)
        return VIEW_CODE::NONE;
    return meet;
}

bool CViewFoldingPass::InvalidateExtractionsOf(uint32_t number, bool (*isSameForm)(const CIRInstruction&))
{
    // Takes the views from all users of the register that have the given form, not just from the
    // one that the phi reads. If the phi reads EXTRACT_BYTE0 of a register, the results of
    // EXTRACT_BYTE1 to EXTRACT_BYTE3 of that register lose theirs too.
    bool isChanged = false;
    for (const CIRInstruction& user : Chains().BeginUses(number))
    {
        if (user.GetDestinationCount() == 0 || !user.Destination(0).IsPresent() || !isSameForm(user))
            continue;
        const uint32_t result = user.Destination(0).Register();
        // A result that already has NONE is not reported as changed; otherwise the sweeps in
        // SolveMarkers would not come to rest.
        if (result < m_registerCount && m_viewCodes[result] != VIEW_CODE::NONE)
        {
            m_viewCodes[result] = VIEW_CODE::NONE;
            WakeMarkerUsers(result);
            isChanged = true;
        }
    }
    return isChanged;
}

bool CViewFoldingPass::InvalidateSources(const CIRInstruction& marker, CArray<CIRInstruction*>& queue)
{
    bool isChanged = false;
    for (const SIROperand& source : marker.Sources())
    {
        // A source without a view has nothing to lose, which also ends the walk at phis that were
        // invalidated and evaluated earlier.
        if (!source.IsPresent() || GetViewCode(source.Register()) == VIEW_CODE::NONE)
            continue;
        const uint32_t number = source.Register();
        CIRInstruction* definition = Chains().GetDefinition(number);
        if (!definition)
            continue;
        if (IsPhiOpcode(definition->Opcode()))
        {
            // This phi has been handled already and only waits for its evaluation. Skipping it
            // keeps phis that read each other in a cycle from being queued endlessly.
            if (definition->PassScratch(0) == g_cMarkerPending && m_markerFloors[number] == VIEW_CODE::NONE)
                continue;
            // Without room in the queue the phi stays pending, and the next sweep invalidates it all the same.
            definition->PassScratch(0) = g_cMarkerPending;
            // The view code itself is left alone here. The next evaluation meets this floor,
            // raises the code to NONE and wakes the phis that read it.
            m_markerFloors[number] = VIEW_CODE::NONE;
            static_cast<void>(queue.Append(definition));
            isChanged = true;
        }
        else if (definition->Opcode() == AND)
        {
            // A mask loses only its own view; other masks of the same register are not touched.
            m_viewCodes[number] = VIEW_CODE::NONE;
            WakeMarkerUsers(number);
            isChanged = true;
        }
        else if (definition->GetSourceCount() > 0 && definition->Source(0).IsPresent())
        {
            // Extractions and narrow conversions are invalidated through the register they take
            // from, together with the other users of the same form. A definition that matches none
            // of the forms below keeps its view.
            const uint32_t taken = definition->Source(0).Register();
            if (IsByteExtraction(*definition))
                isChanged = InvalidateExtractionsOf(taken, IsByteExtraction) || isChanged;
            else if (IsWordExtraction(*definition))
                isChanged = InvalidateExtractionsOf(taken, IsWordExtraction) || isChanged;
            else if (IsByteViewConversion(*definition))
                isChanged = InvalidateExtractionsOf(taken, IsByteViewConversion) || isChanged;
            else if (IsWordViewConversion(*definition))
                isChanged = InvalidateExtractionsOf(taken, IsWordViewConversion) || isChanged;
        }
    }
    return isChanged;
}

bool CViewFoldingPass::InvalidateMarker(CIRInstruction& marker)
{
    CArray<CIRInstruction*> queue;
    // The result of this first call is enough: the queue gets entries only when it reports a
    // change, so the later calls cannot turn a false into a true.
    const bool isChanged = InvalidateSources(marker, queue);
    // The size is read anew each time because the calls append to the queue. They receive a
    // reference to the instruction, not to the queue's slot, so growth of the array does not
    // disturb them.
    for (uint32_t next = 0; next < queue.Size(); ++next)
        InvalidateSources(*queue[next], queue);
    return isChanged;
}

bool CViewFoldingPass::UnifyMarkers(CBasicBlock& block)
{
    // Idle phis have already been compared and have not been woken since, so they are left out.
    const auto isLive = [&](CIRInstruction* marker) {
        return marker->Opcode() == PHI && marker->PassScratch(0) != g_cMarkerIdle &&
               marker->Destination(0).Register() < m_registerCount;
    };
    for (CIRInstruction* marker : block.Markers())
    {
        const uint32_t result = marker->Destination(0).Register();
        // A phi starts as its own representative, and this runs for the whole block before any
        // pair is compared, so the comparisons below read no unset entry of a live phi.
        if (isLive(marker) && m_representatives[result] == 0)
            m_representatives[result] = result;
    }
    bool isChanged = false;
    for (auto first = block.Markers().begin(); first != block.Markers().end(); ++first)
    {
        CIRInstruction* one = *first;
        if (!isLive(one))
            continue;
        for (auto second = first.Next(); second != block.Markers().end(); ++second)
        {
            CIRInstruction* other = *second;
            if (!isLive(other) || other->GetSourceCount() != one->GetSourceCount())
                continue;
            bool isEquivalent = true;
            for (uint32_t index = 0; index < one->GetSourceCount() && isEquivalent; ++index)
            {
                // Sources are compared index by index; two phis match only if each pair has one
                // representative or is replicated on both sides.
                const uint32_t left = one->Source(index).Register();
                const uint32_t right = other->Source(index).Register();
                isEquivalent = GetRepresentative(left) == GetRepresentative(right) ||
                               (GetViewCode(left) == VIEW_CODE::REPLICATED && GetViewCode(right) == VIEW_CODE::REPLICATED);
            }
            if (!isEquivalent)
                continue;
            const uint32_t r1 = one->Destination(0).Register();
            const uint32_t r2 = other->Destination(0).Register();
            const uint32_t c1 = m_viewCodes[r1];
            const uint32_t c2 = m_viewCodes[r2];
            const uint32_t p1 = m_representatives[r1];
            const uint32_t p2 = m_representatives[r2];
            // Once either phi of the pair has no view they cannot share a register, so both go
            // back to representing themselves. Only a real difference counts as a change.
            if (c1 == VIEW_CODE::NONE || c2 == VIEW_CODE::NONE)
            {
                isChanged = isChanged || p1 != r1 || p2 != r2;
                m_representatives[r1] = r1;
                m_representatives[r2] = r2;
            }
            else if (p1 != p2 && c1 < c2 && c1 <= GetViewCode(p2))
            {
                // The phi with the lower code lends its representative. With BYTE for r1 and WORD
                // for r2, r2 gets the representative of r1, unless the one r2 has already carries
                // a lower code than BYTE. Equal codes leave both as they are.
                m_representatives[r2] = p1;
                isChanged = true;
            }
            else if (p1 != p2 && c2 < c1 && c2 <= GetViewCode(p1))
            {
                m_representatives[r1] = p2;
                isChanged = true;
            }
        }
        // A phi that was woken after its evaluation is pending by now and must stay so, or the
        // next sweep would miss it.
        if (one->PassScratch(0) == g_cMarkerEvaluated)
            one->PassScratch(0) = g_cMarkerIdle;
    }
    return isChanged;
}

bool CViewFoldingPass::MustDropMarkerView(const CIRInstruction& marker) const
{
    // The sources are tested for UNKNOWN only here, after the sweeps have settled: before that it
    // may just mean that a source has not been evaluated yet.
    for (const SIROperand& source : marker.Sources())
    {
        if (source.IsPresent() && GetViewCode(source.Register()) == VIEW_CODE::UNKNOWN)
            return true;
    }
    // A phi that reads this one takes what its sources become: it has to fold its readers too.
    for (const CIRInstruction& user : Chains().BeginUses(marker.Destination(0).Register()))
    {
        if (IsPhiOpcode(user.Opcode()) && !HasView(user))
            return true;
    }
    return false;
}

ErrorCode CViewFoldingPass::SolveMarkers(std::span<CBasicBlock* const> blocks)
{
    for (;;)
    {
        for (bool isChanged = true; isChanged;)
        {
            isChanged = false;
            for (CBasicBlock* block : blocks)
            {
                for (CIRInstruction* marker : block->Markers())
                {
                    if (marker->PassScratch(0) != g_cMarkerPending || marker->Opcode() != PHI ||
                        marker->Destination(0).Register() >= m_registerCount)
                        continue;
                    // The state changes before the evaluation, so that a wake during it, for
                    // instance by a phi that reads its own result, marks the phi pending again
                    // instead of being overwritten.
                    marker->PassScratch(0) = g_cMarkerEvaluated;
                    const uint32_t result = marker->Destination(0).Register();
                    const uint32_t meet = MeetMarker(*marker);
                    // Codes only rise, and there are finitely many of them, which is why the
                    // sweeps end.
                    if (m_viewCodes[result] < meet)
                    {
                        m_viewCodes[result] = meet;
                        // The call stands left of the || here and below, so it runs even when a
                        // change has already been noted; the other way round, its side effects
                        // would be skipped.
                        isChanged = WakeMarkerUsers(result) || isChanged;
                    }
                    if (m_viewCodes[result] == VIEW_CODE::NONE)
                        isChanged = InvalidateMarker(*marker) || isChanged;
                }
                // Runs after all phis of the block have been evaluated, since it compares their
                // new codes and clears their evaluated state.
                isChanged = UnifyMarkers(*block) || isChanged;
            }
        }
        // The sweeps have settled, but a view may still be unusable because of an unknown source
        // or a phi reader without a view. Such phis are forced to NONE and the sweeps start again,
        // as this can cost further phis their views. Each round removes at least one view for
        // good, so the rounds end as well.
        bool isMarked = false;
        for (CBasicBlock* block : blocks)
        {
            for (CIRInstruction* marker : block->Markers())
            {
                const uint32_t result = marker->Destination(0).Register();
                if (marker->Opcode() != PHI || !IsView(GetViewCode(result)) || !MustDropMarkerView(*marker))
                    continue;
                m_markerFloors[result] = VIEW_CODE::NONE;
                marker->PassScratch(0) = g_cMarkerPending;
                isMarked = true;
            }
        }
        if (!isMarked)
            return ErrorCode::Ok();
    }
}

ErrorCode CViewFoldingPass::AnalyzeViews(CFlowGraph& graph)
{
    CArray<CBasicBlock*> blocks;
    TARN_TRY(CollectBlocks(graph, blocks));
    // The scratch words of all blocks are cleared before the first scan, because scanning one
    // block can mark phis in another as pending, and a later clear would wipe that out.
    for (CBasicBlock* block : blocks)
    {
        for (CIRInstruction& instruction : block->Instructions())
            instruction.PassScratch(0) = g_cMarkerIdle;
    }
    // Every block is scanned before the solving starts, since a phi in a loop header can read a
    // register defined in a later block. The first error ends the analysis.
    for (CBasicBlock* block : blocks)
        TARN_TRY(ScanBlock(*block));
    return SolveMarkers(blocks.Span());
}

} // namespace TARN
