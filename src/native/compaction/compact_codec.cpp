#include "native/compaction/compact_codec.h"

#include "native/compaction/branch_format.h"

namespace TARN
{

using namespace NATIVE_FIELD;

namespace
{

/// A field that both forms hold as it is.
struct SCopiedField
{
    SBitField full;
    SBitField compact;
};

constexpr SBitField g_cControlIndex = DwordBits(0, 8, 12);
constexpr SBitField g_cDataTypeIndex = DwordBits(0, 13, 17);
constexpr SBitField g_cSubregisterIndex = DwordBits(0, 18, 22);
constexpr SSplitField g_cSourceIndexes[] = {{DwordBits(0, 30, 31), DwordBits(1, 0, 2)}, {DwordBits(1, 3, 7), {}}};
/// In the place of source 1.
constexpr SSplitField g_cImmediate = {DwordBits(1, 24, 31), DwordBits(1, 3, 7)};
constexpr uint32_t g_cImmediateBits = 13;

constexpr SCopiedField g_cTwoSourceFields[] = {
    {OPCODE, OPCODE},
    {BREAKPOINT, DwordBit(0, 7)},
    {ACCUMULATOR_WRITE, DwordBit(0, 23)},
    {NATIVE_FIELD::CONDITIONAL_MODIFIER, DwordBits(0, 24, 27)},
    {DESTINATION_REGISTER, DwordBits(1, 8, 15)},
    {SOURCES[0].number, DwordBits(1, 16, 23)},
    {SOURCES[1].number, DwordBits(1, 24, 31)},
};

constexpr SBitField g_cThreeSourceControlIndex = DwordBits(0, 8, 9);
constexpr SBitField g_cThreeSourceSourceIndex = DwordBits(0, 10, 11);

constexpr SCopiedField g_cThreeSourceFields[] = {
    {OPCODE, OPCODE},
    {DESTINATION3_REGISTER, DwordBits(0, 12, 18)},
    {SOURCES3[0].replicate, DwordBit(0, 28)},
    {BREAKPOINT, DwordBit(0, 30)},
    {SATURATE, DwordBit(0, 31)},
    {SOURCES3[1].replicate, DwordBit(1, 0)},
    {SOURCES3[2].replicate, DwordBit(1, 1)},
    {SOURCES3[0].subregister.low, DwordBits(1, 2, 4)},
    {SOURCES3[1].subregister.low, DwordBits(1, 5, 6)},
    {SOURCES3[1].subregister.high, DwordBit(1, 7)},
    {SOURCES3[2].subregister.low, DwordBits(1, 8, 10)},
    {SOURCES3[0].number, DwordBits(1, 11, 17)},
    {SOURCES3[1].number, DwordBits(1, 18, 24)},
    {SOURCES3[2].number, DwordBits(1, 25, 31)},
};

SNativeWord StartCompactWord(const SNativeWord& word, std::span<const SCopiedField> fields)
{
    SNativeWord compact;
    compact.Set(COMPACTED, true);
    for (const SCopiedField& field : fields)
        compact.Set(field.compact, word.Get(field.full));
    return compact;
}

SNativeWord StartFullWord(const SNativeWord& compact, std::span<const SCopiedField> fields)
{
    SNativeWord word;
    for (const SCopiedField& field : fields)
        word.Set(field.full, compact.Get(field.compact));
    return word;
}

} // namespace

std::optional<CCompactInstructionCodec> CreateCompactInstructionCodec(const PLATFORM_STR& platform)
{
    using enum RENDER_CORE_FAMILY;
    const SNativeLayout* layout = FindNativeLayout(platform.renderCoreFamily == NEWEST ? LOOM_C : platform.renderCoreFamily);
    if (!layout)
        return std::nullopt;
    if (!layout->IsAtLeast(LOOM_C))
        return CCompactInstructionCodec(*layout, g_cCompactDataTypeTableLoomA, nullptr);

    const bool hasLaterTable = layout->IsAtLeast(LOOM_D) || platform.productFamily == PRODUCT_FAMILY::ZUL;
    return CCompactInstructionCodec(*layout, g_cCompactDataTypeTableLoomC,
                                    hasLaterTable ? &g_cCompactThreeSourceControlTableLoomD
                                                  : &g_cCompactThreeSourceControlTableLoomC);
}

CCompactInstructionCodec::CCompactInstructionCodec(const SNativeLayout& layout, const CompactionTable& dataTypeTable,
                                                   const ThreeSourceCompactionTable* threeSourceControlTable)
    : m_layout(&layout), m_dataTypeTable(&dataTypeTable), m_threeSourceControlTable(threeSourceControlTable)
{
    const auto& sources = layout.sources;
    const auto& sources3 = layout.sources3;
    m_controlKey = SKey({NATIVE_FIELD::ACCESS_MODE, layout.maskControl, layout.dependencyControl, QUARTER_CONTROL,
                         NATIVE_FIELD::THREAD_CONTROL, NATIVE_FIELD::PREDICATE_CONTROL, PREDICATE_INVERSE, EXEC_SIZE, SATURATE,
                         layout.flagRegister});
    m_dataTypeKey = SKey({layout.destination.file, layout.destination.type, sources[0].file, sources[0].type, sources[1].file,
                          sources[1].type, DESTINATION_STRIDE, DESTINATION_INDIRECT});
    m_subregisterKey = SKey({DESTINATION_SUBREGISTER, SOURCES[0].subregister, SOURCES[1].subregister});

    // These two keys end before the half-float marks and the top bits of the register numbers, which are zero in every entry.
    m_threeSourceControlKey =
        SKey({NATIVE_FIELD::ACCESS_MODE, layout.dependencyControl, layout.nibbleControl, QUARTER_CONTROL,
              NATIVE_FIELD::THREAD_CONTROL, NATIVE_FIELD::PREDICATE_CONTROL, PREDICATE_INVERSE, EXEC_SIZE,
              NATIVE_FIELD::CONDITIONAL_MODIFIER, ACCUMULATOR_WRITE, layout.flagRegister3, layout.maskControl});
    m_threeSourceSourceKey = SKey({sources3[0].abs, sources3[0].negate, sources3[1].abs, sources3[1].negate, sources3[2].abs,
                                   sources3[2].negate, sources3[0].type, layout.destination3Type, DESTINATION3_WRITE_MASK,
                                   DESTINATION3_SUBREGISTER, SOURCES3[0].swizzle, SOURCES3[1].swizzle, SOURCES3[2].swizzle});
    for (uint32_t source = 0; source < 2; ++source)
    {
        const SSource& fields = SOURCES[source];
        m_sourceKeys[source] =
            SKey({fields.abs, fields.negate, fields.indirect, fields.horizontalStride, fields.width, fields.verticalStride});
    }
}

CCompactInstructionCodec::SKey::SKey(std::initializer_list<SBitField> keyFields)
{
    for (const SBitField field : keyFields)
    {
        if (field.Exists())
            fields[count++] = field;
    }
}

uint64_t CCompactInstructionCodec::SKey::Gather(const SNativeWord& word) const
{
    uint64_t key = 0;
    uint32_t shift = 0;
    for (const SBitField field : std::span(fields, count))
    {
        key |= uint64_t{word.Get(field)} << shift;
        shift += field.width;
    }
    return key;
}

void CCompactInstructionCodec::SKey::Scatter(uint64_t entry, SNativeWord& word) const
{
    for (const SBitField field : std::span(fields, count))
    {
        word.Set(field, entry);
        entry >>= field.width;
    }
}

void CCompactInstructionCodec::SetSplit13BitField(SNativeWord& compact, uint32_t immediate)
{
    compact.Set(g_cImmediate, immediate);
}

bool CCompactInstructionCodec::IsImmediate(const SNativeWord& word, uint32_t source) const
{
    return word.Get<NATIVE_FILE>(m_layout->sources[source].file) == NATIVE_FILE::IMMEDIATE;
}

bool CCompactInstructionCodec::MayBeCompacted(const SNativeWord& word) const
{
    // Only a distance that is an ordinary immediate has a place in the compact form.
    const NATIVE_OPCODE opcode = word.Opcode();
    if (opcode == NATIVE_OPCODE::CALL && !IsImmediate(word, 0) && !IsImmediate(word, 1))
        return false;
    if (IsBranch(opcode) && opcode != NATIVE_OPCODE::JUMP && opcode != NATIVE_OPCODE::CALL && opcode != NATIVE_OPCODE::RETURN)
        return false;

    // Before LoomC the end-of-thread bit keeps any instruction whole, those with a negative immediate included.
    const bool heedsEndOfThread = !m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_C) || IsSend(opcode);
    return !(heedsEndOfThread && word.Get<bool>(END_OF_THREAD));
}

std::optional<SNativeWord> CCompactInstructionCodec::Compact(const SNativeWord& word) const
{
    if (IsThreeSource(word.Opcode()))
        return CompactThreeSource(word);
    return MayBeCompacted(word) ? CompactTwoSource(word) : std::nullopt;
}

std::optional<SNativeWord> CCompactInstructionCodec::CompactTwoSource(const SNativeWord& word) const
{
    // An immediate stands in for its own source and any after it.
    const uint32_t registerSources = IsImmediate(word, 0) ? 0 : IsImmediate(word, 1) ? 1 : 2;
    const auto control = FindCompactIndex(g_cCompactControlTable, m_controlKey.Gather(word));
    const auto dataType = FindCompactIndex(*m_dataTypeTable, m_dataTypeKey.Gather(word));
    const auto subregister = FindCompactSubregisterIndex(m_subregisterKey.Gather(word), registerSources);
    if (!control || !dataType || !subregister)
        return std::nullopt;

    SNativeWord compact = StartCompactWord(word, g_cTwoSourceFields);
    compact.Set(g_cControlIndex, *control);
    compact.Set(g_cDataTypeIndex, *dataType);
    compact.Set(g_cSubregisterIndex, *subregister);
    for (uint32_t source = 0; source < registerSources; ++source)
    {
        const auto index = FindCompactSourceIndex(SourceKey(source).Gather(word));
        if (!index)
            return std::nullopt;
        compact.Set(g_cSourceIndexes[source], *index);
    }
    if (registerSources < 2)
        SetSplit13BitField(compact, word.Get(IMMEDIATE));

    // Whatever the compact form has no room for, such as the nibble control or a large immediate, shows on the way back.
    SNativeWord expanded = ExpandTwoSource(compact);
    if (registerSources == 0)
    {
        expanded.Set(SOURCES[0].subregister, word.Get(SOURCES[0].subregister));
        SourceKey(0).Scatter(SourceKey(0).Gather(word), expanded);
    }
    return expanded == word ? std::optional(compact) : std::nullopt;
}

std::optional<SNativeWord> CCompactInstructionCodec::CompactThreeSource(const SNativeWord& word) const
{
    if (!m_threeSourceControlTable)
        return std::nullopt;
    const auto control = FindCompactIndex(*m_threeSourceControlTable, m_threeSourceControlKey.Gather(word));
    const auto source = FindCompactIndex(g_cCompactThreeSourceSourceTable, m_threeSourceSourceKey.Gather(word));
    if (!control || !source)
        return std::nullopt;

    SNativeWord compact = StartCompactWord(word, g_cThreeSourceFields);
    compact.Set(g_cThreeSourceControlIndex, *control);
    compact.Set(g_cThreeSourceSourceIndex, *source);
    return ExpandThreeSource(compact) == word ? std::optional(compact) : std::nullopt;
}

SNativeWord CCompactInstructionCodec::ExpandTwoSource(const SNativeWord& compact) const
{
    SNativeWord word = StartFullWord(compact, g_cTwoSourceFields);
    m_controlKey.Scatter(g_cCompactControlTable[compact.Get(g_cControlIndex)], word);
    m_dataTypeKey.Scatter((*m_dataTypeTable)[compact.Get(g_cDataTypeIndex)], word);
    m_subregisterKey.Scatter(g_cCompactSubregisterTable[compact.Get(g_cSubregisterIndex)], word);
    for (uint32_t source = 0; source < 2; ++source)
        SourceKey(source).Scatter(g_cCompactSourceTable[compact.Get(g_cSourceIndexes[source])], word);
    if (IsImmediate(word, 0) || IsImmediate(word, 1))
        word.Set(IMMEDIATE, SignExtendField(compact.Get(g_cImmediate), g_cImmediateBits));
    return word;
}

SNativeWord CCompactInstructionCodec::ExpandThreeSource(const SNativeWord& compact) const
{
    SNativeWord word = StartFullWord(compact, g_cThreeSourceFields);
    m_threeSourceControlKey.Scatter((*m_threeSourceControlTable)[compact.Get(g_cThreeSourceControlIndex)], word);
    m_threeSourceSourceKey.Scatter(g_cCompactThreeSourceSourceTable[compact.Get(g_cThreeSourceSourceIndex)], word);
    return word;
}

SNativeWord CCompactInstructionCodec::Uncompact(const SNativeWord& word) const
{
    if (!word.Get<bool>(COMPACTED))
        return word;
    if (m_threeSourceControlTable && IsThreeSource(word.Opcode()))
        return ExpandThreeSource(word);

    // Before LoomC an align16 destination has no stride.
    SNativeWord expanded = ExpandTwoSource(word);
    if (!m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_C) && expanded.Get<bool>(NATIVE_FIELD::ACCESS_MODE))
        expanded.Set(DESTINATION_STRIDE, 0);
    return expanded;
}

void CCompactInstructionCodec::AdjustElse(SNativeWord& word) const
{
    const uint32_t oneInstruction = g_cNativeWordSize / CBranchFormat(*m_layout).UnitBytes(NATIVE_OPCODE::ELSE);
    const uint32_t distance = word.Get(m_layout->jumpDistance) - oneInstruction;
    word.Set(m_layout->jumpDistance, distance);
    if (m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_C))
        word.Set(m_layout->updateDistance, distance);
    word.Set(ELSE_MARK, false);
}

} // namespace TARN
