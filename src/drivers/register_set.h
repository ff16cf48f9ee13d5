// The constant registers that a payload layout pushes into the thread payload, kept as a sparse set of register numbers.
#pragma once

#include <array>
#include <cstdint>

namespace TARN
{

class CRegisterSet
{
public:
    static constexpr uint32_t g_cCapacity = 96;
    /// The smallest power of two above the capacity.
    static constexpr uint32_t g_cEmpty = 128;

    CRegisterSet() { m_positions.fill(g_cEmpty); }

    /// Adds `first` and `first` + 1. Numbers beyond the set are left out.
    void AddPair(uint32_t first)
    {
        Add(first);
        Add(first + 1);
    }
    bool Contains(uint32_t number) const { return number < g_cCapacity && m_positions[number] != g_cEmpty; }
    void Clear();
    /// The members in use.
    uint32_t GetCount()
    {
        if (m_isDirty)
            Compact();
        return m_count;
    }

private:
    void Add(uint32_t number);
    /// Drops the members marked removed and renumbers the positions.
    void Compact();

    std::array<uint32_t, g_cCapacity> m_positions;
    std::array<uint32_t, g_cCapacity> m_members = {};
    uint32_t m_lowCursor = 0;
    uint32_t m_highCursor = 0;
    uint32_t m_count = 0;
    bool m_isDirty = false;
};

} // namespace TARN
