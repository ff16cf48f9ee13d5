// The kernel's last passes over its code: patching in probes, compaction and the else fix-up.
#include "native/compaction/probe_patcher.h"
#include "native/kernel/native_kernel.h"
#include "support/containers/chunk_buffer.h"
#include "support/status.h"

#include <cstring>

namespace TARN
{
namespace
{

/// Hands a new compactor the code and its linkage record, and has it find the branch targets.
ErrorCode StartLayout(std::optional<CInstructionCompactor>& compactor, std::span<const SNativeWord> code,
                      SKernelLinkageRecord& linkage, bool& isMovable)
{
    // An empty optional counts as a failed allocation, so callers pass the new compactor on
    // untested.
    TARN_TRY_ALLOC(compactor);
    TARN_TRY(compactor->Initialize(code));
    TARN_TRY(compactor->SetRemapTables(linkage));
    return compactor->Analyse(isMovable);
}

} // namespace

ErrorCode CNativeKernel::PatchForKernelType(const SInstrumentationBlock& block)
{
    if (!block.IsPatched())
        return ErrorCode::Ok();
    std::span<SNativeWord> code;
    TARN_TRY(GetWords(code));
    CProbePatcher patcher(block, Layout());
    if (!patcher.FindMarkers(code))
        return ErrorCode::Ok();

    std::optional<CInstructionCompactor> compactor = CreateInstructionCompactor(GetPlatform());
    bool isMovable = false;
    bool isInserted = false;
    TARN_TRY(StartLayout(compactor, code, CurrentLinkageRecord(), isMovable));
    if (isMovable)
        TARN_TRY(patcher.InsertPatchEntries(*compactor, isInserted));
    // Without an insertion the compactor's work is dropped and the buffer keeps its code.
    if (!isInserted)
        return ErrorCode::Ok();
    // Distances are put right inside the compactor, before its code goes to the buffer.
    TARN_TRY(compactor->FixDistances());
    return compactor->CopyBack(*m_buffer);
}

ErrorCode CNativeKernel::Compact()
{
    std::span<SNativeWord> code;
    TARN_TRY(GetWords(code));
    std::optional<CInstructionCompactor> compactor = CreateInstructionCompactor(GetPlatform());
    bool isMovable = false;
    TARN_TRY(StartLayout(compactor, code, CurrentLinkageRecord(), isMovable));
    // Code that can't be moved, or a false return from CompactAll, is no error: the buffer stays
    // as it is.
    if (!isMovable || !compactor->CompactAll())
        return ErrorCode::Ok();
    TARN_TRY(compactor->FixDistances());
    return compactor->CopyBack(*m_buffer);
}

ErrorCode CNativeKernel::FixupElse()
{
    TARN_REQUIRE(m_buffer);
    uint8_t* code = m_buffer->GetContiguousData();
    const std::optional<CCompactInstructionCodec> codec = CreateCompactInstructionCodec(GetPlatform());
    // Empty code may have no data pointer; with code present, a null one counts as a failed
    // allocation.
    TARN_TRY_ALLOC(codec && (code || GetCodeSize() == 0));

    // A compact word at the very end can fall outside this bound, but compact words are passed
    // over unchanged anyway.
    for (uint32_t offset = 0; offset + g_cNativeWordSize <= GetCodeSize();)
    {
        SNativeWord word;
        // Copied out and back, since compact words can leave a native word at an offset that is
        // not a multiple of its size.
        std::memcpy(&word, code + offset, g_cNativeWordSize);
        const bool isCompacted = word.Get<bool>(NATIVE_FIELD::COMPACTED);
        // The flag is tested first: at a compact word the bytes read run on into its neighbour, so
        // they don't form one native instruction.
        if (!isCompacted && IsMarkedElse(word))
        {
            codec->AdjustElse(word);
            std::memcpy(code + offset, &word, g_cNativeWordSize);
        }
        offset += isCompacted ? g_cCompactWordSize : g_cNativeWordSize;
    }
    return ErrorCode::Ok();
}

} // namespace TARN
