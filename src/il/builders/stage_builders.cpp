// The builders of every stage but the pixel stage.
#include <tarn/shader_builders.h>

#include "il/builders/shader_record.h"

namespace TARN
{

ErrorCode CVertexShaderIfc::Create(SHADER_VERSION_TYPE version, CVertexShaderIfc*& builder)
{
    // On failure the builder pointer becomes null and the result says so. The stage passed here is
    // stored in the record and decides which of its stage states has meaning.
    return CreateBuilder(version, SHADER_TYPE::VERTEX, builder);
}

ErrorCode CHullShaderIfc::Create(SHADER_VERSION_TYPE version, CHullShaderIfc*& builder)
{
    return CreateBuilder(version, SHADER_TYPE::HULL, builder);
}

// Patch constants of a hull shader land in patchConstants, apart from the patchConstantInputs that
// a domain shader declares. Each channel of the mask is recorded with usage index 0.
void CHullShaderIfc::DeclarePatchConstant(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    RecordOf(this).NoteStore(s_shader::StoreChannels(RecordOf(this).patchConstants, number, mask, usage));
}

void CHullShaderIfc::DeclarePatchConstantSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    RecordOf(this).NoteStore(s_shader::StoreChannels(RecordOf(this).patchConstantSignature, number, mask, usage));
}

void CHullShaderIfc::DeclareInputControlPointCount(uint32_t count)
{
    // A plain assignment allocates nothing, so there is no result for NoteStore; a repeated call
    // overwrites the earlier value.
    RecordOf(this).hull.inputControlPointCount = count;
}

void CHullShaderIfc::DeclareOutputControlPointCount(uint32_t count)
{
    RecordOf(this).hull.outputControlPointCount = count;
}

void CHullShaderIfc::DeclareTessellatorPartitioning(TESSELLATOR_PARTITIONING_TYPE partitioning)
{
    RecordOf(this).hull.partitioning = partitioning;
}

void CHullShaderIfc::DeclarePrimitiveID()
{
    // The flag starts out false and no method here clears it, so one call is enough.
    RecordOf(this).hull.usesPrimitiveId = true;
}

void CHullShaderIfc::DeclareOutputControlPointID()
{
    RecordOf(this).hull.usesOutputControlPointId = true;
}

const CShaderInOutDeclIfc* CHullShaderIfc::GetPatchConstantInputDeclarations() const
{
    // Shows patchConstantInputs, not the patchConstants that DeclarePatchConstant fills.
    return ViewOf<CShaderInOutDeclIfc>(RecordOf(this).patchConstantInputs);
}

const CShaderInOutDeclIfc* CHullShaderIfc::GetOutputControlPointInputDeclarations() const
{
    return ViewOf<CShaderInOutDeclIfc>(RecordOf(this).outputControlPointInputs);
}

ErrorCode CDomainShaderIfc::Create(SHADER_VERSION_TYPE version, CDomainShaderIfc*& builder)
{
    return CreateBuilder(version, SHADER_TYPE::DOMAIN_SHADER, builder);
}

void CDomainShaderIfc::DeclarePatchConstantInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    // These are the registers that DeclareIndexedPatchConstantInput marks and
    // GetPatchConstantInputDeclarations shows.
    RecordOf(this).NoteStore(s_shader::StoreChannels(RecordOf(this).patchConstantInputs, number, mask, usage));
}

void CDomainShaderIfc::DeclarePatchConstantSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    RecordOf(this).NoteStore(s_shader::StoreChannels(RecordOf(this).patchConstantInputSignature, number, mask, usage));
}

void CDomainShaderIfc::DeclareIndexedPatchConstantInput(uint32_t first, uint32_t last)
{
    // Call this after the declarations, as only existing records are marked. With 0, 1 and 3
    // declared, the range 1 to 5 marks 1 and 3: 2 has no record and the walk ends at 3.
    s_shader::MarkIndexed(RecordOf(this).patchConstantInputs, first, last);
}

void CDomainShaderIfc::DeclareTessellatorPartitioning(TESSELLATOR_PARTITIONING_TYPE partitioning)
{
    // Goes to the domain state; the hull state has a partitioning field of its own, which this
    // call leaves alone.
    RecordOf(this).domain.partitioning = partitioning;
}

void CDomainShaderIfc::DeclareTessellatorOutputPrimitive(TESSELLATOR_OUTPUT_PRIMITIVE_TYPE primitive)
{
    RecordOf(this).domain.outputPrimitive = primitive;
}

void CDomainShaderIfc::DeclareTessellatorDomain(TESSELLATOR_DOMAIN_TYPE domain)
{
    RecordOf(this).domain.domain = domain;
}

void CDomainShaderIfc::DeclareInputControlPointCount(uint32_t count)
{
    RecordOf(this).domain.inputControlPointCount = count;
}

void CDomainShaderIfc::DeclareDomain(SHADER_MASK mask)
{
    // The mask is kept as given. It declares no register and so adds nothing to the input arrays.
    RecordOf(this).domain.domainMask = mask;
}

void CDomainShaderIfc::DeclarePrimitiveID()
{
    RecordOf(this).domain.usesPrimitiveId = true;
}

const CShaderInOutDeclIfc* CDomainShaderIfc::GetPatchConstantInputDeclarations() const
{
    return ViewOf<CShaderInOutDeclIfc>(RecordOf(this).patchConstantInputs);
}

ErrorCode CGeometryShaderIfc::Create(SHADER_VERSION_TYPE version, CGeometryShaderIfc*& builder)
{
    return CreateBuilder(version, SHADER_TYPE::GEOMETRY, builder);
}

void CGeometryShaderIfc::DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE primitive)
{
    RecordOf(this).geometry.inputPrimitive = primitive;
}

void CGeometryShaderIfc::DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE topology)
{
    RecordOf(this).geometry.outputTopology = topology;
}

void CGeometryShaderIfc::DeclareMaxOutputVertexCount(uint32_t count)
{
    // Until this is called the count is 0, which cannot be told from a declared 0.
    RecordOf(this).geometry.maxOutputVertexCount = count;
}

void CGeometryShaderIfc::DeclareInvocationCount(uint32_t count)
{
    RecordOf(this).geometry.invocationCount = count;
}

void CGeometryShaderIfc::DeclarePrimitiveID()
{
    RecordOf(this).geometry.usesPrimitiveId = true;
}

void CGeometryShaderIfc::DeclareInvocationID()
{
    RecordOf(this).geometry.usesInvocationId = true;
}

ErrorCode CComputeShaderIfc::Create(SHADER_VERSION_TYPE version, CComputeShaderIfc*& builder)
{
    return CreateBuilder(version, SHADER_TYPE::COMPUTE, builder);
}

void CComputeShaderIfc::DeclareThreadGroupSize(uint32_t x, uint32_t y, uint32_t z)
{
    // Replaces all three sizes at once; the outer braces stand for the state and the inner ones
    // for its array. Before the first call the sizes are 0.
    RecordOf(this).compute = {{x, y, z}};
}

void CComputeShaderIfc::DeclareTGSMRaw(uint32_t number, uint32_t byteCount, uint32_t alignment)
{
    // A second declaration of the same number replaces the record but is counted again, so the
    // array's count can exceed the numbers in use.
    RecordOf(this).NoteStore(RecordOf(this).StoreTGSMDeclaration(number, {byteCount, alignment}));
}

ErrorCode CStreamOutputIfc::Create(SHADER_VERSION_TYPE, CStreamOutputIfc*&)
{
    // Fails on every call and leaves the builder pointer untouched, unlike the other Create
    // methods here, which write it in either case.
    return TARN_FAIL("stream output is described by a declaration");
}

} // namespace TARN
