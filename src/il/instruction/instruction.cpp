// The life cycle of an instruction, and the edits that depend on its opcode.
#include <tarn/shader_instruction.h>

#include "il/debug_location_info.h"
#include "il/instruction/instruction_fields.h"
#include "il/size_limits.h"
#include "support/float_formats.h"
#include "support/memory.h"
#include "support/status.h"

#include <algorithm>
#include <cstddef>

namespace TARN
{
namespace
{

/// Lays arrays of `count` initial values end to end in one block. All their elements are made of 32-bit words.
template <typename... Fields>
bool AllocateArrays(uint32_t count, Fields*&... arrays)
{
    // One slot takes one element of each array, so the block needs `count` times the sum of the
    // element sizes.
    constexpr size_t slotBytes = (sizeof(Fields) + ...);
    // The size is checked before the multiplication is asked for. A size that does not fit and a
    // failed allocation both end as null, and the caller's pointers are then left untouched.
    auto* next = static_cast<uint8_t*>(FitsInMemory(count, slotBytes) ? AllocateElements(count, slotBytes) : nullptr);
    if (!next)
        return false;

    // `next` runs on from one array to the next without padding, which works because 32-bit words
    // share one alignment. The first array starts at the block itself, so freeing that one pointer
    // frees them all.
    const auto place = [&]<typename Field>(Field*& array) {
        array = reinterpret_cast<Field*>(next);
        for (uint32_t index = 0; index < count; ++index, next += sizeof(Field))
            ::new (next) Field();
    };
    (place(arrays), ...);
    return true;
}

// Gives each element the value of a default-constructed one, which is 0 for plain integers. Fields
// whose blank value differs need a fill of their own.
template <typename... Arrays>
void ResetArrays(Arrays&... arrays)
{
    (std::fill(std::begin(arrays), std::end(arrays), std::remove_extent_t<Arrays>()), ...);
}

// The visitor that CopyInstruction() hands to Walk(): the first argument is the field read, the
// second the same field of the target.
struct SFieldCopier
{
    template <typename Field>
    void operator()(const Field& from, Field& to) const
    {
        to = from;
    }

    // The pair arrives as a temporary made of references, which the template's `Field&` cannot
    // bind to. Assigning the members writes through those references into the target's slots.
    void operator()(SPrintfFields from, SPrintfFields to) const
    {
        to.type = from.type;
        to.size = from.size;
    }
};

/// Applies the modifiers to a source on top of those that it has.
void ChangeSign(CShaderInstruction& instruction, uint32_t index, bool absolute, bool negate)
{
    // Works on a copy of the operand, which only reaches the instruction through SetSource() at
    // the end.
    SShaderSourceOperand source = instruction.GetSource(index);
    if (source.token.IsImmediate())
    {
        // An immediate has its modifiers worked into the values. The operand type decides whether
        // a sign is a single bit or two's complement.
        const bool floatSign = HasFloatSign(GetOpcodeOperandType(instruction.GetOpcode(), index));
        for (uint32_t& value : source.immediate)
        {
            // The top bit marks a negative value in both encodings. Forcing negative turns 5 into
            // -5 (false != true) and leaves -5 alone (true != true); forcing positive does the
            // opposite.
            const bool flips = (absolute && static_cast<int32_t>(value) < 0) != negate;
            if (flips)
                value = floatSign ? value ^ g_cFloatSignBit : 0u - value;
        }
    }
    else
    {
        // Taking the absolute value discards an earlier negation, and the new one goes on top.
        // Negating -r gives r, while forcing -r negative gives -|r|.
        source.token.negate = (source.token.negate && !absolute) != negate;
        // An absolute mark that is already there stays, so negating -|r| gives |r|.
        source.token.absolute |= absolute;
    }
    instruction.SetSource(index, source);
}

/// Visits each token that has a precision. The sources of a PRINTF are not among them.
template <typename Instruction, typename Visitor>
void ForEachPrecisionToken(Instruction& instruction, Visitor visit)
{
    if (instruction.IsPredicated())
        visit(instruction.GetPredicateRegister());
    // Asks for the count by opcode alone, unlike GetSourceCount(), which would answer a PRINTF's
    // slot count.
    for (uint32_t index = 0; index < GetOpcodeSourceCount(instruction.GetOpcode()); ++index)
    {
        // `auto&` takes on the constness of the instruction, so one walk serves both the resetting
        // and the querying caller.
        auto& source = instruction.GetSourceRegister(index);
        visit(source);
        // The index registers count only when the operand's token announces them; otherwise their
        // slots may hold leftovers.
        if (source.hasAccessRegister)
            visit(instruction.GetSourceAccessRegister(index));
        if (source.hasIndirectRegister)
            visit(instruction.GetSourceIndirectRegister(index));
    }
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        auto& destination = instruction.GetDestinationRegister(index);
        visit(destination);
        if (destination.hasIndirectRegister)
            visit(instruction.GetDestinationIndirectRegister(index));
    }
}

} // namespace

CShaderInstruction::CShaderInstruction()
{
    // Clients allocate instructions, and their inline accessors reach these fields.
    static_assert(offsetof(CShaderInstruction, m_predicate) == 100 && offsetof(CShaderInstruction, m_printfTypes) == 556);
    static_assert(sizeof(void*) != 4 || (offsetof(CShaderInstruction, m_addressOffsets) == 676 &&
                                         offsetof(CShaderInstruction, m_ilIndex) == 720 && sizeof(CShaderInstruction) == 724));

    // Init() begins by releasing m_extension, so that member must already be in a valid state when
    // this body runs.
    Init();
}

CShaderInstruction::~CShaderInstruction()
{
    DeallocateExtendedRegisters();
}

// Brings a new or used instruction to the blank state with only the inline slots.
void CShaderInstruction::Init()
{
    DeallocateExtendedRegisters();
    m_header = SShaderOpcodeToken();
    m_predicate = SShaderSourceRegisterToken();
    ResetArrays(m_destinations, m_destinationIndirectRegisters, m_destinationIndirectRegisterOffsets,
                m_destinationIndirectOffsets);
    ResetArrays(m_sources, m_immediates, m_sourceIndirectRegisters, m_sourceIndirectRegisterOffsets, m_sourceIndirectOffsets);
    ResetArrays(m_sourceAccessRegisters, m_sourceAccessRegisterOffsets, m_sourceAccessOffsets, m_printfTypes, m_addressOffsets);
    // The blank size is a marker and not 0, so ResetArrays() cannot set it.
    std::fill_n(m_printfSizes, InlineSources, g_cNoPrintfDataSize);
    m_label = 0;
    m_length = 0;
    m_stream = 0;
    // Set outright, because InitVariable() may have left fewer slots than the inline ones and
    // releasing the extension never raises the counts.
    m_destinationSlots = InlineDestinations;
    m_sourceSlots = InlineSources;
    m_isSinglePassLoop = false;
    m_profileIndex = 0;
    m_ilIndex = g_cNoILInstructionIndex;
}

// Makes room for the given operand counts. Both blocks are built in `fresh` first, so running out
// of memory leaves the instruction as it was. Inline slots keep their contents, while operands in
// the old extension are lost.
ErrorCode CShaderInstruction::InitVariable(uint32_t destinations, uint32_t sources)
{
    SExtension fresh;
    // Only the excess goes to the extension: with InlineDestinations + 3 destinations it gets 3
    // slots, and operand InlineDestinations + 1 is its element 1.
    if (destinations > InlineDestinations)
    {
        TARN_TRY_ALLOC(AllocateArrays(destinations - InlineDestinations, fresh.destinations, fresh.destinationIndirectRegisters,
                                      fresh.destinationIndirectRegisterOffsets, fresh.destinationIndirectOffsets));
    }
    if (sources > InlineSources)
    {
        if (!AllocateArrays(sources - InlineSources, fresh.sources, fresh.immediates, fresh.sourceIndirectRegisters,
                            fresh.sourceIndirectRegisterOffsets, fresh.sourceIndirectOffsets, fresh.sourceAccessRegisters,
                            fresh.sourceAccessRegisterOffsets, fresh.sourceAccessOffsets, fresh.printfTypes, fresh.printfSizes))
        {
            // Nothing owns `fresh` yet, so the destination block made above has to be released
            // here.
            FreeMemory(fresh.destinations);
            return ErrorCode::OutOfMemory();
        }
        std::fill_n(fresh.printfSizes, sources - InlineSources, g_cNoPrintfDataSize);
    }

    // This lowers the slot counts and clears m_extension, so it must come before the three
    // assignments below.
    DeallocateExtendedRegisters();
    m_extension = fresh;
    m_destinationSlots = destinations;
    m_sourceSlots = sources;
    return ErrorCode::Ok();
}

// Each side is one block that starts at its first array; the other pointers lead into it and must
// not be freed themselves.
void CShaderInstruction::DeallocateExtendedRegisters()
{
    FreeMemory(m_extension.destinations);
    FreeMemory(m_extension.sources);
    m_extension = {};
    // Without an extension no index may reach past the inline slots. Smaller counts stay as they
    // are.
    m_destinationSlots = std::min(m_destinationSlots, uint32_t{InlineDestinations});
    m_sourceSlots = std::min(m_sourceSlots, uint32_t{InlineSources});
}

// Copies the fields that the stored form carries. Fields that `from` does not announce are not
// visited and keep their old values here. On a failed walk, the header and the fields visited
// before it are already overwritten.
ErrorCode CShaderInstruction::CopyInstruction(const CShaderInstruction& from)
{
    // For a PRINTF, InitVariable() would otherwise release the very slots that are to be copied.
    if (this == &from)
        return ErrorCode::Ok();
    // A PRINTF's source count is its slot count, so the target must match it exactly. Other
    // opcodes only need the inline slots back if an earlier call reduced them.
    if (IsPrintfOpcode(from.GetOpcode()))
        TARN_TRY(InitVariable(from.GetDestinationCount(), from.m_sourceSlots));
    else if (m_destinationSlots < InlineDestinations || m_sourceSlots < InlineSources)
        TARN_TRY(InitVariable(InlineDestinations, InlineSources));

    m_header = from.m_header;
    m_profileIndex = from.m_profileIndex;
    m_ilIndex = from.m_ilIndex;
    return TARN_CHECK(CInstructionFields(from).Walk(SFieldCopier(), CInstructionFields(*this)));
}

ErrorCode CShaderInstruction::DebugPrint(char*, uint32_t) const
{
    return ErrorCode::Ok();
}

ErrorCode CShaderInstruction::DebugPrint(const CShaderDebugLocationInfo*, char*, uint32_t) const
{
    return ErrorCode::Ok();
}

bool CShaderInstruction::SupportsPredicate() const
{
    return OpcodeSupportsPredicate(GetOpcode());
}

bool CShaderInstruction::HasAddressSpaceArgument() const
{
    return GetOpcodeProperties(GetOpcode()).Has(SOpcodeProperties::ADDRESS_SPACE);
}

uint32_t CShaderInstruction::GetDestinationCount() const
{
    return GetOpcodeDestinationCount(m_header);
}

// The header does not tell how many sources a PRINTF has. InitVariable() sets the number through
// the slot count.
uint32_t CShaderInstruction::GetSourceCount() const
{
    return IsPrintfOpcode(GetOpcode()) ? m_sourceSlots : GetOpcodeSourceCount(m_header);
}

void CShaderInstruction::NegateSource(uint32_t index)
{
    ChangeSign(*this, index, /*absolute=*/false, /*negate=*/true);
}

void CShaderInstruction::ForceNegativeSource(uint32_t index)
{
    ChangeSign(*this, index, /*absolute=*/true, /*negate=*/true);
}

void CShaderInstruction::ForcePositiveSource(uint32_t index)
{
    ChangeSign(*this, index, /*absolute=*/true, /*negate=*/false);
}

// Turns the opcode's partial precision flag into 16-bit destinations; index registers are left
// alone. The flag stays set, so the answer is the same on a second call.
bool CShaderInstruction::ProcessPartialPrecision()
{
    if (!m_header.partialPrecision)
        return false;
    for (uint32_t index = 0; index < GetDestinationCount(); ++index)
        GetDestinationRegister(index).precision = IL_PRECISION::BITS_16;
    return true;
}

void CShaderInstruction::ResetPrecision()
{
    ForEachPrecisionToken(*this, [](auto& token) { token.precision = IL_PRECISION::FULL; });
}

bool CShaderInstruction::UsesPrecision() const
{
    bool reduced = false;
    ForEachPrecisionToken(*this, [&](const auto& token) { reduced |= token.precision != IL_PRECISION::FULL; });
    return reduced;
}

// The offsets belong to the instruction, but the token of source 0 announces them. Three zeros
// clear the mark, so Walk() skips them. Replacing that token afterwards replaces the mark too.
void CShaderInstruction::SetSourceAddressOffset(int32_t u, int32_t v, int32_t w)
{
    m_addressOffsets[0] = u;
    m_addressOffsets[1] = v;
    m_addressOffsets[2] = w;
    m_sources[0].hasAddressOffsets = u != 0 || v != 0 || w != 0;
}

void CShaderInstruction::SetResourceType(SHADER_RESOURCE_TYPE type)
{
    // Walk() visits the type only when this flag is set.
    m_header.hasResourceType = true;
    m_resourceType = type;
}

// Without location data the answer is 0, as for the line and the column.
uint32_t CShaderInstruction::GetILFileIndex(const CShaderDebugLocationInfo* locations) const
{
    return locations ? locations->GetFileIndex(m_ilIndex) : 0;
}

uint32_t CShaderInstruction::GetILLineNumber(const CShaderDebugLocationInfo* locations) const
{
    return locations ? locations->GetLine(m_ilIndex) : 0;
}

uint32_t CShaderInstruction::GetILColumnNumber(const CShaderDebugLocationInfo* locations) const
{
    return locations ? locations->GetColumn(m_ilIndex) : 0;
}

} // namespace TARN
