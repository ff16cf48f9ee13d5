/*
 * Computes the 64-bit hashes of word sequences, instruction buffers and single instructions, all
 * built on the mixing in CWordHasher::Add. FoldHash chains a further value onto a hash by hashing
 * their sum again, which makes a chain depend on the order of its values. An instruction's hash
 * starts from its header fields and then folds in what CInstructionFields walks over, so the order
 * of fields and of the walk is part of the result.
 */
#include "il/hash.h"

#include "il/instruction/instruction_fields.h"

#include <cstring>

namespace TARN
{
namespace
{

/// The hash of one word for each field.
uint64_t HashFields(auto... fields)
{
    // Each field is cut to its low 32 bits, which FoldHash relies on when it passes a 64-bit sum
    // as the low word.
    return HashWords({static_cast<uint32_t>(fields)...});
}

struct SInstructionHasher
{
    uint64_t hash;

    void operator()(uint32_t value) { hash = FoldHash(hash, value); }
    // Sign-extended, so -1 folds in as 64 one bits, whereas the unsigned 0xFFFFFFFF leaves the
    // upper half zero.
    void operator()(int32_t value) { hash = FoldHash(hash, static_cast<uint64_t>(int64_t{value})); }
    void operator()(bool flag) { hash = FoldHash(hash, flag); }
    void operator()(SHADER_RESOURCE_TYPE type) { (*this)(static_cast<uint32_t>(type)); }

    void operator()(SPrintfFields data)
    {
        if (data.type == PRINTF_DATA_TYPE::NONE)
            return;
        (*this)(static_cast<uint32_t>(data.type));
        (*this)(data.size);
    }

    /// The register number of a destination is no part of the hash.
    void operator()(SShaderDestinationRegisterToken token)
    {
        // Bit 0 holds the indirect offset flag, bit 1 the client flag, and the precision starts at
        // bit 2: the first flag alone with a precision of 2 gives 1 | 8 = 9.
        const uint32_t packed = token.hasIndirectOffset | token.clientFlag << 1 | static_cast<uint32_t>(token.precision) << 2;
        hash = FoldHash(hash, HashFields(token.type, token.writeMask, token.saturate, token.hasIndirectRegister, packed));
    }

    void operator()(SShaderSourceRegisterToken token)
    {
        const uint32_t packed = token.hasAccessOffset | static_cast<uint32_t>(token.precision) << 1;
        hash = FoldHash(hash,
                        HashFields(token.number, token.type, token.swizzle, token.negate, token.absolute, token.hasAddressOffsets,
                                   token.hasIndirectRegister, token.hasIndirectOffset, token.hasAccessRegister, packed));
    }
};

} // namespace

void CWordHasher::Add(uint32_t word)
{
    // Each line uses the values that the lines before it have just changed, in wrapping unsigned
    // arithmetic, so neither the lines nor the three rounds can be reordered.
    const auto mix = [this](int inputShift, int highShift, int lowShift) {
        m_input = (m_input - m_low - m_high) ^ (m_low >> inputShift);
        m_high = (m_high - m_low - m_input) ^ (m_input << highShift);
        m_low = (m_low - m_high - m_input) ^ (m_high >> lowShift);
    };
    // m_input carries over from the previous word although Result leaves it out.
    m_input ^= word;
    mix(13, 8, 13);
    mix(12, 16, 5);
    mix(3, 10, 15);
}

uint64_t HashWords(std::span<const uint32_t> words)
{
    CWordHasher hasher;
    for (uint32_t word : words)
        hasher.Add(word);
    return hasher.Result();
}

uint64_t FoldHash(uint64_t hash, uint64_t value)
{
    // The sum wraps at 64 bits and is hashed low word first: 1 + 0xFFFFFFFF gives the words 0 and
    // 1.
    const uint64_t sum = hash + value;
    return HashFields(sum, sum >> 32);
}

uint64_t HashInstructionBuffer(std::span<const uint8_t> bytes, bool needsPrecise)
{
    CWordHasher hasher;
    for (uint32_t word; bytes.size() >= sizeof(word); bytes = bytes.subspan(sizeof(word)))
    {
        // Copied rather than read through a pointer, as the bytes need not be aligned for a word.
        std::memcpy(&word, bytes.data(), sizeof(word));
        hasher.Add(word);
    }
    const uint64_t hash = FoldHash(hasher.Result(), HashFields(needsPrecise));
    if (bytes.empty())
        return hash;

    // Unlike the whole words, the leftover bytes are packed with the first one highest.
    uint32_t leftover = 0;
    // Six bytes make one whole word and two leftovers; leftovers 0x01 and 0x02 become 0x0102.
    for (uint8_t byte : bytes)
        leftover = leftover << 8 | byte;
    return FoldHash(hash, HashFields(leftover));
}

uint64_t CShaderInstruction::Hash() const
{
    const SShaderOpcodeToken& header = m_header;
    SInstructionHasher hasher{FoldHash(0, HashFields(header.opcode, header.comparison, header.zeroTest, header.partialPrecision,
                                                     header.predicated, header.clientFlag, header.control, header.hasResourceType,
                                                     header.precise, header.returnsMappingStatus))};
    CInstructionFields(*this).Walk(hasher);
    return hasher.hash;
}

} // namespace TARN
