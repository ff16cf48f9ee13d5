// The 64-bit hash that identifies instructions and shaders. Clients keep these values, so they must never change.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

namespace TARN
{

/// HashWords, fed a word at a time.
class CWordHasher
{
public:
    void Add(uint32_t word);
    uint64_t Result() const { return uint64_t{m_high} << 32 | m_low; }

private:
    uint32_t m_input = 0x428A2F98;
    uint32_t m_high = 0x71374491;
    uint32_t m_low = 0xB5C0FBCF;
};

uint64_t HashWords(std::span<const uint32_t> words);

inline uint64_t HashWords(std::initializer_list<uint32_t> words)
{
    return HashWords(std::span(words.begin(), words.size()));
}

/// Chains `value` onto `hash`.
uint64_t FoldHash(uint64_t hash, uint64_t value);

/// The hash of a shader builder's instructions.
uint64_t HashInstructionBuffer(std::span<const uint8_t> bytes, bool needsPrecise);

} // namespace TARN
