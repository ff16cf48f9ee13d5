// Gives an IR instruction its operands in one line:
//
//     SetOperands(*add, "r10:sat f1 = -r2 |r4.3| f0");
//     SetOperands(*move, "r10.xz = r2.wzyx:rep tied=r6.yw");
//     SetOperands(*send, "r20 r30 = r2:16:packed #0.5:16 _ #7");
//
// Destinations stand left of the lone `=`, sources right of it, each in slot order. Register counts stay as the kind set them
// (a source that had none gets 1), and so does whatever the text doesn't mention.
//
//     r10      a register            r10.3    one element: as a source, scalar
//     r10.xz   write mask            r10.wzyx swizzle
//     -r2 |r2| modifiers             f3       the next flag operand, by its IR number
//     #5 #-1 #0xff #1.5              immediates; with a point, a float
//     _        leaves a slot alone   none     makes it absent
//     tied=r6  adds a tied source    implicit=r6  adds the implicit source
//
// Options follow after colons: a data type, on destinations only (f16 f32 f64 i8 ... u64 raw8 ... raw64 untyped); 16, 8
// (selector); packed; narrow; sat; rep (replicated); byte, word (views); sext, zext; e3 (an element that doesn't make it
// scalar); x2 (register count).
#pragma once

#include "ir/instruction.h"

#include <string_view>

namespace TARN
{

/// A mistake in the text fails the test.
void SetOperands(CIRInstruction& instruction, std::string_view text);

/// Gives every operand registers of its own: sources from r2 on, then the destinations. Absent sources become the immediate 1.
/// Flag destinations are f1 and flag sources f3 (the second subregisters), or start one lower when they span two flags.
/// Several flag destinations take f0, f1 and on, one each.
void AssignRegisters(CIRInstruction& instruction);

} // namespace TARN
