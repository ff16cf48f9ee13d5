/*
 * Turns a register class and an index into a register number. The factory yields a remapper just
 * for the newest core and families with a native layout; the stored family then decides which
 * classes exist.
 */
#include "native/encoding/code_remapper.h"

#include "native/encoding/native_layout.h"

namespace TARN
{

std::optional<CCodeRemapper> CreateCodeRemapper(const PLATFORM_STR& platform)
{
    if (platform.renderCoreFamily != RENDER_CORE_FAMILY::NEWEST && !FindNativeLayout(platform.renderCoreFamily))
        return std::nullopt;
    return CCodeRemapper(platform.renderCoreFamily);
}

uint32_t CCodeRemapper::Map(ARCHITECTURE_REGISTER registerClass, uint32_t index) const
{
    using enum ARCHITECTURE_REGISTER;
    const uint32_t first = static_cast<uint32_t>(registerClass);
    switch (registerClass)
    {
    case NULL_REGISTER:
    case ADDRESS:
    case CHANNEL_ENABLE:
    case STACK_POINTER:
    case CONTROL:
    case INSTRUCTION_POINTER:
    case THREAD_DEPENDENCY:
    case TIMESTAMP:
    case DEBUG_STATE: return first;
    case ACCUMULATOR:
    case FLAG:
    case STATE:
    // The class fills the upper nibble, so an index above 15 would change it; FLAG with index 1
    // gives 0x31.
    case NOTIFICATION: return first | index;
    case FLOW_STATE: return m_family >= RENDER_CORE_FAMILY::LOOM_B ? first | index : 0;
    case MESSAGE_CONTROL: return m_family >= RENDER_CORE_FAMILY::LOOM_C ? first | index : 0;
    }
    return 0;
}

} // namespace TARN
