// What the six stage classes have in common: how they are created and cloned.
#pragma once

#include "compiler/shader/shader.h"

#include <tarn/input_states.h>
#include <tarn/output_records.h>

namespace TARN
{

/// A stage's own record is reference counted, so that clones share it as they share the program data.
///
/// Each stage has a compile entry for each generation of output record. An entry answers "busy" while another thread compiles
/// the same object and "failed" for everything else that goes wrong. A record that it has stored in `output` belongs to the
/// caller even then; before that point `output` is left alone.
template <class Stage, SHADER_TYPE Type>
class CStageShader : public CShader
{
public:
    /// Empty when out of memory.
    static CRefPtr<Stage> Create(CTarget* target, const SStageBindingInfo& bindingInfo, SHADER_VERSION_TYPE version)
    {
        return Initialized(new Stage(target, bindingInfo, version));
    }

    /// Null when the shader is of another stage. The phases of a hull shader must not be passed.
    static Stage* From(CShader& shader) { return shader.GetStage() == Type ? static_cast<Stage*>(&shader) : nullptr; }
    static const Stage* From(const CShader& shader) { return From(const_cast<CShader&>(shader)); }

    CRefPtr<CShader> Clone() override { return IsFinal() ? nullptr : CreateCopyUnchecked(); }
    /// A clone, also of a final program.
    CRefPtr<Stage> CreateCopyUnchecked() const { return Initialized(new Stage(static_cast<const Stage&>(*this))); }

protected:
    CStageShader(CTarget* target, const SStageBindingInfo& bindingInfo, SHADER_VERSION_TYPE version)
        : CShader(target, bindingInfo, version, Type)
    {
    }

    /// Duplicate, for the stages that have a CopyFrom.
    template <class Self>
    static CRefPtr<CShader> DuplicateOf(const Self& source, bool withInstructions)
    {
        CRefPtr<Stage> copy = Create(const_cast<CTarget*>(source.GetTarget()), source.GetBindingInfo(), source.GetVersion());
        return copy && copy->CopyFrom(source, withInstructions).Succeeded() ? copy : nullptr;
    }

private:
    static CRefPtr<Stage> Initialized(CRefPtr<Stage> shader)
    {
        return shader && static_cast<CStageShader&>(*shader).Initialize().Succeeded() ? shader : nullptr;
    }
};

} // namespace TARN
