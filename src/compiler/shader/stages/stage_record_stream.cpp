// The fields of the geometry and pixel records that a shader's stream carries.
#include "compiler/shader/shader_stream.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/pixel_shader.h"

namespace TARN
{

// The same calls write the record and read it back, so their order is the layout of the stream.
// Moving or inserting a field changes how records already written are read.
void CGeometryShader::TransferStageRecord(CShaderStream& stream)
{
    SGeometryShaderData& data = *m_data;
    stream.Transfer(data.inputPrimitive, data.outputTopology);
    // The reserved flags take part at their own places between the others, and dropping one would
    // shift the flags after it.
    stream.Transfer(data.selectsInputByRegister, data.emitsStripsWithViewport, data.reservedFlags[0], data.writesPosition,
                    data.hasStaticEmits, data.hasConditionalCalls, data.emitsInLoop, data.reservedFlags[1]);
    stream.Transfer(data.maxOutputVertexCount, data.invocationCount, data.streamIndex, data.conditionalEmitCount,
                    data.verticesPerPrimitive);
}

void CPixelShader::TransferStageRecord(CShaderStream& stream)
{
    SPixelShaderData& data = *m_data;
    stream.Transfer(data.clearShaderType, data.isPositionAtPixelCentre, data.isYPositionInverted, data.declaresSampleRateInput);
    stream.Transfer(data.hasDefaultFogInterpolation, data.hasDefaultTextureInterpolation, data.hasSampleInterpolation,
                    data.hasDefaultColorInterpolation, data.hasCentroidInterpolation, data.hasNoPerspectiveCentroidInterpolation);
    stream.Transfer(data.usesReserved426, data.computesCentroidFromCoverage);
    // Takes a 32-bit word in the stream, and any word but zero reads back as set.
    data.readsCoverageMask = stream.Exchange<uint32_t>(data.readsCoverageMask) != 0;
    stream.Transfer(data.usesViewCounters, data.writesDepth, data.hasConservativeDepth, data.conservativeDepthComparison,
                    data.writesStencil);

    // The output declaration must exist by now, since two of the three lists below are reached
    // through it.
    CShaderOutputDecl& outputs = *GetOutputDeclarations();
    stream.TransferListCount(outputs.StageOutputs());
    stream.TransferListCount(data.colorOutputs);
    stream.TransferListCount(outputs.AddedColorOutputs());
    // The counts above go in the order stage, colour, added, but the registers in the order added,
    // stage, colour. Both orders are part of the layout.
    stream.Transfer(outputs.AddedColorOutputs().registers, outputs.StageOutputs().registers, data.colorOutputs.registers);
}

} // namespace TARN
