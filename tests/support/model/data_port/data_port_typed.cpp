/*
 * Models the typed surface messages of the data port: a test registers a surface's shape with
 * zeroed bytes, and a message then reads, writes or atomically changes its texels lane by lane.
 * Typed settles the descriptor and the register counts before it touches a lane, then finds each
 * texel through TexelOffset, whose layout is the one SetTypedSurface sized the bytes for. A
 * surface must therefore be set before a message names it.
 */
#include "tests/support/model/data_port/data_port_lanes.h"

#include <bit>
#include <cstring>

namespace TARN
{

// Setting an index again zeroes its bytes and replaces its shape in place, so an index has one
// entry at most and TypedSurface finds the latest shape.
void CDataPortUnit::SetTypedSurface(uint32_t index, STypedSurface shape)
{
    std::vector<uint8_t>& bytes = Surface(index);
    bytes.assign(size_t{shape.width} * shape.height * shape.depth * shape.components * 4, 0);
    for (auto& [at, known] : m_typedSurfaces)
    {
        if (at == index)
        {
            known = shape;
            return;
        }
    }
    m_typedSurfaces.push_back({index, shape});
}

// The pointer leads into m_typedSurfaces, so it must not be kept across a SetTypedSurface, which
// may move the entries. It is null for an index without a shape.
const STypedSurface* CDataPortUnit::TypedSurface(uint32_t index) const
{
    for (const auto& [at, known] : m_typedSurfaces)
    {
        if (at == index)
            return &known;
    }
    return nullptr;
}

// Components lie closest together, then u, v and r, four bytes each and without padding. With
// width 4, height 2 and 2 components, component 1 of texel (1, 1, 1) is dword ((1 * 2 + 1) * 4 +
// 1) * 2 + 1 = 27, at byte 108.
uint64_t CDataPortUnit::TexelOffset(const STypedSurface& shape, uint32_t u, uint32_t v, uint32_t r, uint32_t component)
{
    return (((uint64_t{r} * shape.height + v) * shape.width + u) * shape.components + component) * 4;
}

// A refusal raised inside the lane loop does not undo what earlier lanes have already stored.
SModelResponse CDataPortUnit::Typed(CModelThread& thread, const SModelMessage& message, DATA_PORT_MESSAGE kind)
{
    const RENDER_CORE_FAMILY family = thread.Group().Family();
    const char* const name = kind == TYPED_READ ? "a typed read" : (kind == TYPED_WRITE ? "a typed write" : "a typed atomic");
    const uint32_t index = DESCRIPTOR::BINDING_TABLE_INDEX.Of(message.descriptor);
    const STypedSurface* shape = TypedSurface(index);
    if (!shape)
        return Refuse(std::string(name) + " of binding-table index " + std::to_string(index) + ", which holds no typed surface");
    if (!message.hasHeader)
        return Refuse(std::string(name) + " without the header that enables its lanes");
    const bool namesSlots =
        DESCRIPTOR::TYPED_LOW_SLOTS.Of(message.descriptor) != 0 || DESCRIPTOR::TYPED_HIGH_SLOTS.Of(message.descriptor) != 0;
    if (kind != TYPED_ATOMIC && family >= RENDER_CORE_FAMILY::LOOM_B && !namesSlots)
        return PairDwords(thread, message, kind == TYPED_WRITE, true);

    // The control: the components (or the operation and its return), and which half of the header's lane mask applies.
    const bool isAtomic = kind == TYPED_ATOMIC;
    const uint32_t code = DESCRIPTOR::ATOMIC_OPERATION.Of(message.descriptor);
    bool isHighSlots = false;
    if (isAtomic)
        isHighSlots = DESCRIPTOR::TYPED_ATOMIC_HIGH_SLOTS.Of(message.descriptor) != 0;
    else
    {
        isHighSlots = DESCRIPTOR::TYPED_HIGH_SLOTS.Of(message.descriptor) != 0;
        const bool isLowSlots = DESCRIPTOR::TYPED_LOW_SLOTS.Of(message.descriptor) != 0;
        // From LoomB on a message with neither bit has already gone to PairDwords, so exactly one
        // half must be named here. Earlier families have only the high bit, and a clear one means
        // the low half.
        if (isLowSlots && (isHighSlots || family < RENDER_CORE_FAMILY::LOOM_B))
            return Refuse(std::string(name) + " with message control " +
                          HexText(DESCRIPTOR::DATA_PORT_CONTROL.Of(message.descriptor)) + ", whose slot bits have no meaning");
    }
    // The zeros are a probe: only whether the code yields a result matters. The lane loop
    // dereferences AtomicResult unchecked and relies on this.
    if (isAtomic && !AtomicResult(code, 0, 0, 0))
        return Refuse("a typed atomic of operation code " + std::to_string(code) + ", which has no meaning");
    const bool returns = isAtomic && DESCRIPTOR::ATOMIC_RETURNS.Of(message.descriptor) != 0;
    const uint32_t disabled = isAtomic ? 0 : DESCRIPTOR::DISABLED_COMPONENTS.Of(message.descriptor);
    // A set bit switches a component off: a mask of 0b1100 leaves 2 components, so a read answers
    // 2 registers and a write carries 2 data registers.
    const uint32_t components = isAtomic ? 0 : 4 - static_cast<uint32_t>(std::popcount(disabled));
    const uint32_t data = kind == TYPED_WRITE ? components : (isAtomic ? AtomicOperands(code) : 0);
    const uint32_t expectedResponse = kind == TYPED_READ ? components : (returns ? 1 : 0);
    // The coordinates fill what the header and the data leave; those past the surface's must be 0.
    if (message.messageLength < 1 + shape->dimensions + data || message.messageLength > 1 + 5 + data ||
        message.responseLength != expectedResponse)
        return Refuse(std::string(name) + " of a " + std::to_string(shape->dimensions) + "-dimensional surface with " +
                      std::to_string(data) + " data registers and message length " + std::to_string(message.messageLength) +
                      ", response length " + std::to_string(message.responseLength));
    // A two-component write to a two-dimensional surface may be 5 to 8 registers long. At length 6
    // this gives 6 - 1 - 2 = 3 coordinates, of which the third must be 0 in every running lane.
    const uint32_t coordinates = message.messageLength - 1 - data;
    if (message.execSize > 8)
        return Refuse(std::string(name) + " sent at execution size " + std::to_string(message.execSize));

    uint32_t laneMask = 0;
    std::memcpy(&laneMask, message.payload[0].data() + g_cLaneMaskDword * 4, sizeof(laneMask));
    // A mask dword of 0x0300 with the high half chosen becomes 0x03, so only lanes 0 and 1 can
    // run, and only if channelMask has them too.
    laneMask = (isHighSlots ? laneMask >> 8 : laneMask) & 0xFF;
    SModelResponse response;
    response.registers.resize(expectedResponse, Register{});
    for (uint32_t lane = 0; lane < message.execSize; ++lane)
    {
        if ((message.channelMask >> lane & 1) == 0 || (laneMask >> lane & 1) == 0)
            continue;
        // Coordinates that the surface lacks stay 0, so its unused height and depth must be at
        // least 1, or the bounds check would put every lane outside. The array also limits
        // dimensions to 3.
        uint32_t at[3] = {0, 0, 0};
        for (uint32_t slot = 0; slot < coordinates; ++slot)
        {
            const uint32_t value = LaneDword(message, 1 + slot, lane);
            if (slot < shape->dimensions)
                at[slot] = value;
            else if (value != 0)
                return Refuse(std::string(name) + " with " + std::to_string(value) + " in payload register " +
                              std::to_string(1 + slot) +
                              " past the coordinates of its surface, whose meaning the model "
                              "does not know");
        }
        // The surface's bounds check drops a write or an atomic outside it, lane by lane, and answers the lane of a read or
        // of an atomic there with 0 in every component, or with the marks of the texel.
        if (at[0] >= shape->width || at[1] >= shape->height || at[2] >= shape->depth)
        {
            if (returns)
                SetLaneDword(response.registers, 0, lane, OutsideTexelComponent(index, at, 0));
            // The slot advances only for enabled components: with component 0 disabled, component
            // 1 answers in register 0.
            for (uint32_t component = 0, slot = 0; kind == TYPED_READ && component < 4; ++component)
            {
                if ((disabled >> component & 1) == 0)
                    SetLaneDword(response.registers, slot++, lane, OutsideTexelComponent(index, at, component));
            }
            continue;
        }
        const uint32_t firstData = 1 + coordinates;
        if (isAtomic)
        {
            // The bounds check and the size set with the shape keep the texel inside the surface,
            // hence the unchecked dereference. Lanes take turns, so a lane that hits the same
            // texel as an earlier one sees that lane's result.
            const auto bytes = Bytes(index, TexelOffset(*shape, at[0], at[1], at[2], 0), 4);
            uint32_t old = 0;
            std::memcpy(&old, bytes->data(), sizeof(old));
            const uint32_t operand = data > 0 ? LaneDword(message, firstData, lane) : 0;
            const uint32_t comparison = data > 1 ? LaneDword(message, firstData + 1, lane) : 0;
            const uint32_t result = *AtomicResult(code, old, operand, comparison);
            std::memcpy(bytes->data(), &result, sizeof(result));
            // A returning atomic answers the value from before the operation, except the
            // pre-decrement, which answers the value it has just stored.
            if (returns)
                SetLaneDword(response.registers, 0, lane,
                             code == static_cast<uint32_t>(MODEL_ATOMIC::PRE_DECREMENT) ? result : old);
            continue;
        }
        uint32_t slot = 0;
        for (uint32_t component = 0; component < 4; ++component)
        {
            if ((disabled >> component & 1) != 0)
                continue;
            if (component >= shape->components)
                return Refuse(std::string(name) + " of component " + std::to_string(component) + " of a surface with " +
                              std::to_string(shape->components));
            const auto bytes = Bytes(index, TexelOffset(*shape, at[0], at[1], at[2], component), 4);
            uint32_t value = 0;
            if (kind == TYPED_WRITE)
            {
                // Data registers are packed by slot while the texel's bytes are addressed by
                // component, so the two numbers differ once a lower component is disabled.
                value = LaneDword(message, firstData + slot, lane);
                std::memcpy(bytes->data(), &value, sizeof(value));
            }
            else
            {
                std::memcpy(&value, bytes->data(), sizeof(value));
                SetLaneDword(response.registers, slot, lane, value);
            }
            ++slot;
        }
    }
    return response;
}

} // namespace TARN
