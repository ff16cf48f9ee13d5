/*
 * Keeps one origin value per machine word, first for the code being lowered and then for each
 * committed variant. RecordInstruction appends values for the words emitted since
 * BeginInstruction, FollowSchedule permutes them along with the code, and CommitVariant moves them
 * into m_variants. Hull shaders keep a copy of the committed words too, through which
 * RematchFinalCode finds the values again in the final code. CopyOutVariants hands the results out
 * as plain memory blocks.
 */
#include "native/kernel/instruction_origin_recorder.h"

#include "support/containers/chunk_buffer.h"
#include "support/status.h"

#include <tarn/output_common.h>

#include <algorithm>
#include <cstring>

namespace TARN
{
namespace
{

// Limits what CopyOutVariants hands out: values filed under a variant at or above this count stay
// in the recorder.
uint32_t StageVariantCount(SHADER_TYPE stage)
{
    switch (stage)
    {
    case SHADER_TYPE::PIXEL:
    case SHADER_TYPE::COMPUTE: return g_cKernelVariantCount;
    case SHADER_TYPE::GEOMETRY: return 2;
    default: return 1;
    }
}

/// Committed words sorted by their bits, so that a lookup does not have to walk the code.
class CWordIndex
{
public:
    // Keeps pointers to both arguments, so the arrays behind them must stay in place until the
    // last value is taken.
    [[nodiscard]] bool Add(const SNativeWord& word, uint32_t& value)
    {
        return m_entries.Append({&word, &value, m_entries.Size(), 0});
    }

    void Sort()
    {
        std::sort(m_entries.begin(), m_entries.end(), [](const SEntry& left, const SEntry& right) {
            // std::sort may swap equal words, so the order of adding breaks the tie.
            return *left.word == *right.word ? left.order < right.order : IsBefore(left, *right.word);
        });
    }

    /// The first value of `word` that has not been taken yet.
    uint32_t TakeValueForWord(const SNativeWord& word)
    {
        SEntry* first = std::lower_bound(m_entries.begin(), m_entries.end(), word, IsBefore);
        // The count in the run's first entry says how far to go in. For three equal words with
        // values 4, 7 and 9, successive calls give 4, 7 and 9, and a fourth gets the unknown
        // origin.
        SEntry* next = first == m_entries.end() ? first : first + first->takenCount;
        if (next == m_entries.end() || *first->word != word || *next->word != word)
            return CInstructionOriginRecorder::g_cUnknownOrigin;
        ++first->takenCount;
        return std::exchange(*next->value, CInstructionOriginRecorder::g_cUnknownOrigin);
    }

private:
    struct SEntry
    {
        const SNativeWord* word;
        uint32_t* value;
        uint32_t order;
        uint32_t takenCount; ///< In the first of a run of equal words.
    };

    static bool IsBefore(const SEntry& entry, const SNativeWord& word)
    {
        return std::memcmp(entry.word, &word, sizeof(word)) < 0;
    }

    CArray<SEntry> m_entries;
};

} // namespace

COwnedPtr<CInstructionOriginRecorder> CreateInstructionOriginRecorder(const CNativeKernel& kernel, SHADER_TYPE stage)
{
    return MakeOwned<CInstructionOriginRecorder>(kernel, stage);
}

ErrorCode CInstructionOriginRecorder::RecordInstruction(uint32_t origin)
{
    // An instruction that emitted three words adds its origin three times, and one that emitted
    // none adds nothing. The start is not advanced here, so each call needs its own
    // BeginInstruction.
    for (uint32_t offset = m_startOffset; offset + g_cNativeWordSize <= m_kernel.GetCodeSize(); offset += g_cNativeWordSize)
        TARN_REQUIRE(m_currentValues.Append(origin));
    return ErrorCode::Ok();
}

ErrorCode CInstructionOriginRecorder::FollowSchedule(std::span<const uint32_t> oldIndices)
{
    TARN_REQUIRE(!oldIndices.empty());
    CWordArray reordered;
    TARN_TRY_ALLOC(reordered.Assign(oldIndices));
    // Values {5, 6, 8} with indices {2, 0, 1} become {8, 5, 6}; an index of 3 or more has no
    // recorded word and gives the unknown origin.
    for (uint32_t& entry : reordered)
        entry = entry < m_currentValues.Size() ? m_currentValues[entry] : g_cUnknownOrigin;
    m_currentValues = std::move(reordered);
    return ErrorCode::Ok();
}

ErrorCode CInstructionOriginRecorder::CommitVariant(uint32_t variant)
{
    // The values are moved out even if the variant is already committed, in which case FileVariant
    // drops them.
    return FileVariant(variant, std::move(m_currentValues));
}

ErrorCode CInstructionOriginRecorder::FileVariant(uint32_t variant, CWordArray values)
{
    if (variant >= m_variants.Size())
        TARN_REQUIRE(m_variants.Set(variant, {}));
    SVariant& record = m_variants[variant];
    if (record.isCommitted)
        return ErrorCode::Ok();

    record.isCommitted = true;
    record.values = std::move(values);
    if (m_stage != SHADER_TYPE::HULL || !m_kernel.GetBuffer())
        return ErrorCode::Ok();
    std::span<SNativeWord> code;
    TARN_TRY(m_kernel.GetWords(code));
    return ErrorCode::Allocated(record.code.Assign(code));
}

ErrorCode CInstructionOriginRecorder::RematchFinalCode(CChunkBuffer& code)
{
    if (code.Size() < g_cNativeWordSize || m_variants.IsEmpty() || !m_variants[0].isCommitted)
        return ErrorCode::Ok();
    const auto* words = reinterpret_cast<const SNativeWord*>(code.GetContiguousData());
    CWordArray values;
    TARN_REQUIRE(words && values.Resize(code.Size() / g_cNativeWordSize));

    CWordIndex committed;
    for (SVariant& variant : m_variants)
    {
        for (uint32_t index = 0; index < std::min(variant.code.Size(), variant.values.Size()); ++index)
        {
            // Unknown origins are left out, so that an equal word with a known one is found
            // instead.
            if (variant.values[index] != g_cUnknownOrigin)
                TARN_REQUIRE(committed.Add(variant.code[index], variant.values[index]));
        }
    }
    committed.Sort();

    for (uint32_t index = 0; index < values.Size(); ++index)
        values[index] = committed.TakeValueForWord(words[index]);
    // Replaced last, because `committed` points into the old values.
    m_variants[0].values = std::move(values);
    return ErrorCode::Ok();
}

ErrorCode CInstructionOriginRecorder::CopyOutVariants(std::span<void*, g_cKernelVariantCount> arrays,
                                                      std::span<uint32_t, g_cKernelVariantCount> byteSizes) const
{
    for (uint32_t variant = 0; variant < StageVariantCount(m_stage); ++variant)
    {
        const std::span<const uint32_t> values = GetVariantValues(variant);
        // The caller's entries for a variant without values are left as they were.
        if (values.empty())
            continue;
        void* copy = AllocateMemory(values.size_bytes());
        TARN_REQUIRE(copy);
        arrays[variant] = std::memcpy(copy, values.data(), values.size_bytes());
        byteSizes[variant] = static_cast<uint32_t>(values.size_bytes());
    }
    return ErrorCode::Ok();
}

ErrorCode CInstructionOriginRecorder::FillOutputRecord(SCompilerOutputCommon& output) const
{
    return CopyOutVariants(output.instrumentationBuffers, output.instrumentationBufferSizes);
}

std::span<const uint32_t> CInstructionOriginRecorder::GetVariantValues(uint32_t variant) const
{
    return variant < m_variants.Size() ? m_variants[variant].values.Span() : std::span<const uint32_t>();
}

} // namespace TARN
