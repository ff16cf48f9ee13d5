// A shader that has been assembled from text and translated, with the driver that it belongs to.
#pragma once

#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/il/text/il_text.h"

#include <gtest/gtest.h>

namespace TARN::Test
{

// Translates a shader once, during construction, and keeps the driver, object and status together
// for a test to query.
class CTranslatedShader
{
public:
    explicit CTranslatedShader(const SD3D10Shader& shader, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
        : m_driver(family), m_status(m_driver.Translate(shader, m_object))
    {
    }
    explicit CTranslatedShader(std::string_view text, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
        : CTranslatedShader(AssembleD3D10(text), family)
    {
    }

    bool Succeeded() const { return m_status.Succeeded(); }

    // Does not consult the status itself; IL() calls it only after Succeeded() holds.
    template <class Shader = CShader>
    Shader& Get() const
    {
        return m_object.GetShader<Shader>();
    }

    std::string IL() const { return Succeeded() ? PrintIL(Get().GetMainList()) : "(refused)"; }

private:
    // Keep this member order: initializing m_status runs Translate, which needs the driver and the
    // object already constructed, and reverse destruction lets the driver outlive the object.
    CD3D10Driver m_driver;
    CD3D10ShaderObject m_object;
    ErrorCode m_status;
};

} // namespace TARN::Test
