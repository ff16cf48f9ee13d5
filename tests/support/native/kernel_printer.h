// Machine code as text, one line an instruction, so that a test can state the code that it expects.
//
//     (+f0.1) add.sat (16) r10:f -r2.3<0>:f |r4|:f {q2 nomask}
//     cmp.lt.f0.0 (8) null:d r5<16;8,2>:w -3:w
//     dot4 (8) r3.x:f r1.4.wzyx:f r2<0>:f {a16}
//     mad (8) r9:f r1:f -r2:f r3.2<0>:f
//     math.sqrt (8) r1:f r2:f null:ud
//     send.sampler (16) r20:uw r12:ud m4 r8 h 0x40003
//     splitsend.surface (8) null:ud r12 r30 m1+2 r0 0x26e05
//     (-f0.0) if (8) jump=3 update=4
//
// Line: [(predicate)] mnemonic[.function][.condition.flag][.sat] (width) destination sources [{options}]
//
// Mnemonic   The emitter's method in lower case (mov, machigh, madrefine, ...). Further: sendc, splitsendc (conditional),
// endloop,
//            break, continue, halt, call, return, diverge, converge, jumpchannels, rejoin; op<number> for any other.
// Function   Math: rcp log exp sqrt rsq sin cos sincos div pow intdiv quotient remainder divseed sqrtseed.
//            Sends: sampler gateway samplerport render urb spawner query constant memory interpolator surface refine.
// Condition  eq ne gt ge lt le inc overflow unordered. A function or condition without a name is its number.
// Predicate  + or - (inverted), the flag, then .x .y .z .w .any4 .all4 ... .all32 unless the control is the normal one.
//
// Operand: [-][|]register[.subregister][<region>][.channels][|]:type
//
// Register   r10, null, a0, acc0, f1, ip, ce0 (channel enable), msg0, sp0, sr0 (state), cr0 (control), n0 (notification),
//            dep0, tm0 (timestamp), flow0, dbg0. Indirect: r[a0.2], r[a0.2+16], r[a0.2-32].
// Subregister Omitted when 0. In elements as the emitter takes them (64-bit types: dwords); .b3 for an odd byte offset.
// Region     Omitted when it is what the emitter gives by default. Destination: <stride>. Align1 source: <0> for a scalar,
//            else <v;w,h>, with * for v when each row has its own address. Align16 source: <v>. Replicated three-source: <0>.
// Channels   The write mask or swizzle, omitted when it is xyzw; .none for an empty mask. In madrefine and the seed functions
//            the special accumulator instead: .acc0 to .acc7, .noacc.
// Type       ud d uw w ub b df f uq q hf; for immediates codes 4, 5 and 6 are uv, vf and v.
// Immediate  d and w in decimal; f as the shortest decimal (1:f, -0.5:f, inf:f; a NaN in hex); everything else in hex
//            (0x1a:ud). A 16-bit type shows one half, or raw(0x1234):uw when the halves differ.
//
// A source whose fields were never written is left out, or is _ when another follows; so is null:ud as a scalar source, which
// has the same bits, and the unwritten destination of a branch or nop.
//
// The kernel adds {switch} by itself to a word that touches cr0. It also does when source 1 is absent and bits 9-12 of source
// 0's immediate are 8 (as in 0x1000), because those bits then read as the control register.
//
// Sends      After the operands: m<length>[+<second length>] r<response length> [h] [eot] and the remaining descriptor bits in
//            hex. A descriptor in a register shows as the operand (split sends: `a0 +<second length>`). A split send shows its
//            payloads without types. On LoomD ex=0x... is the extended descriptor; a plain send has it in the bits of source
//            0's region, so there it shows, in place of the region, unless those bits are the default region's.
// Branches   jump=<n> update=<n> in decimal, the latter omitted when 0: label ids, or signed distances once resolved (16-bit
//            fields from 0x8000 on are negative). An immediate operand that holds them shows as imm:<type>, but not the source
//            0 that LoomC and LoomD mark by themselves. `jump` shows its target as an ordinary immediate.
// Options    In this order: a16 (not in three-source words), q1 to q3, nib, nomask, the flag if it is neither f0.0 nor shown
//            elsewhere, accwr (sends: reuse; branches from LoomC on: branchctl), noclear, nocheck, atomic, switch, mark, and
//            bits=<four dwords> for every bit not yet accounted for that differs from the encoder's template.
//
// A compacted word is `compact 0x<16 digits>`, and sixteen zero bytes are `pad`.
#pragma once

#include "native/encoding/native_word.h"

#include <tarn/platform.h>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace TARN
{

class CNativeKernel;

std::string PrintWord(const SNativeWord& word, const PLATFORM_STR& platform);
/// Every line ends with a newline. With `expandsCompacted` a compacted instruction is printed in its full form.
std::string PrintCode(std::span<const uint8_t> code, const PLATFORM_STR& platform, bool expandsCompacted = false);
/// How many machine instructions the code holds, compacted or not, the padding after them left out.
uint32_t CountInstructions(std::span<const uint8_t> code);
/// One more than the highest general register that an instruction of the code reads or writes: each operand's registers
/// from its first byte to its last, and a send's payloads and response. Compacted words are read in their full form. An
/// indirect operand counts no register, since which it reaches is known only at run time, nor does the move that only lets
/// another thread run.
uint32_t CountRegistersUsed(std::span<const uint8_t> code, const PLATFORM_STR& platform);
/// The kernel's buffer from a byte offset on.
std::string PrintKernel(const CNativeKernel& kernel, uint32_t fromOffset = 0);

/// The text to compare a printed kernel with: EXPECT_EQ(PrintKernel(kernel), Listing({"mov (8) r1:ud r2:ud", ...})).
std::string Listing(std::initializer_list<std::string_view> lines);

} // namespace TARN
