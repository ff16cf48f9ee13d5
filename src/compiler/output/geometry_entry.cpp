// The compile entries of the geometry stage.
#include "compiler/output/compile_entry.h"
#include "compiler/output/key_translation.h"
#include "compiler/shader/stages/geometry_shader.h"

#include <iterator>

namespace TARN
{
namespace
{

constexpr uint32_t g_cSecondKernel = SGeometryDriverResults::g_cSecondKernel;
constexpr uint32_t g_cMainKernel = SGeometryDriverResults::g_cMainKernel;

/// An undefined topology counts as a point list, like one that was never declared.
uint32_t GetHardwareTopology(PRIMITIVE_TOPOLOGY_TYPE topology)
{
    // The enumerator's value is the index, so the entries must stay in the order of the
    // enumeration. The assertion below ties the table's length to the first patch list.
    static constexpr uint8_t codes[] = {0x01, 0x11, 0x02, 0x09, 0x03, 0x12, 0x13, 0x14, 0x0A, 0x10, 0x04,
                                        0x0B, 0x05, 0x0C, 0x0D, 0x06, 0x16, 0x07, 0x08, 0x0E, 0x0F, 0x0F};
    // Patch lists have no table entries because their codes run on from this one. The table holds
    // 22 entries, so index 22, PATCH_LIST_1, gives 0x20 and index 23 gives 0x21.
    constexpr uint32_t firstPatchListCode = 0x20;
    static_assert(std::size(codes) == static_cast<size_t>(PRIMITIVE_TOPOLOGY_TYPE::PATCH_LIST_1));

    // A value past the last patch list would otherwise run on into codes beyond the patch range.
    if (topology > PRIMITIVE_TOPOLOGY_TYPE::PATCH_LIST_32)
        topology = PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST;
    const auto index = static_cast<uint32_t>(topology);
    return index < std::size(codes) ? codes[index] : firstPatchListCode + index - uint32_t{std::size(codes)};
}

/// The output entry holds the control data and all vertices, behind `countLength` for the vertex count.
uint32_t ComputeOutputEntrySize(const SCompilerOutputGeometryShader_LoomA& record, uint32_t vertexSize, uint32_t countLength)
{
    // Two of a vertex's size units make one unit of the control data, and two of those make one
    // unit of the entry, so both halvings round up. With a count length of 1, control data of 1
    // and 3 vertices of size 3, the vertices take (9 + 1) / 2 = 5, and the entry (1 + 1 + 5 + 1) /
    // 2 = 4. The record's control data size and vertex count must be set before the call.
    return (countLength + record.controlDataSize + (record.maxOutputVertexCount * vertexSize + 1) / 2 + 1) / 2;
}

/// Cuts a driver's code into its two kernels.
ErrorCode SplitKernels(CGeometryStageDriver& driver, CChunkBuffer (&kernels)[2])
{
    // The second kernel lies in front of the main one, so the main kernel's offset is also the
    // second kernel's length. Both parts are appended to the caller's buffers, which lets the
    // caller reset the driver's buffer afterwards.
    CChunkBuffer& buffer = driver.GetKernelBuffer();
    const uint32_t seam = driver.GetResults().kernelOffsets[g_cMainKernel];
    // A seam at 0 or at the end would leave one of the two kernels empty, so such code is refused.
    TARN_REQUIRE(driver.GetNativeKernel() && seam != 0 && seam < buffer.Size());
    const uint8_t* code = buffer.GetContiguousData();
    TARN_TRY_ALLOC(code && kernels[g_cSecondKernel].Append(code, seam) &&
                   kernels[g_cMainKernel].Append(code + seam, buffer.Size() - seam));
    return ErrorCode::Ok();
}

/// Puts each of the plain driver's two kernels behind its instrumented counterpart.
ErrorCode MergeDualKernels(CGeometryStageDriver& instrumented, CGeometryStageDriver& plain)
{
    // Both drivers are cut up before anything is written, because the instrumented driver's buffer
    // and offsets are the source of one split and the target of the result.
    CChunkBuffer joined[2];
    CChunkBuffer appended[2];
    TARN_TRY(SplitKernels(instrumented, joined));
    TARN_TRY(SplitKernels(plain, appended));

    CChunkBuffer& buffer = instrumented.GetKernelBuffer();
    buffer.Reset();
    // The second kernel goes first because CopyBothKernels requires it at offset 0.
    for (const uint32_t kernel : {g_cSecondKernel, g_cMainKernel})
    {
        TARN_TRY(instrumented.AppendKernel(joined[kernel], appended[kernel]));
        // The offset is the buffer's size before this kernel is appended: 0 for the second kernel,
        // then the joined length of the second kernel for the main one. The old offsets no longer
        // fit, as each kernel has grown by its plain counterpart.
        instrumented.GetResults().kernelOffsets[kernel] = buffer.Size();
        const uint8_t* code = joined[kernel].GetContiguousData();
        TARN_TRY_ALLOC(code && buffer.Append(code, joined[kernel].Size()));
    }
    return ErrorCode::Ok();
}

// Hands both kernels over in a single copy. The main kernel's pointer leads into the middle of
// that block and is no allocation of its own. With a seam of 0x140 in 0x300 bytes, the sizes
// become 0x140 and 0x1C0.
ErrorCode CopyBothKernels(CGeometryStageDriver& driver, SCompilerOutputGeometryShader_LoomA& record)
{
    const uint32_t* offsets = driver.GetResults().kernelOffsets;
    const uint32_t seam = offsets[g_cMainKernel];
    // The seam is taken as the second kernel's size, which holds only if that kernel starts at 0.
    TARN_REQUIRE(offsets[g_cSecondKernel] == 0 && seam <= driver.GetKernelBuffer().Size());
    SKernelCopy copy = {};
    TARN_TRY(CopyKernel(driver, copy));
    record.kernels[g_cSecondKernel] = copy.code;
    record.kernelSizes[g_cSecondKernel] = seam;
    record.kernels[g_cMainKernel] = static_cast<uint8_t*>(copy.code) + seam;
    record.kernelSizes[g_cMainKernel] = copy.size - seam;
    return ErrorCode::Ok();
}

// Supplies the geometry stage's steps to the common compile entry. Fill writes the fields that
// both record types share, and overload resolution on the record then picks the FillGeneration for
// the rest.
template <class Record>
class CGeometryEntry final : public CKeyedCompileEntry<CGeometryShader, Record>
{
    using Base = CKeyedCompileEntry<CGeometryShader, Record>;
    using Base::m_key;
    using Base::m_shader;
    using Base::m_state;
    static constexpr bool g_cIsLoomA = std::is_same_v<Record, SCompilerOutputGeometryShader_LoomA>;

public:
    using Base::Base;

private:
    ErrorCode ApplyInputState() override
    {
        // This assignment replaces the whole key, so changes to single fields have to come after
        // it.
        m_key = TranslateGeometryInputState(m_state);
        if (!g_cIsLoomA)
            m_key.unitMask = 0;
        this->EnableClipPlanes(m_state.clipPlaneMask);
        return ErrorCode::Ok();
    }

    // A LoomA driver keeps two kernels in one buffer, so each pair has to be joined separately and
    // the seam set anew. The other record has one kernel, for which the base class's way is
    // enough.
    ErrorCode JoinKernels(CGeometryStageDriver& outer, CGeometryStageDriver& instrumented, CGeometryStageDriver& plain) override
    {
        return g_cIsLoomA ? MergeDualKernels(instrumented, plain) : Base::JoinKernels(outer, instrumented, plain);
    }

    // Takes the results from the driver that was kept; `outer` serves just for the thread limit.
    ErrorCode Fill(const CGeometryStageDriver& outer, CGeometryStageDriver& kept, Record& record) override
    {
        FillThreadDispatch(kept, record);
        const SGeometryDriverResults& results = kept.GetResults();
        record.includesVertexHandles = results.isLargeInput;
        record.controlDataFormat = results.usesStreamBits ? GEOMETRY_CONTROL_DATA::STREAM_BITS : GEOMETRY_CONTROL_DATA::CUT_BITS;
        record.controlDataSize = results.controlDataSize;
        // With stream bits the control data names the streams, so the default stream stays 0.
        record.defaultStream = results.usesStreamBits ? 0 : results.streamIndex;
        record.discardsAdjacency = results.discardsAdjacency;

        const PRODUCT_FAMILY product = this->Target().GetProductFamily();
        const uint32_t scratchDivisor = product == PRODUCT_FAMILY::RIQ || product == PRODUCT_FAMILY::ZUL ? 2 : 1;
        record.maxThreads = ComputeMaxThreads(
            outer, {this->Capabilities().geometryMinThreads, this->Capabilities().geometryMaxThreads, scratchDivisor});

        const SGeometryShaderData& data = m_shader.GetGeometryData();
        record.outputTopology = GetHardwareTopology(data.outputTopology);
        record.invocationCount = data.invocationCount;
        record.maxOutputVertexCount = data.maxOutputVertexCount;
        record.includesPrimitiveId = m_shader.GetProgramData().declaresPrimitiveId || m_shader.IsPrimitiveIDForced();
        this->FillRasterizerOutputs(m_key.clipPlaneMask, record);
        // This comes last because the size of the output entry is computed from the control data
        // size and vertex count stored above.
        return FillGeneration(kept, record);
    }

    ErrorCode FillGeneration(CGeometryStageDriver& driver, SCompilerOutputGeometryShader_LoomA& record) const
    {
        const SGeometryDriverResults& results = driver.GetResults();
        const bool isOpenGL = m_shader.GetClient() == CLIENT::OPENGL;
        // A driver without native code is no error here: the record is marked as disabled, gets no
        // kernels, and its other fields are still filled.
        record.isEnabled = driver.GetNativeKernel() != nullptr;
        if (record.isEnabled)
            TARN_TRY(CopyBothKernels(driver, record));
        for (const uint32_t kernel : {g_cSecondKernel, g_cMainKernel})
            record.outputVertexSizes[kernel] = results.outputVertexSizes[kernel];
        // The SIMD mode, and whatever lies above it, is reported as 0 in this record.
        record.dispatchMode = results.dispatchMode < SGeometryDriverResults::g_cSimdDispatchMode ? results.dispatchMode : 0;
        record.reordersVertices =
            results.reordersVertices && (isOpenGL || m_shader.GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_A);
        record.attributeReadOffset = Base::HeaderLength(isOpenGL && m_shader.GetProgramData().hasClipCullOutput);
        // This layout reserves no room for a vertex count, hence the length of 0.
        record.outputEntrySize = ComputeOutputEntrySize(record, results.outputVertexSizes[g_cMainKernel], 0);
        this->FillDiagnostics(driver, record);
        return ErrorCode::Ok();
    }

    ErrorCode FillGeneration(CGeometryStageDriver& driver, SCompilerOutputGeometryShader_LoomC& record) const
    {
        const SGeometryDriverResults& results = driver.GetResults();
        TARN_TRY(CopyKernel(driver, record.kernel));
        // Unlike the LoomA record, this one passes the SIMD mode on as it is, so a higher value is
        // an error.
        TARN_REQUIRE(results.dispatchMode <= SGeometryDriverResults::g_cSimdDispatchMode);
        record.isEnabled = true;
        record.dispatchMode = results.dispatchMode;
        record.reordersVertices = ShouldHardwareReorder(results.reordersVertices);
        record.verticesPerPrimitive = m_shader.GetGeometryData().verticesPerPrimitive;
        record.outputVertexSize = results.outputVertexSizes[g_cMainKernel];
        record.hasStaticVertexCount = results.hasStaticVertexCount;
        record.staticVertexCount = results.staticVertexCount;
        record.vertexHeaderLength = results.vertexHeaderLength;
        record.outputLength = results.outputLength;
        // The count takes one unit in front of the control data unless the number of vertices is
        // static. Both fields receive the same size.
        record.outputEntryLength = record.outputEntrySize =
            ComputeOutputEntrySize(record, record.outputVertexSize, results.hasStaticVertexCount ? 0 : 1);
        return ErrorCode::Ok();
    }

    /// Never where the kernel itself rotates the vertices of odd triangles.
    bool ShouldHardwareReorder(bool driverChoice) const
    {
        const bool isOpenGL = m_shader.GetClient() == CLIENT::OPENGL;
        if (m_shader.IsPrimitiveIDForced())
            return false;
        // From LOOM_D on the client alone decides, and the driver's choice is ignored.
        if (m_shader.GetRenderCoreFamily() >= RENDER_CORE_FAMILY::LOOM_D)
            return isOpenGL;
        if (m_shader.Has(WORKAROUND::ROTATE_TRIANGLE_VERTICES))
            return false;
        const bool hasPlainTriangles = m_shader.GetGeometryData().inputPrimitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE;
        // OpenGL also asks for reordering when the workaround is on and the input is plain
        // triangles, even if the driver did not choose it.
        return driverChoice || (isOpenGL && hasPlainTriangles && m_shader.Has(WORKAROUND::ROTATE_ADJACENCY_TRIANGLE_VERTICES));
    }
};

} // namespace

template <class Record>
ErrorCode CompileGeometryShader(CGeometryShader& shader, OPTIMIZER_LEVEL level, const SGeometryShaderInputState& state,
                                GeometryDriverFactory& factory, Record*& output)
{
    return CGeometryEntry<Record>(shader, state, factory).Run(level, output);
}

// The template is defined in this source file, so other translation units can link just to the
// instantiations named here.
template ErrorCode CompileGeometryShader(CGeometryShader&, OPTIMIZER_LEVEL, const SGeometryShaderInputState&,
                                         GeometryDriverFactory&, SCompilerOutputGeometryShader_LoomA*&);
template ErrorCode CompileGeometryShader(CGeometryShader&, OPTIMIZER_LEVEL, const SGeometryShaderInputState&,
                                         GeometryDriverFactory&, SCompilerOutputGeometryShader_LoomC*&);

// The type of `output` selects the record, and with it the overloads; the factory has to be the
// one that suits that record.
ErrorCode CGeometryShader::Compile_LoomA(OPTIMIZER_LEVEL level, const SGeometryShaderInputState& state,
                                         SCompilerOutputGeometryShader_LoomA*& output)
{
    return CompileGeometryShader(*this, level, state, CreateGeometryShaderCompileDriver, output);
}

ErrorCode CGeometryShader::Compile_LoomC(OPTIMIZER_LEVEL level, const SGeometryShaderInputState& state,
                                         SCompilerOutputGeometryShader_LoomC*& output)
{
    return CompileGeometryShader(*this, level, state, CreateGeometryShaderCompileDriverSelector, output);
}

} // namespace TARN
