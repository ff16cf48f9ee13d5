// The message gateway of the model: the barrier of a thread group.
#pragma once

#include "tests/support/model/messages/message_units.h"

namespace TARN
{

namespace DESCRIPTOR
{
inline constexpr SDescriptorField GATEWAY_FUNCTION = {0, 3};
inline constexpr SDescriptorField GATEWAY_ACKNOWLEDGE = {14, 1};
inline constexpr SDescriptorField GATEWAY_NOTIFY = {15, 2};
} // namespace DESCRIPTOR

enum class GATEWAY_FUNCTION : uint8_t
{
    BARRIER = 4,
};

namespace GATEWAY_HEADER
{
/// Dword 2 of a barrier message: when the count bit is set, the threads that the barrier waits for.
inline constexpr SDescriptorField THREAD_COUNT = {9, 6};
inline constexpr SDescriptorField HAS_THREAD_COUNT = {15, 1};
} // namespace GATEWAY_HEADER

/// A barrier holds each thread that reached it at its wait until the awaited number of threads has reached it, then
/// notifies them all. Without a count in its message it waits for every thread of the group.
class CGatewayUnit final : public IMessageUnit
{
public:
    bool Accepts(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;
    SModelResponse Handle(CModelThread& thread, const SModelMessage& message) override;
    /// A barrier reads dword 2 of its header alone, which must be known; the other dwords may hold anything.
    bool TakesUnknownData(const SModelMessage& message, RENDER_CORE_FAMILY family) const override;

    /// Barriers that every awaited thread has reached.
    uint32_t CompletedBarriers() const { return m_completed; }

private:
    std::vector<CModelThread*> m_arrived;
    uint32_t m_completed = 0;
};

} // namespace TARN
