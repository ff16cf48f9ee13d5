// The compile entry of the compute stage.
#include "compiler/output/compile_entry.h"
#include "compiler/output/key_translation.h"
#include "compiler/output/thread_payload.h"
#include "compiler/shader/stages/compute_shader.h"

#include <bit>

namespace TARN
{
namespace
{

using SComputeRecord = SCompilerOutputComputeShader_LoomA;

constexpr uint32_t g_cOpenCLHeaderRegisters = 2;

// Supplies the compute steps that CCompileEntry::Run calls in order: the key, the driver, then the
// record. It derives from the general entry because its factory also takes the dispatch record,
// which CKeyedCompileEntry does not pass.
class CComputeEntry final : public CCompileEntry<CComputeShader, CComputeStageDriver, SComputeRecord>
{
public:
    CComputeEntry(CComputeShader& shader, const SComputeDispatchRecord& dispatch, const SComputeShaderInputState& state,
                  ComputeDriverFactory& factory)
        : CCompileEntry(shader), m_dispatch(dispatch), m_state(state), m_factory(factory)
    {
    }

private:
    ErrorCode ApplyInputState() override
    {
        m_key = TranslateComputeInputState(m_state);
        return ErrorCode::Ok();
    }

    ErrorCode CreateDriver(CRefPtr<CComputeStageDriver>& driver) override
    {
        // This can run twice in one compile, the second time for the plain kernel after
        // instrumentation is turned off; both runs use the same key and dispatch record.
        return m_factory(Target(), m_shader, m_dispatch, m_key, driver);
    }

    ErrorCode Fill(const CComputeStageDriver&, CComputeStageDriver& driver, SComputeRecord& record) override
    {
        const SComputeDriverResults& results = driver.GetResults();
        TARN_TRY(CopyKernel(driver, record.kernel));
        TARN_TRY(FillThreadGroup(results, record));
        record.bindingTableEntryCount = driver.GetBindingTableEntryCount();
        record.scratchSize = driver.GetScratchSize();
        record.auxiliaryResult = results.auxiliaryResult;
        record.isComputeMode = true;
        record.bypassesGateway = true;
        // The highest thread number rather than the count, as in ComputeMaxThreads, but without
        // regard to scratch space.
        record.maxThreads = Capabilities().hardwareThreads - 1;
        record.perThreadPayloadLength = results.payloadReadLength;
        record.constantLength = results.constantReadLength + CountClientConstants(results);
        record.walkOrder = results.walkOrder;
        record.localIdsFirst = results.localIdsFirst;
        FillDiagnostics(driver, record);

        const SComputeShaderData& data = m_shader.GetComputeData();
        record.computeFlag = data.computeFlag;
        // The two masks are united, so a shader that reads x through one and z through the other
        // requests both. The flat ID is requested separately.
        const SLocalIdRequest request = {data.groupSize, MaskBits(data.threadIdInGroupMask | data.threadIdMask),
                                         data.flatThreadIdMask != SHADER_MASK::NONE};
        // The payload builder receives the record itself, so it runs last, when SIMD size, threads
        // per group, payload length and walk order are already stored.
        return BuildThreadPayload(Target(), request, record);
    }

    ErrorCode FillThreadGroup(const SComputeDriverResults& results, SComputeRecord& record) const
    {
        // An unknown width fails the compile here, before it can serve as the divisor below; that
        // also keeps out zero.
        switch (results.simdWidth)
        {
        case 8: record.simdSize = COMPUTE_SIMD_SIZE::SIMD8; break;
        case 16: record.simdSize = COMPUTE_SIMD_SIZE::SIMD16; break;
        case 32: record.simdSize = COMPUTE_SIMD_SIZE::SIMD32; break;
        default: return TARN_FAIL("no such SIMD width");
        }
        const bool isGroupKnown = results.threadGroupTotal >= 1 && results.threadGroupTotal <= g_cMaxThreadGroupSize;
        // A last, partly filled thread counts in full: 100 invocations at width 16 need 7 threads.
        // A total of zero or above the maximum is reported as unknown.
        record.threadsPerGroup =
            isGroupKnown ? DivideRoundingUp(results.threadGroupTotal, results.simdWidth) : g_cUnknownThreadsPerGroup;
        record.needsBarrier = results.needsBarrier;

        const SComputeShaderData& data = m_shader.GetComputeData();
        record.threadGroupSize = data.groupSize[0] * data.groupSize[1] * data.groupSize[2];
        // The size is rounded to the granularity first and then to a power of two: 9000 bytes at a
        // granularity of 4096 become 12288, then 16384. Zero has to skip this, since
        // std::bit_ceil(0) is 1.
        if (data.sharedMemorySize != 0)
            record.sharedMemorySize = std::bit_ceil(RoundUp(data.sharedMemorySize, Capabilities().sharedMemoryGranularity));
        return ErrorCode::Ok();
    }

    /// The registers that the client adds to the shader's own constants.
    uint32_t CountClientConstants(const SComputeDriverResults& results) const
    {
        // For OpenGL the driver's results give the count; OpenCL adds a fixed number from LOOM_C
        // on, and other cases add nothing.
        if (m_shader.GetClient() == CLIENT::OPENGL)
            return results.openGLConstantCount;
        return m_shader.GetClient() == CLIENT::OPENCL && m_shader.GetRenderCoreFamily() >= RENDER_CORE_FAMILY::LOOM_C
                   ? g_cOpenCLHeaderRegisters
                   : 0;
    }

    // The entry keeps references, so the caller's dispatch record and state must outlive Run; as a
    // temporary in CompileComputeShader it lasts just that long.
    const SComputeDispatchRecord& m_dispatch;
    const SComputeShaderInputState& m_state;
    ComputeDriverFactory& m_factory;
    SComputeShaderKey m_key = {};
};

} // namespace

ErrorCode CompileComputeShader(CComputeShader& shader, const SComputeDispatchRecord& dispatch, OPTIMIZER_LEVEL level,
                               const SComputeShaderInputState& state, ComputeDriverFactory& factory, SComputeRecord*& output)
{
    return CComputeEntry(shader, dispatch, state, factory).Run(level, output);
}

ErrorCode CComputeShader::Compile(const SComputeDispatchRecord& dispatch, OPTIMIZER_LEVEL level,
                                  const SComputeShaderInputState& state, SComputeRecord*& output)
{
    // The families differ here in their driver factory alone; LOOM_D also fills the LoomA record
    // type.
    const bool isLoomD = GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_D;
    return CompileComputeShader(*this, dispatch, level, state,
                                isLoomD ? CreateComputeShaderCompileDriverLoomD : CreateComputeShaderCompileDriver, output);
}

} // namespace TARN
