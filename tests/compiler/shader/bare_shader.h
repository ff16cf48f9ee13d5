// A shader object of any stage that adds nothing to the base class.
#pragma once

#include "compiler/shader/shader.h"
#include "il/instruction_builder.h"
#include "il/instruction_list.h"
#include "tests/support/compiler/test_target.h"

#include <vector>

namespace TARN
{

class CBareShader final : public CShader
{
public:
    static CRefPtr<CShader> Create(CTarget* target, SHADER_VERSION_TYPE version = SHADER_VERSION_TYPE::VERSION_4,
                                   SHADER_TYPE stage = SHADER_TYPE::VERTEX)
    {
        return Initialized(new CBareShader(target, SStageBindingInfo::FromStageLayout(MakeStageLayout()), version, stage));
    }

    // The copy goes through the same initialization as a new shader, and the result is null if
    // that fails.
    CRefPtr<CShader> Clone() override { return Initialized(new CBareShader(*this)); }

private:
    using CShader::CShader;

    // Takes over the new object, so a failed step releases it and the caller gets null. The order
    // of the && keeps a null object from being used and runs Initialize before the stage
    // declarations.
    static CRefPtr<CShader> Initialized(CRefPtr<CBareShader> shader)
    {
        const bool succeeded =
            shader && shader->Initialize().Succeeded() && shader->CreateStageDeclarations({32, 32, 32, 32}).Succeeded();
        return succeeded ? shader : nullptr;
    }
};

class BareShaderTest : public testing::Test
{
protected:
    template <class... Operands>
    void Emit(const CILOperation& operation, const Operands&... operands)
    {
        // Each call opens a new emitter on the same shader. A failed ASSERT leaves only this
        // function, not the calling test.
        CILEmitter emit(*shader);
        emit(operation, operands...);
        ASSERT_EQ(emit.Status(), ErrorCode::Ok());
    }

    // Declared before the shader, which is created with its address, so that it is constructed
    // first and destroyed last.
    CTestTarget target;
    CRefPtr<CShader> shader = CBareShader::Create(&target);
};

using Words = std::vector<uint32_t>;

} // namespace TARN
