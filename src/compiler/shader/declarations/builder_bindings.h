// The ranges of the bindings that a client declares through a builder.
#pragma once

namespace TARN
{

class CShader;

/// A builder's declarations give their bindings no ranges, so a client of a builder names each binding by its number. From
/// version 5 on, where an operand names a register of a range, each declared resource, view, sampler and buffer becomes the
/// range of its own register alone: a range of none would read every binding at register 0.
void BindEachAtItsNumber(CShader& shader);

} // namespace TARN
