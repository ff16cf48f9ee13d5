#include "il/instruction_list.h"

#include "il/hash.h"
#include "il/opcode_properties.h"
#include "support/pools/sanitizer.h"
#include "support/status.h"

#include <algorithm>
#include <cstring>

namespace TARN
{
namespace
{

constexpr ErrorCode g_cNoInstruction = {0};

/// About what the stored form of an instruction takes: the header, a destination, two sources and the two indices.
constexpr uint32_t g_cTypicalRecordBytes = 32;

/// What the address sanitizer is told is unused in a spare block: all but its link.
constexpr size_t g_cPoisonedSpareBytes = sizeof(CShaderInstruction) - sizeof(void*);

} // namespace

struct CShaderInstructionList::SSpareBlock
{
    SSpareBlock* next;
};

CRefPtr<CShaderInstructionList> CShaderInstructionList::Create(SHADER_VERSION_TYPE version)
{
    return MakeRef<CShaderInstructionList>(version);
}

CShaderInstructionList::~CShaderInstructionList()
{
    Clear();
}

void CShaderInstructionList::Clear()
{
    for (CShaderInstruction* instruction : m_instructions)
        Delete(instruction);
    m_instructions.FreeStorage();
    FreeSpareBlocks();
}

void CShaderInstructionList::PushSpareBlock(void* memory)
{
    auto* block = ::new (memory) SSpareBlock{m_spareBlocks};
    PoisonMemory(block + 1, g_cPoisonedSpareBytes);
    m_spareBlocks = block;
    ++m_spareBlockCount;
}

void* CShaderInstructionList::PopSpareBlock()
{
    SSpareBlock* block = m_spareBlocks;
    m_spareBlocks = block->next;
    --m_spareBlockCount;
    UnpoisonMemory(block + 1, g_cPoisonedSpareBytes);
    return block;
}

void CShaderInstructionList::FreeSpareBlocks(uint32_t kept)
{
    while (m_spareBlockCount > kept)
        FreeMemory(PopSpareBlock());
}

void CShaderInstructionList::TakeSpareBlocks(CShaderInstructionList& other)
{
    if (!other.m_spareBlocks)
        return;
    // Put in front, in their order. The rewrites hand the stock to an empty list, which needs no walk.
    if (m_spareBlocks)
    {
        SSpareBlock* last = other.m_spareBlocks;
        while (last->next)
            last = last->next;
        last->next = m_spareBlocks;
    }
    m_spareBlocks = std::exchange(other.m_spareBlocks, nullptr);
    m_spareBlockCount += std::exchange(other.m_spareBlockCount, 0);
}

void CShaderInstructionList::RecycleInstructionsOf(CShaderInstructionList& other)
{
    TakeSpareBlocks(other);
    const uint32_t limit = std::max(m_instructions.Size(), other.m_instructions.Size());
    FreeSpareBlocks(limit);
    // From the last to the first, so that the list built next takes the blocks in the order of the old one.
    const std::span<CShaderInstruction*> instructions = other.m_instructions.Span();
    for (auto position = instructions.rbegin(); position != instructions.rend(); ++position)
    {
        CShaderInstruction*& instruction = *position;
        if (!instruction)
            continue;
        std::destroy_at(instruction);
        if (m_spareBlockCount < limit)
            PushSpareBlock(instruction);
        else
            FreeMemory(instruction);
        instruction = nullptr;
    }
    other.m_instructions.FreeStorage();
}

COwnedPtr<CShaderInstruction> CShaderInstructionList::MakeInstruction()
{
    if (!m_spareBlocks)
        return MakeOwned<CShaderInstruction>();
    return COwnedPtr<CShaderInstruction>(::new (PopSpareBlock()) CShaderInstruction());
}

ErrorCode CShaderInstructionList::Store(COwnedPtr<CShaderInstruction> instruction)
{
    TARN_TRY_ALLOC(instruction && m_instructions.Emplace(nullptr));
    m_instructions.Back() = instruction.Detach();
    return ErrorCode::Ok();
}

ErrorCode CShaderInstructionList::GetLast(ErrorCode added, CShaderInstruction*& last) const
{
    last = added.Succeeded() ? m_instructions.Back() : nullptr;
    return added;
}

ErrorCode CShaderInstructionList::Append(const CShaderInstruction& instruction)
{
    TARN_REQUIRE(IsStorableOpcode(instruction.GetOpcode()));
    COwnedPtr<CShaderInstruction> copy = MakeInstruction();
    TARN_TRY_ALLOC(copy);
    TARN_TRY(copy->CopyInstruction(instruction));
    if (copy->GetILInstructionIndex() == g_cNoILInstructionIndex)
        copy->SetILInstructionIndex(m_defaultILIndex);
    TARN_TRY(copy->Compile(m_version));
    return Store(std::move(copy));
}

ErrorCode CShaderInstructionList::AppendAndGetLast(const CShaderInstruction& instruction, CShaderInstruction*& last)
{
    return GetLast(Append(instruction), last);
}

ErrorCode CShaderInstructionList::NewInstruction(CShaderInstruction*& instruction)
{
    return GetLast(Store(MakeInstruction()), instruction);
}

ErrorCode CShaderInstructionList::GetInstructionAt(uint32_t position, CShaderInstruction*& instruction) const
{
    instruction = GetAt(position);
    return instruction ? ErrorCode::Ok() : g_cNoInstruction;
}

ErrorCode CShaderInstructionList::GetInstructionAt(uint32_t position, const CShaderInstruction*& instruction) const
{
    CShaderInstruction* found = nullptr;
    const ErrorCode status = GetInstructionAt(position, found);
    instruction = found;
    return status;
}

ErrorCode CShaderInstructionList::CopyFrom(const CShaderInstructionList& other, uint32_t position)
{
    const CShaderInstruction* instruction = other.GetAt(position);
    return instruction ? Append(*instruction) : g_cNoInstruction;
}

ErrorCode CShaderInstructionList::CopyFromAndGetLast(const CShaderInstructionList& other, uint32_t position,
                                                     CShaderInstruction*& last)
{
    return GetLast(CopyFrom(other, position), last);
}

ErrorCode CShaderInstructionList::TakeFrom(CShaderInstructionList& other, uint32_t position)
{
    CShaderInstruction* instruction = other.GetAt(position);
    if (!instruction)
        return g_cNoInstruction;
    TARN_TRY_ALLOC(m_instructions.Append(instruction));
    other.m_instructions[position] = nullptr;
    return ErrorCode::Ok();
}

ErrorCode CShaderInstructionList::TakeFromAndGetLast(CShaderInstructionList& other, uint32_t position, CShaderInstruction*& last)
{
    return GetLast(TakeFrom(other, position), last);
}

ErrorCode CShaderInstructionList::TakeLastFrom(CShaderInstructionList& other)
{
    TARN_REQUIRE(!other.m_instructions.IsEmpty() && other.m_instructions.Back());
    TARN_TRY_ALLOC(m_instructions.Append(other.m_instructions.Back()));
    other.m_instructions.PopBack();
    return ErrorCode::Ok();
}

void CShaderInstructionList::DropLast()
{
    CShaderInstruction* last = m_instructions.PopBack();
    std::destroy_at(last);
    PushSpareBlock(last);
}

ErrorCode CShaderInstructionList::CopyInstructionAt(uint32_t position, CShaderInstruction& to) const
{
    const CShaderInstruction* instruction = GetAt(position);
    return instruction ? to.CopyInstruction(*instruction) : g_cNoInstruction;
}

ErrorCode CShaderInstructionList::WriteStream()
{
    m_stream.FreeStorage();
    m_streamCount = 0;
    m_isStreamSetAside = false;

    // Each instruction is written as soon as it is measured, while it is still in the cache: measuring a long list first and
    // writing it afterwards would fetch every instruction from memory twice. The stream starts at a typical length, grows as
    // it goes and is trimmed when it grew much beyond its length.
    CByteArray stream;
    const uint64_t estimate = uint64_t{m_instructions.Size()} * g_cTypicalRecordBytes;
    TARN_TRY_ALLOC(stream.Reserve(static_cast<uint32_t>(std::min<uint64_t>(estimate, INT32_MAX))));
    for (CShaderInstruction* instruction : m_instructions)
    {
        if (!instruction)
            return g_cNoInstruction;
        TARN_TRY(instruction->Compile(m_version));
        const uint32_t offset = stream.Size();
        const uint32_t length = instruction->GetLength();
        TARN_TRY_ALLOC(length <= INT32_MAX - offset && stream.Resize(offset + length));
        TARN_TRY(instruction->WriteToStream(stream.Data() + offset, length));
    }
    if (stream.IsEmpty())
        return ErrorCode::Ok();

    if (stream.Capacity() - stream.Size() > stream.Size() / 8)
    {
        CByteArray trimmed;
        TARN_TRY_ALLOC(trimmed.ReallocateExact(stream.Size()));
        std::memcpy(trimmed.Data(), stream.Data(), stream.Size());
        stream = std::move(trimmed);
    }
    m_stream = std::move(stream);
    m_streamCount = m_instructions.Size();
    return ErrorCode::Ok();
}

ErrorCode CShaderInstructionList::Compress()
{
    if (m_stream.IsEmpty() || (m_isStreamSetAside && !m_instructions.IsEmpty()))
        TARN_TRY(WriteStream());
    m_isStreamSetAside = false;
    Clear();
    return ErrorCode::Ok();
}

ErrorCode CShaderInstructionList::SetAside()
{
    if (m_instructions.IsEmpty())
        return ErrorCode::Ok();
    if (m_stream.IsEmpty() || m_isStreamSetAside)
    {
        TARN_TRY(WriteStream());
        // Instructions that store nothing leave no stream to bring them back from.
        if (!IsCompressed())
            return ErrorCode::Ok();
        m_isStreamSetAside = true;
    }
    Clear();
    return ErrorCode::Ok();
}

ErrorCode CShaderInstructionList::ReadStream()
{
    for (uint32_t offset = 0; offset < m_stream.Size();)
    {
        CShaderInstruction* instruction = nullptr;
        TARN_TRY(NewInstruction(instruction));
        TARN_TRY(instruction->ReadFromStream(m_stream.Data() + offset, m_stream.Size() - offset, m_version));
        if (instruction->GetILInstructionIndex() == g_cNoILInstructionIndex)
            instruction->SetILInstructionIndex(m_defaultILIndex);
        offset += instruction->GetLength();
    }
    return ErrorCode::Ok();
}

ErrorCode CShaderInstructionList::Expand()
{
    if (!m_instructions.IsEmpty())
        return ErrorCode::Ok();
    const ErrorCode status = ReadStream();
    // Half a program must not pass for an expanded list the next time.
    if (!status.Succeeded())
        Clear();
    return status;
}

uint64_t CShaderInstructionList::Hash() const
{
    uint64_t hash = 0;
    for (const CShaderInstruction* instruction : m_instructions)
    {
        if (!instruction)
            break;
        hash = FoldHash(hash, instruction->Hash());
    }
    return hash;
}

ErrorCode CShaderInstructionList::CollectInstructionsReadingRegister(uint32_t number, CArray<CShaderInstruction*>& readers) const
{
    for (CShaderInstruction* instruction : m_instructions)
    {
        for (uint32_t slot = 0; instruction && slot < instruction->GetNumSources(); ++slot)
        {
            if (instruction->GetSourceRegister(slot).Is(IL_REGISTER_TYPE::TEMPORARY, number))
            {
                TARN_TRY_ALLOC(readers.Append(instruction));
                break;
            }
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
