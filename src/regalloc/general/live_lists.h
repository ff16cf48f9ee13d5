// The members of a live set in increasing order, one list for each register file, for a walk that reads whole lists at
// every instruction while each instruction changes only a few members. The interference graph's walk gives every written
// register the list of its file, and finding each member in the set's tree again at every instruction cost more the further
// apart a long program's values lie.
#pragma once

#include "optimizer/analysis/sparse_sets/sparse_bit_set.h"
#include "support/containers/array.h"
#include "support/containers/bit_vector.h"
#include "support/status.h"

#include <algorithm>
#include <span>

namespace TARN
{

/// The lists are kept in step with the set as the walk adds values and takes them out through them, and listed again from
/// the set where something else has changed it.
class CLiveLists
{
public:
    CLiveLists(CSparseBitSet& live, const CBitVector& isFlagValue) : m_live(live), m_isFlagValue(isFlagValue) {}

    /// The set has changed other than through Add and Remove.
    void Forget() { m_isListed = false; }
    [[nodiscard]] ErrorCode Relist()
    {
        if (m_isListed)
            return ErrorCode::Ok();
        m_main.Clear();
        m_flags.Clear();
        for (const uint32_t value : m_live)
            TARN_TRY_ALLOC((m_isFlagValue.Test(value) ? m_flags : m_main).Append(value));
        m_isListed = true;
        return ErrorCode::Ok();
    }
    /// Add and Remove need the lists up to date.
    [[nodiscard]] ErrorCode Add(uint32_t value)
    {
        CWordArray& list = ListOf(value);
        const uint32_t* const at = std::lower_bound(list.begin(), list.end(), value);
        if (at != list.end() && *at == value)
            return ErrorCode::Ok();
        m_live.Set(value);
        TARN_TRY_ALLOC(list.InsertAt(static_cast<uint32_t>(at - list.begin()), value));
        return ErrorCode::Ok();
    }
    void Remove(uint32_t value)
    {
        CWordArray& list = ListOf(value);
        const uint32_t* const at = std::lower_bound(list.begin(), list.end(), value);
        if (at == list.end() || *at != value)
            return;
        m_live.Clear(value);
        list.RemoveAt(static_cast<uint32_t>(at - list.begin()));
    }
    /// The live values of the register file of `value`, in increasing order.
    std::span<const uint32_t> FileOf(uint32_t value) { return ListOf(value).Span(); }
    uint32_t MainCount() const { return m_main.Size(); }

private:
    CWordArray& ListOf(uint32_t value) { return m_isFlagValue.Test(value) ? m_flags : m_main; }

    CSparseBitSet& m_live;
    const CBitVector& m_isFlagValue;
    CWordArray m_main;
    CWordArray m_flags;
    bool m_isListed = false;
};

} // namespace TARN
