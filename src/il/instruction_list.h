// The container of IL instructions. Between uses a list can be compressed into a token stream, and expanded again.
#pragma once

#include <tarn/shader_instruction.h>

#include "support/containers/array.h"
#include "support/ref_counted.h"

namespace TARN
{

/// Operations that name a position without an instruction fail with a status that has no flag set.
///
/// Edits touch only the instruction objects. Compress keeps a stream that already exists, so edits to a list that was
/// expanded from one are lost unless WriteStream runs first.
class CShaderInstructionList : public CRefCounted
{
public:
    /// Empty when out of memory.
    static CRefPtr<CShaderInstructionList> Create(SHADER_VERSION_TYPE version);

    explicit CShaderInstructionList(SHADER_VERSION_TYPE version) : m_version(version) {}
    ~CShaderInstructionList() override;

    SHADER_VERSION_TYPE GetVersion() const { return m_version; }
    /// The number of positions or, without any, of the instructions in the stream.
    uint32_t GetCount() const { return m_instructions.IsEmpty() ? m_streamCount : m_instructions.Size(); }
    /// Null beyond the positions and at an empty one. An instruction stays where it is while the list grows.
    CShaderInstruction* GetAt(uint32_t position) const { return m_instructions.GetAt(position); }
    /// The instruction of GetAt, with the status of a position without one where GetAt gives null.
    ErrorCode GetInstructionAt(uint32_t position, CShaderInstruction*& instruction) const;
    ErrorCode GetInstructionAt(uint32_t position, const CShaderInstruction*& instruction) const;
    /// Every position, for range-for; none while the list is only a stream. TakeFrom leaves nulls.
    std::span<CShaderInstruction* const> Instructions() const { return m_instructions.Span(); }
    bool IsEmpty() const { return m_instructions.IsEmpty() && m_stream.IsEmpty(); }
    /// Whether there is a stream, with or without instruction objects beside it.
    bool IsCompressed() const { return !m_stream.IsEmpty() && m_streamCount != 0; }
    /// Whether the list is a stream and nothing else, as Compress and SetAside leave it.
    bool IsOnlyStream() const { return IsCompressed() && m_instructions.IsEmpty(); }
    std::span<const uint8_t> GetStream() const { return m_stream.Span(); }

    /// What Append gives to instructions that have no IL instruction index.
    uint32_t GetDefaultILInstructionIndex() const { return m_defaultILIndex; }
    void SetDefaultILInstructionIndex(uint32_t index) { m_defaultILIndex = index; }

    /// Stores a compiled copy; a failure leaves the list unchanged.
    ErrorCode Append(const CShaderInstruction& instruction);
    ErrorCode AppendAndGetLast(const CShaderInstruction& instruction, CShaderInstruction*& last);
    /// Adds an empty instruction for the caller to fill.
    ErrorCode NewInstruction(CShaderInstruction*& instruction);
    /// Appends a copy of an instruction of `other`.
    ErrorCode CopyFrom(const CShaderInstructionList& other, uint32_t position);
    ErrorCode CopyFromAndGetLast(const CShaderInstructionList& other, uint32_t position, CShaderInstruction*& last);
    /// Moves an instruction here, leaving its position in `other` empty.
    ErrorCode TakeFrom(CShaderInstructionList& other, uint32_t position);
    ErrorCode TakeFromAndGetLast(CShaderInstructionList& other, uint32_t position, CShaderInstruction*& last);
    /// Moves `other`'s last instruction here; `other` has one position fewer.
    ErrorCode TakeLastFrom(CShaderInstructionList& other);
    /// Destroys the last instruction and keeps its memory for the next one: a list that takes an instruction and gives it up
    /// again, over and over, writes to the same memory each time. The list must have a last instruction.
    void DropLast();
    ErrorCode CopyInstructionAt(uint32_t position, CShaderInstruction& to) const;

    /// Frees the instruction objects and the spare blocks, and keeps the stream.
    void Clear();

    /// Keeps the memory of `other`'s instruction objects, and `other`'s own spare blocks, to build later instructions of
    /// this list in; `other` is left without instructions. A list written while another is read would otherwise take
    /// fresh memory from the system for each copy, and give it back once the old list is gone. No more blocks are kept than
    /// the larger list has positions. Keeping them takes no memory, so it cannot fail.
    void RecycleInstructionsOf(CShaderInstructionList& other);
    /// Moves `other`'s spare blocks here.
    void TakeSpareBlocks(CShaderInstructionList& other);
    /// Frees the spare blocks beyond the first `kept`.
    void FreeSpareBlocks(uint32_t kept = 0);
    /// Replaces the stream by that of the instruction objects; a failure leaves no stream.
    ErrorCode WriteStream();
    ErrorCode Compress();
    /// Frees the instruction objects between two uses of the list; Expand brings them back. A list with a stream of its own
    /// keeps it, as Compress does. One without writes a stream first, and while it keeps that stream each later SetAside and
    /// Compress writes it again from the objects there are, so that edits made in between reach the stream that the list is
    /// left with, as they would had the objects stayed. A failure leaves the objects.
    ErrorCode SetAside();
    /// Keeps the stream. A failure leaves the list compressed.
    ErrorCode Expand();

    /// Covers the instruction objects up to the first empty position, so a compressed list hashes to 0.
    uint64_t Hash() const;

    /// Adds to `readers` each instruction that has the temporary `number` in any source slot.
    ErrorCode CollectInstructionsReadingRegister(uint32_t number, CArray<CShaderInstruction*>& readers) const;

private:
    /// A new instruction, in a spare block when there is one.
    COwnedPtr<CShaderInstruction> MakeInstruction();
    /// The memory of an instruction in the spare stock.
    struct SSpareBlock;

    void PushSpareBlock(void* memory);
    void* PopSpareBlock();
    ErrorCode Store(COwnedPtr<CShaderInstruction> instruction);
    ErrorCode GetLast(ErrorCode added, CShaderInstruction*& last) const;
    ErrorCode ReadStream();

    SHADER_VERSION_TYPE m_version;
    CArray<CShaderInstruction*> m_instructions;
    CByteArray m_stream;
    /// The first of a chain of blocks for instruction objects, each the size of one and unused.
    SSpareBlock* m_spareBlocks = nullptr;
    uint32_t m_spareBlockCount = 0;
    uint32_t m_streamCount = 0;
    uint32_t m_defaultILIndex = g_cNoILInstructionIndex;
    /// The stream was written by SetAside and the objects, whenever they are there, come before it.
    bool m_isStreamSetAside = false;
};

} // namespace TARN
