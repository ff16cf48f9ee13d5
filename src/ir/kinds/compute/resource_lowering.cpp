#include "ir/kinds/compute/resource_lowering.h"

namespace TARN
{

using enum RESOURCE_ACCESS;
using enum NATIVE_TYPE;

namespace
{

// Control bits
constexpr uint32_t g_cElementSizeShift = 2;
constexpr uint32_t g_cElementSimd16 = 0x01;
constexpr uint32_t g_cWideElementSimd16 = 0x10;

bool HasWideAddress(SResourceOperation operation)
{
    return IsAnyOf(operation.addressing, RESOURCE_ADDRESSING::ADDRESS64, RESOURCE_ADDRESSING::INDEXED64);
}

} // namespace

ErrorCode CResourceLowering::AppendHeaderIfAny()
{
    if (!m_access->HasMessageHeader())
        return ErrorCode::Ok();
    TARN_REQUIRE(!m_access->Source(0).IsImmediate());
    return Append(Emit().NoMask(), 1, SourceBase(0));
}

ErrorCode CResourceLowering::AppendValue(const SIROperand& source, NATIVE_TYPE registerType, NATIVE_TYPE immediateType,
                                         NATIVE_TYPE payloadType)
{
    return Append(Lanes(), Width() / 8, Plain(source, source.IsImmediate() ? immediateType : registerType), payloadType);
}

ErrorCode CResourceLowering::AppendStoreData()
{
    // A byte or a word may come in a narrow view, which the move widens.
    if (m_operation.access == STORE_ELEMENT && !m_operation.IsIndexed())
        return Append(Lanes(), Width() / 8, Source(m_sources.firstData, UD));
    for (uint32_t index = m_sources.firstData; index < m_access->GetSourceCount(); ++index)
        TARN_TRY(AppendValue(m_access->Source(index)));
    return ErrorCode::Ok();
}

ErrorCode CResourceLowering::AppendAtomicData(uint32_t lanes, NATIVE_TYPE immediateType)
{
    for (uint32_t value = 0; value < m_operation.GetAtomicOperandCount(); ++value)
    {
        const SIROperand& data = m_access->Source(m_sources.firstData + value);
        CNativeOperand operand = Plain(data, data.IsImmediate() ? immediateType : UD);
        if (m_access->IsExpanded() && !data.IsImmediate() && value == 0)
        {
            TARN_REQUIRE(IsAnyOf(data.RegisterCount(), 1u, 2u));
            operand = PrefixSumTotal(*this, data);
        }
        TARN_TRY(Append(Lanes().Width(lanes), lanes / 8, operand));
    }
    return ErrorCode::Ok();
}

std::optional<uint32_t> CResourceLowering::GetTransferControl(uint32_t lanes) const
{
    if (IsAnyOf(m_operation.access, LOAD_CHANNELS, STORE_CHANNELS))
        return GetUntypedControl(m_access->GetChannelMask(), lanes);

    const uint32_t size = m_access->GetAccessSize();
    if (!IsAnyOf(size, 1u, 2u, 4u))
        return std::nullopt;
    const uint32_t simd16 = HasWideAddress(m_operation) ? g_cWideElementSimd16 : g_cElementSimd16;
    return static_cast<uint32_t>(std::countr_zero(size)) << g_cElementSizeShift | (lanes == 16 ? simd16 : 0);
}

SMessageDescriptor CResourceLowering::PackRead(SMessageShape shape, DATA_PORT_READ operation, uint32_t control) const
{
    return Kernel().Descriptors().PackDataPortReadDescriptor(shape, m_access->GetDataReadCacheSelector(), operation, control,
                                                             ConstantBindingIndex());
}

SMessageDescriptor CResourceLowering::PackWrite(SMessageShape shape, DATA_PORT_WRITE operation, uint32_t control) const
{
    return Kernel().Descriptors().PackDataPortWriteDescriptor(shape, m_access->GetDataWriteTarget(), operation, control,
                                                              ConstantBindingIndex());
}

SMessageDescriptor CResourceLowering::PackTransfer(SMessageShape shape, uint32_t control) const
{
    using READ = DATA_PORT_READ;
    using WRITE = DATA_PORT_WRITE;
    const bool isWide = HasWideAddress(m_operation);
    switch (m_operation.access)
    {
    case LOAD_ELEMENT: return PackRead(shape, isWide ? READ::WIDE_SCATTERED : READ::BYTE_SCATTERED, control);
    case LOAD_CHANNELS: return PackRead(shape, isWide ? READ::WIDE_UNTYPED : READ::UNTYPED, control);
    case STORE_ELEMENT: return PackWrite(shape, isWide ? WRITE::WIDE_SCATTERED : WRITE::BYTE_SCATTERED, control);
    default: return PackWrite(shape, isWide ? WRITE::WIDE_UNTYPED : WRITE::UNTYPED, control);
    }
}

SSendTarget CResourceLowering::Target() const
{
    if (m_access->IsResourceDataRead())
        return m_access->GetDataReadCacheSelector();
    return m_access->GetDataWriteSharedFunction();
}

CNativeOperand CResourceLowering::Response(uint32_t lanes) const
{
    return (ResponseLength() != 0 ? DestinationBase(0) : Null()).As(lanes == 16 ? UW : UD);
}

CNativeEmitter CResourceLowering::AtomicControls() const
{
    const CNativeEmitter emit = Predicated(Lanes().Width(m_access->IsExpanded() ? 1 : Width()));
    if (!m_access->HasPredicateSource() || emit.Controls().predicate == PREDICATE_CONTROL::NONE)
        return emit;
    return emit.Predicate(emit.Controls().flag, false, PREDICATE_CONTROL::ANY_OF_16);
}

ErrorCode CResourceLowering::SendMessage(const CNativeEmitter& emit, SSendTarget target, const CNativeOperand& response,
                                         SMessageDescriptor descriptor, NATIVE_TYPE payloadType) const
{
    CNativeOperand operand;
    TARN_TRY(MergeBindingIndex(*this, BindingIndex(), descriptor, operand));
    return emit.Send(target, response, Payload().As(payloadType), operand);
}

} // namespace TARN
