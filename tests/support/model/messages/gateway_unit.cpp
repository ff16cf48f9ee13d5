/*
 * Gathers the threads of a group that have reached a barrier and notifies them together once the
 * awaited number is there. The arrivals are kept between sends, because each thread brings its own
 * message and the last to come releases the others. The descriptor is checked first, then the
 * header's count, then the arriving thread, and a refusal returns before the arrivals change.
 */
#include "tests/support/model/messages/gateway_unit.h"

#include <algorithm>
#include <cstring>

namespace TARN
{

namespace
{

/// The dword of a barrier's header that holds its control, the one that the barrier reads.
constexpr uint32_t g_cControlDword = 2;

} // namespace

bool CGatewayUnit::Accepts(const SModelMessage& message, RENDER_CORE_FAMILY) const
{
    return message.function == SHARED_FUNCTION::GATEWAY;
}

bool CGatewayUnit::TakesUnknownData(const SModelMessage& message, RENDER_CORE_FAMILY) const
{
    // Bit 2 of register 0's mask stands for the control dword: a mask of 0xFB passes and 0x04
    // fails. A later register must be wholly known.
    for (uint32_t reg = 0; reg < message.unknownPayload.size(); ++reg)
    {
        if (reg > 0 ? message.unknownPayload[reg] != 0 : (message.unknownPayload[reg] >> g_cControlDword & 1) != 0)
            return false;
    }
    return true;
}

SModelResponse CGatewayUnit::Handle(CModelThread& thread, const SModelMessage& message)
{
    SModelResponse response;
    const uint32_t function = DESCRIPTOR::GATEWAY_FUNCTION.Of(message.descriptor);
    if (function != static_cast<uint32_t>(GATEWAY_FUNCTION::BARRIER) ||
        (message.functionControl & ~(DESCRIPTOR::GATEWAY_FUNCTION.Mask() | DESCRIPTOR::GATEWAY_ACKNOWLEDGE.Mask() |
                                     DESCRIPTOR::GATEWAY_NOTIFY.Mask())) != 0)
    {
        response.refusal = "the gateway message of descriptor " + HexText(message.descriptor) + " (function " +
                           std::to_string(function) + ") is no barrier that the model knows";
        return response;
    }
    // The length check also ensures that payload[0] exists for the copy below.
    if (DESCRIPTOR::GATEWAY_NOTIFY.Of(message.descriptor) != 1 || DESCRIPTOR::GATEWAY_ACKNOWLEDGE.Of(message.descriptor) != 0 ||
        message.messageLength != 1 || message.responseLength != 0 || message.endsThread)
    {
        response.refusal = "a barrier that does not notify, or that asks an acknowledgement, a response or more than its "
                           "header: descriptor " +
                           HexText(message.descriptor);
        return response;
    }
    uint32_t control = 0;
    std::memcpy(&control, message.payload[0].data() + g_cControlDword * sizeof(uint32_t), sizeof(control));
    // A control of 0x8800 has bit 15 set and 4 in bits 9 to 14, so it awaits 4 threads.
    const uint32_t awaited = GATEWAY_HEADER::HAS_THREAD_COUNT.Of(control) != 0 ? GATEWAY_HEADER::THREAD_COUNT.Of(control)
                                                                               : thread.Group().ThreadCount();
    // A count above the group's size could never be reached.
    if (awaited == 0 || awaited > thread.Group().ThreadCount())
    {
        response.refusal = "a barrier that awaits " + std::to_string(awaited) + " threads in a group of " +
                           std::to_string(thread.Group().ThreadCount());
        return response;
    }
    if (std::find(m_arrived.begin(), m_arrived.end(), &thread) != m_arrived.end())
    {
        response.refusal = "thread " + std::to_string(thread.Index()) + " reached a barrier twice before it completed";
        return response;
    }
    m_arrived.push_back(&thread);
    // The arriving thread is in the list too, so it is notified with the others. Clearing the list
    // lets the same threads meet at the next barrier without being refused as arriving twice.
    if (m_arrived.size() == awaited)
    {
        for (CModelThread* arrived : m_arrived)
            arrived->Notify();
        m_arrived.clear();
        ++m_completed;
    }
    return response;
}

} // namespace TARN
