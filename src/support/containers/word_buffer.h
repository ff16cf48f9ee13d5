// A shared table of words whose length is fixed when it is made.
#pragma once

#include "support/containers/array.h"
#include "support/ref_counted.h"

namespace TARN
{

class CWordBuffer : public CRefCounted
{
public:
    /// `count` zero words; empty when out of memory.
    [[nodiscard]] static CRefPtr<CWordBuffer> Create(uint32_t count)
    {
        CRefPtr<CWordBuffer> buffer = MakeRef<CWordBuffer>();
        return buffer && buffer->m_words.ReallocateExact(count) ? buffer : nullptr;
    }

    uint32_t Size() const { return m_words.Size(); }
    /// 0 beyond the end.
    uint32_t Get(uint32_t index) const { return m_words.GetAt(index); }
    uint32_t& operator[](uint32_t index) { return m_words[index]; }
    std::span<uint32_t> Words() { return m_words.Span(); }

private:
    CWordArray m_words;
};

} // namespace TARN
