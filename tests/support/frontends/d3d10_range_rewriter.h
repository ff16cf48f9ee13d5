// Rewrites a Direct3D 10 or 11 shader of model 4.0 to 5.0 as the model 5.1 shader that means the same, as a Direct3D 12
// compiler would have written it: each binding declared as a range in a register space, and each operand that names a binding
// naming its range and the register in it.
//
//     const SRangeRewrite rewrite = RewriteWithRanges(shader, RANGE_FORM::WIDE);
//     if (rewrite.refusal.empty()) ... rewrite.shader ...
#pragma once

#include "frontends/d3d10/tokens/token_format.h"
#include "tests/support/frontends/d3d10_container.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TARN::Test
{

enum class RANGE_FORM : uint8_t
{
    /// Each register a range of its own in space 0; the ranges of a register file are numbered in the order of their
    /// declarations.
    SINGLE_REGISTER,
    /// Each register inside a wider range in a nonzero space of its own, with an id, bounds and a space that differ from its
    /// number.
    WIDE,
    /// As single registers, but the constant buffers take ids from the slot of the immediate constants on, and past it.
    HIGH_BUFFER_IDS,
};

/// Where a register of the given program lies in the rewritten one. Its number stays the same: a generation without a
/// pipeline layout reaches the binding-table entry of a register's number, whatever its range and space.
struct SRangedRegister
{
    D3D10_OPERAND_TYPE type = D3D10_OPERAND_TYPE::RESOURCE;
    uint32_t number = 0;
    uint32_t id = 0;
    uint32_t space = 0;
    uint32_t first = 0;
    uint32_t last = 0;
};

struct SRangeRewrite
{
    /// The rewritten program, with the signatures of the given one; empty where the rewrite refused.
    SD3D10Shader shader;
    std::vector<SRangedRegister> registers;
    /// Why the program cannot be rewritten; empty where it was.
    std::string refusal;
};

SRangeRewrite RewriteWithRanges(const SD3D10Shader& shader, RANGE_FORM form);

/// The register of the given program that a range and register of the rewritten one stand for; null where none does.
const SRangedRegister* FindRangedRegister(const std::vector<SRangedRegister>& registers, D3D10_OPERAND_TYPE type, uint32_t space,
                                          uint32_t reg);

} // namespace TARN::Test
