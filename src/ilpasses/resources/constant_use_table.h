// Estimates of how much a shader gains from having each constant-buffer row delivered in a register.
#pragma once

#include "compiler/shader/constant_push_table.h"
#include "support/containers/hash_map.h"

#include <array>

namespace TARN
{

class CShader;
class CShaderFunction;

struct SConstantUse
{
    SConstantRow row;
    SHADER_MASK channels = SHADER_MASK::NONE;
    uint32_t lastInstruction = 0;
    float weight = 0; ///< 0 once the use has been merged into another.

    bool IsLive() const { return weight > 0; }
};

class CConstantUseTable
{
public:
    explicit CConstantUseTable(uint32_t sizeHint = 0) : m_rows(sizeHint) {}

    std::span<const SConstantUse> Uses() const { return m_uses.Span(); }
    void Clear();

    /// Merges the use with those that share a channel with it.
    ErrorCode AddUse(SConstantUse use);
    ErrorCode AddTable(const CConstantUseTable& other);

    /// A bit for each of the rows of a group, from `first` on, that has a live use.
    uint32_t GetRowsInGroup(SConstantRow first) const;
    SHADER_MASK GetChannelsAt(const SConstantRow& row) const;

    // These two reweigh the uses of a finished block by what the enclosing `levels` load already.
    void MergeConditionalBlock(std::span<const CConstantUseTable> levels);
    /// Leaves the buffers from `bufferLimit` on as they are.
    ErrorCode MergeTopLevelBlock(std::span<const CConstantUseTable> levels, uint32_t bufferLimit);

    /// Turns the weights of uses into weights of single channels.
    void NormalizeWeights();

    /// The heaviest uses that fit into that many registers, those that are read last first.
    ErrorCode SelectUses(uint32_t registerCount, CArray<SConstantUse>& selection) const;

private:
    /// For each channel of a row, one more than the position of its newest use; 0 for none.
    using SRowUses = std::array<uint32_t, g_cChannelCount>;

    const SRowUses& UsesOf(const SConstantRow& row) const;

    CArray<SConstantUse> m_uses;
    CHashMap<uint64_t, SRowUses> m_rows;
};

/// Adds the function's reads to `uses`, weighted by how often each is guessed to run.
ErrorCode AnalyzeConstantReads(const CShader& shader, CShaderFunction& function, CConstantUseTable& uses);

} // namespace TARN
