/*
 * Carries out single instructions for one invocation of the reference, as a switch over the
 * opcode. Most cases name only the arithmetic of one channel and leave reading, modifiers,
 * flushing, saturation and the destination mask to the header's helpers, whose source kind decides
 * how the bits are treated. Flow cases change the program counter, memory cases change surfaces
 * that the invocations of a draw share, and the rest change registers, outputs or emissions.
 * Failures are not returned: they are reported through the shared stop object, which ends the run.
 */
#include "tests/support/frontends/d3d10_reference_invocation.h"

namespace TARN::Test::D3D10Reference
{
namespace
{

// ---- Running ------------------------------------------------------------------------------------------------------------

bool WritesMemory(OPCODE opcode)
{
    using enum OPCODE;
    // The range test counts every opcode numbered between these two as a writer of memory, so it
    // depends on the enumeration keeping the atomics together and other instructions out of that
    // stretch.
    const auto number = static_cast<uint32_t>(opcode);
    return opcode == STORE_UAV_TYPED || opcode == STORE_RAW || opcode == STORE_STRUCTURED ||
           (number >= static_cast<uint32_t>(ATOMIC_AND) && number <= static_cast<uint32_t>(IMM_ATOMIC_UMIN));
}

} // namespace

// Returns true only for a barrier that synchronizes threads, on which `RunToBarrier` hands control
// back. `Step` has already moved the program counter past the instruction, so a case that does not
// jump simply goes on to the next one, and a call can save the counter as its return address.
bool CInvocation::Execute(const SInstruction& instruction)
{
    using enum OPCODE;
    using std::bit_cast;
    // The whole instruction is skipped, so an atomic with a result leaves its destination register
    // as it was too. False only says that this is no barrier; the invocation runs on.
    if (m_result.isDiscarded && WritesMemory(instruction.opcode))
        return false;
    // Reinterprets the same 32 bits as signed: 0xFFFFFFFF becomes -1. Registers hold plain bits,
    // so signedness is chosen by each case.
    const auto i32 = [](uint32_t bits) { return static_cast<int32_t>(bits); };
    switch (instruction.opcode)
    {
    // Float arithmetic.
    case ADD: FloatMap(instruction, 2, [](float a, float b, float) { return a + b; }); break;
    case MUL: FloatMap(instruction, 2, [](float a, float b, float) { return a * b; }); break;
    // No guard against a zero divisor is needed: IEEE division gives an infinity, and the NaN of 0
    // / 0 becomes the GPU's NaN in `FloatMap`.
    case DIV: FloatMap(instruction, 2, [](float a, float b, float) { return a / b; }); break;
    case MAD: {
        // The product rounds before the sum, and flushes as a result of its own.
        const bool flushes = m_environment.flushesDenormals;
        // `FloatMap` flushes only sources and the final result, so the product in between has to
        // be flushed here. With flushing, 2^-70 * 2^-60 = 2^-130 is subnormal and counts as 0, so
        // adding 2^-126 gives exactly 2^-126.
        FloatMap(instruction, 3, [flushes](float a, float b, float c) {
            float product = a * b;
            // The sign survives the flush: a product of -2^-130 becomes -0, which matters when the
            // addend is a zero as well.
            if (flushes && std::fpclassify(product) == FP_SUBNORMAL)
                product = std::copysign(0.0f, product);
            return product + c;
        });
        break;
    }
    case MIN: FloatChoice(instruction, /*isMaximum=*/false); break;
    case MAX: FloatChoice(instruction, /*isMaximum=*/true); break;
    case DP2: DotProduct(instruction, 2); break;
    case DP3: DotProduct(instruction, 3); break;
    case DP4: DotProduct(instruction, 4); break;
    case EXP: FloatMap(instruction, 1, [](float a, float, float) { return std::exp2(a); }); break;
    case LOG: FloatMap(instruction, 1, [](float a, float, float) { return std::log2(a); }); break;
    case SQRT: FloatMap(instruction, 1, [](float a, float, float) { return std::sqrt(a); }); break;
    case RSQ:
        // A zero source gives an infinity of the same sign, and a negative one a NaN that
        // `FloatMap` replaces with the GPU's.
        FloatMap(instruction, 1, [](float a, float, float) {
            // Rounded once, from the exact reciprocal square root.
            return static_cast<float>(1.0 / std::sqrt(static_cast<double>(a)));
        });
        break;
    case RCP: FloatMap(instruction, 1, [](float a, float, float) { return 1.0f / a; }); break;
    // Subtracting the floor keeps negative sources non-negative: -0.25 gives -0.25 - (-1) = 0.75.
    // An infinity gives a NaN, as infinity minus infinity.
    case FRC: FloatMap(instruction, 1, [](float a, float, float) { return a - std::floor(a); }); break;
    // Follows the current rounding mode of the host, which by default takes ties to even: 2.5
    // gives 2 and 3.5 gives 4.
    case ROUND_NE: FloatMap(instruction, 1, [](float a, float, float) { return std::nearbyint(a); }); break;
    case ROUND_NI: FloatMap(instruction, 1, [](float a, float, float) { return std::floor(a); }); break;
    case ROUND_PI: FloatMap(instruction, 1, [](float a, float, float) { return std::ceil(a); }); break;
    case ROUND_Z: FloatMap(instruction, 1, [](float a, float, float) { return std::trunc(a); }); break;
    // The two destinations come first, sine then cosine, so the angle is operand 2. Both results
    // are complete before either is written, since a destination may be the angle's own register.
    // A null destination has an empty mask and is passed over by `Write`.
    case SINCOS: {
        const SILValue angle = FlushedIfAsked(Source(instruction, 2, KIND::FLOAT));
        SILValue sine;
        SILValue cosine;
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            sine.bits[channel] = AsBits(std::sin(angle.Float(channel)));
            cosine.bits[channel] = AsBits(std::cos(angle.Float(channel)));
        }
        Write(instruction, 0, WithGpuNaNs(FlushedIfAsked(sine)), KIND::FLOAT);
        Write(instruction, 1, WithGpuNaNs(FlushedIfAsked(cosine)), KIND::FLOAT);
        break;
    }
    case EQ: FloatCompare(instruction, [](float a, float b) { return a == b; }); break;
    // With a NaN on either side this is the one float comparison that holds; the equal, less and
    // greater-or-equal forms all fail.
    case NE: FloatCompare(instruction, [](float a, float b) { return !(a == b); }); break;
    case LT: FloatCompare(instruction, [](float a, float b) { return a < b; }); break;
    case GE: FloatCompare(instruction, [](float a, float b) { return a >= b; }); break;
    // Bits pass unchanged apart from modifiers and saturation: nothing is flushed and no NaN is
    // replaced, because the register may hold an integer.
    case MOV: Write(instruction, 0, Source(instruction, 1, KIND::FLOAT), KIND::FLOAT); break;
    case MOVC: {
        // Read as an integer, so any set bit selects the first value: the pattern of -0.0,
        // 0x80000000, counts as true, although as a float it equals zero.
        const SILValue condition = Source(instruction, 1, KIND::INTEGER);
        const SILValue whenTrue = Source(instruction, 2, KIND::FLOAT);
        const SILValue whenFalse = Source(instruction, 3, KIND::FLOAT);
        SILValue result;
        for (uint32_t channel = 0; channel < 4; ++channel)
            result.bits[channel] = condition.bits[channel] != 0 ? whenTrue.bits[channel] : whenFalse.bits[channel];
        Write(instruction, 0, result, KIND::FLOAT);
        break;
    }
    // Destinations 0 and 1 receive the sources in order, or exchanged where the condition's
    // channel is not zero: with 5 and 7, a condition of 1 gives 7 and 5. Both results are built
    // from copies first, since the usual swap names its sources as its destinations.
    case SWAPC: {
        const SILValue condition = Source(instruction, 2, KIND::INTEGER);
        const SILValue a = Source(instruction, 3, KIND::FLOAT);
        const SILValue b = Source(instruction, 4, KIND::FLOAT);
        SILValue first;
        SILValue second;
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            const bool swaps = condition.bits[channel] != 0;
            first.bits[channel] = swaps ? b.bits[channel] : a.bits[channel];
            second.bits[channel] = swaps ? a.bits[channel] : b.bits[channel];
        }
        Write(instruction, 0, first, KIND::FLOAT);
        Write(instruction, 1, second, KIND::FLOAT);
        break;
    }

    // Conversions.
    case FTOI:
        // The source is read as a float so that negation and absolute value act on its sign bit
        // before the conversion. The result is written as an integer, which keeps saturation from
        // clamping its bits.
        IntegerMap(
            instruction, 1, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return FloatToInt(AsFloat(a)); }, 1, KIND::FLOAT);
        break;
    case FTOU:
        IntegerMap(
            instruction, 1, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return FloatToUnsigned(AsFloat(a)); }, 1, KIND::FLOAT);
        break;
    // Integers convert whole: their bits are no denormals to flush.
    case ITOF:
    // Negation here is that of an integer, applied before the conversion. The source 0xFFFFFFFF
    // gives -1.0 when signed, and 4294967296.0 when unsigned, as 2^32 - 1 has no exact float.
    case UTOF: {
        // The results are floats, which a saturating conversion clamps.
        const SILValue source = Source(instruction, 1, KIND::INTEGER);
        SILValue result;
        for (uint32_t channel = 0; channel < 4; ++channel)
            result.bits[channel] = AsBits(instruction.opcode == ITOF ? static_cast<float>(i32(source.bits[channel]))
                                                                     : static_cast<float>(source.bits[channel]));
        Write(instruction, 0, result, KIND::FLOAT);
        break;
    }
    case F32TOF16:
        IntegerMap(
            instruction, 1, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return FloatToHalf(a); }, 1, KIND::FLOAT);
        break;
    // Only the low half of each channel is converted, whatever the upper 16 bits hold: 0xABCD3C00
    // reads as the half 0x3C00, which is 1.0.
    case F16TOF32: {
        const SILValue source = Source(instruction, 1, KIND::INTEGER);
        SILValue result;
        for (uint32_t channel = 0; channel < 4; ++channel)
            result.bits[channel] = HalfToFloat(source.bits[channel] & 0xFFFF);
        Write(instruction, 0, result, KIND::FLOAT);
        break;
    }

    // Integer and bit arithmetic.
    case IADD: IntegerMap(instruction, 2, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return a + b; }); break;
    // Unsigned subtraction wraps without undefined behaviour, so 0x80000000 negates to itself.
    case INEG: IntegerMap(instruction, 1, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return 0u - a; }); break;
    case IMAD:
    // One body serves both signs, as the low 32 bits of a product do not depend on signedness: -1
    // * 3 + 5 is 0xFFFFFFFD + 5, which wraps to 2.
    case UMAD: IntegerMap(instruction, 3, [](uint32_t a, uint32_t b, uint32_t c, uint32_t) { return a * b + c; }); break;
    // The high word goes to destination 0 and the low word to destination 1. Only the high word
    // differs from the unsigned form: 0xFFFFFFFF times 1 has the high word 0xFFFFFFFF here and 0
    // there.
    case IMUL:
        IntegerPair(instruction, [](uint32_t a, uint32_t b) {
            // Widening one factor makes the multiplication 64 bits wide; its magnitude is at most
            // 2^62, so it cannot overflow.
            const auto product = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int32_t>(b));
            return std::pair{static_cast<uint32_t>(product >> 32), static_cast<uint32_t>(product)};
        });
        break;
    case UMUL:
        IntegerPair(instruction, [](uint32_t a, uint32_t b) {
            const uint64_t product = static_cast<uint64_t>(a) * b;
            return std::pair{static_cast<uint32_t>(product >> 32), static_cast<uint32_t>(product)};
        });
        break;
    // Quotient to destination 0, remainder to destination 1: 7 by 2 gives 3 and 1. A zero divisor
    // sets all bits of both and must be caught first, as integer division by zero is undefined in
    // C++.
    case UDIV:
        IntegerPair(instruction, [](uint32_t a, uint32_t b) {
            return b == 0 ? std::pair{g_cAllBits, g_cAllBits} : std::pair{a / b, a % b};
        });
        break;
    // The sum wrapped exactly when it is below a source: 0xFFFFFFFF + 2 gives 1 and a carry. Carry
    // and borrow are the number 1, to be added on, and not a comparison's truth value.
    case UADDC: IntegerPair(instruction, [](uint32_t a, uint32_t b) { return std::pair{a + b, uint32_t{a + b < a}}; }); break;
    case USUBB: IntegerPair(instruction, [](uint32_t a, uint32_t b) { return std::pair{a - b, uint32_t{a < b}}; }); break;
    // Shifts count by the low five bits alone, so 33 shifts by 1. The mask also keeps the C++
    // shift defined, which a count of 32 or more would not be.
    case ISHL: IntegerMap(instruction, 2, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return a << (b & 31); }); break;
    case USHR: IntegerMap(instruction, 2, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return a >> (b & 31); }); break;
    // Shifting the signed value copies the sign downwards: 0x80000000 by 4 gives 0xF8000000, where
    // the unsigned shift gives 0x08000000.
    case ISHR:
        IntegerMap(instruction, 2,
                   [&](uint32_t a, uint32_t b, uint32_t, uint32_t) { return static_cast<uint32_t>(i32(a) >> (b & 31)); });
        break;
    case AND: IntegerMap(instruction, 2, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return a & b; }); break;
    case OR: IntegerMap(instruction, 2, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return a | b; }); break;
    case XOR: IntegerMap(instruction, 2, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return a ^ b; }); break;
    case NOT: IntegerMap(instruction, 1, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return ~a; }); break;
    // Order depends on the signed reading: of 0xFFFFFFFF and 1 the signed minimum is 0xFFFFFFFF,
    // as -1, and the unsigned minimum is 1.
    case IMIN:
        IntegerMap(instruction, 2, [&](uint32_t a, uint32_t b, uint32_t, uint32_t) { return i32(b) < i32(a) ? b : a; });
        break;
    case IMAX:
        IntegerMap(instruction, 2, [&](uint32_t a, uint32_t b, uint32_t, uint32_t) { return i32(b) > i32(a) ? b : a; });
        break;
    case UMIN: IntegerMap(instruction, 2, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return std::min(a, b); }); break;
    case UMAX: IntegerMap(instruction, 2, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return std::max(a, b); }); break;
    case IEQ: IntegerMap(instruction, 2, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return Truth(a == b); }); break;
    case INE: IntegerMap(instruction, 2, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return Truth(a != b); }); break;
    case ILT:
        IntegerMap(instruction, 2, [&](uint32_t a, uint32_t b, uint32_t, uint32_t) { return Truth(i32(a) < i32(b)); });
        break;
    case IGE:
        IntegerMap(instruction, 2, [&](uint32_t a, uint32_t b, uint32_t, uint32_t) { return Truth(i32(a) >= i32(b)); });
        break;
    case ULT: IntegerMap(instruction, 2, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return Truth(a < b); }); break;
    case UGE: IntegerMap(instruction, 2, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return Truth(a >= b); }); break;
    case COUNTBITS:
        IntegerMap(instruction, 1,
                   [](uint32_t a, uint32_t, uint32_t, uint32_t) { return static_cast<uint32_t>(std::popcount(a)); });
        break;
    case FIRSTBIT_HI: IntegerMap(instruction, 1, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return FirstBitHigh(a); }); break;
    case FIRSTBIT_LO: IntegerMap(instruction, 1, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return FirstBitLow(a); }); break;
    case FIRSTBIT_SHI:
        IntegerMap(instruction, 1, [](uint32_t a, uint32_t, uint32_t, uint32_t) { return FirstBitSignedHigh(a); });
        break;
    case UBFE:
    case IBFE: {
        const bool isSigned = instruction.opcode == IBFE;
        // The operands come as width, offset and value, with the value last. Both opcodes share
        // the path and differ only in the flag handed to `ExtractBits`.
        IntegerMap(instruction, 3, [isSigned](uint32_t width, uint32_t offset, uint32_t value, uint32_t) {
            return ExtractBits(width, offset, value, isSigned);
        });
        break;
    }
    case BFI:
        // The only case that fills all four source slots of `IntegerMap`.
        IntegerMap(instruction, 4, [](uint32_t w, uint32_t o, uint32_t i, uint32_t b) { return InsertBits(w, o, i, b); });
        break;
    case BFREV:
        IntegerMap(instruction, 1, [](uint32_t a, uint32_t, uint32_t, uint32_t) {
            uint32_t reversed = 0;
            // Bit n moves to bit 31 - n: 0x6, with bits 1 and 2 set, becomes 0x60000000, with bits
            // 30 and 29.
            for (uint32_t bit = 0; bit < 32; ++bit)
                reversed |= (a >> bit & 1) << (31 - bit);
            return reversed;
        });
        break;

    // Doubles.
    case DADD: DoubleMap(instruction, 2, [](double a, double b, double) { return a + b; }); break;
    // Registers hold two doubles, in x and y and in z and w, low word first, so these operations
    // run twice and not four times.
    case DMUL: DoubleMap(instruction, 2, [](double a, double b, double) { return a * b; }); break;
    case DDIV: DoubleMap(instruction, 2, [](double a, double b, double) { return a / b; }); break;
    // Rounds once, after the sum, unlike the float MAD above, whose product is rounded on its own.
    case DFMA: DoubleMap(instruction, 3, [](double a, double b, double c) { return std::fma(a, b, c); }); break;
    case DRCP: DoubleMap(instruction, 1, [](double a, double, double) { return 1.0 / a; }); break;
    case DMIN: DoubleMap(instruction, 2, [](double a, double b, double) { return DoubleMinimumOf(a, b); }); break;
    case DMAX: DoubleMap(instruction, 2, [](double a, double b, double) { return DoubleMaximumOf(a, b); }); break;
    // Reading as a double confines the modifiers to the odd channels, where the signs are; writing
    // as an integer leaves saturation out.
    case DMOV: Write(instruction, 0, Source(instruction, 1, KIND::DOUBLE), KIND::INTEGER); break;
    case DMOVC: {
        const SILValue condition = Source(instruction, 1, KIND::INTEGER);
        const SILValue whenTrue = Source(instruction, 2, KIND::DOUBLE);
        const SILValue whenFalse = Source(instruction, 3, KIND::DOUBLE);
        SILValue result;
        // Both words of a double must come from the same source, so channels 0 and 1 follow the
        // condition's channel 0, and channels 2 and 3 its channel 2: for channel 3, 3 / 2 * 2 = 2.
        for (uint32_t channel = 0; channel < 4; ++channel)
            result.bits[channel] = condition.bits[channel / 2 * 2] != 0 ? whenTrue.bits[channel] : whenFalse.bits[channel];
        Write(instruction, 0, result, KIND::INTEGER);
        break;
    }
    case DEQ: FromDoubles(instruction, 2, [](double a, double b) { return Truth(a == b); }); break;
    case DNE: FromDoubles(instruction, 2, [](double a, double b) { return Truth(!(a == b)); }); break;
    case DLT: FromDoubles(instruction, 2, [](double a, double b) { return Truth(a < b); }); break;
    case DGE: FromDoubles(instruction, 2, [](double a, double b) { return Truth(a >= b); }); break;
    case DTOF:
        // The float kind asks `FromDoubles` for flushing, the GPU's NaN and saturation, none of
        // which the integer results around it may have.
        FromDoubles(
            instruction, 1, [](double a, double) { return AsBits(static_cast<float>(a)); }, KIND::FLOAT);
        break;
    case DTOI: FromDoubles(instruction, 1, [](double a, double) { return DoubleToInt(a); }); break;
    case DTOU: FromDoubles(instruction, 1, [](double a, double) { return DoubleToUnsigned(a); }); break;
    // The kind decides whether a negated source flips a sign bit or is negated as an integer. The
    // conversions themselves are exact, as a double holds every float and every 32-bit integer.
    case FTOD: ToDoubles(instruction, KIND::FLOAT, [](uint32_t a) { return static_cast<double>(AsFloat(a)); }); break;
    case ITOD: ToDoubles(instruction, KIND::INTEGER, [&](uint32_t a) { return static_cast<double>(i32(a)); }); break;
    case UTOD: ToDoubles(instruction, KIND::INTEGER, [](uint32_t a) { return static_cast<double>(a); }); break;

    // Flow.
    case IF:
        // The target must lie past a matching ELSE: that marker is run only when the true branch
        // reaches its end, and it jumps away.
        if (!Test(instruction, 0))
            Jump(instruction.target);
        break;
    case ELSE: Jump(instruction.target); break;
    case ENDIF:
    case LOOP:
    case CASE:
    case DEFAULT:
    case ENDSWITCH:
    case NOP:
    // These only mark places, yet each one run counts as a step. Running into CASE or DEFAULT is
    // how one case of a switch falls through to the next; `Switch` itself enters just past the
    // label.
    case LABEL: break;
    // Jumps without a condition, so a loop whose exits are never taken runs until `Step` meets the
    // step limit and stops the run.
    case ENDLOOP: Jump(instruction.target); break;
    case BREAK: Jump(instruction.breakTarget); break;
    case BREAKC:
        if (Test(instruction, 0))
            Jump(instruction.breakTarget);
        break;
    case CONTINUE: Jump(instruction.continueTarget); break;
    case CONTINUEC:
        if (Test(instruction, 0))
            Jump(instruction.continueTarget);
        break;
    case SWITCH: Switch(instruction); break;
    // The label is operand 0 here, but operand 1 of the conditional form, whose operand 0 is the
    // condition.
    case CALL: Call(instruction, 0); break;
    case CALLC:
        if (Test(instruction, 0))
            Call(instruction, 1);
        break;
    case FCALL: CallThroughInterface(instruction); break;
    // Ends the invocation only when no call is open; otherwise it resumes after the innermost
    // call.
    case RET: Return(); break;
    case RETC:
        if (Test(instruction, 0))
            Return();
        break;
    case DISCARD:
        if (Test(instruction, 0))
        {
            // The pixel runs on as a helper of its quad's derivatives, and writes no memory.
            m_result.isDiscarded = true;
        }
        break;
    // The flags say whether a vertex is emitted, whether the strip is cut, and whether operand 0
    // names a stream; without one, stream 0 is meant. With both, the vertex is recorded before the
    // cut and so still belongs to the strip.
    case EMIT: Emit(instruction, true, false, false); break;
    case CUT: Emit(instruction, false, true, false); break;
    case EMIT_THEN_CUT: Emit(instruction, true, true, false); break;
    case EMIT_STREAM: Emit(instruction, true, false, true); break;
    case CUT_STREAM: Emit(instruction, false, true, true); break;
    case EMIT_THEN_CUT_STREAM: Emit(instruction, true, true, true); break;
    // A barrier without the threads bit runs on like a NOP. With it, the counter already points
    // past the barrier, so the next run continues behind it.
    case SYNC: return Bits(instruction.token, g_cSyncThreadsBit, 1) != 0;

    // Memory.
    case LD: LoadTexel(instruction, false, false); break;
    case LD_MS: LoadTexel(instruction, false, true); break;
    // A view takes neither a mip level nor the instruction's offsets; the multisampled load above
    // reads its sample index from operand 3.
    case LD_UAV_TYPED: LoadTexel(instruction, true, false); break;
    case STORE_UAV_TYPED: StoreTexel(instruction); break;
    // The number is how many operands form the address: one byte address for raw memory, an
    // element and a byte within it for structured memory. It also fixes where the memory or the
    // stored value follows.
    case LD_RAW: LoadWords(instruction, 1); break;
    case LD_STRUCTURED: LoadWords(instruction, 2); break;
    case STORE_RAW: StoreWords(instruction, 1); break;
    case STORE_STRUCTURED: StoreWords(instruction, 2); break;
    case BUFINFO: BufferInfo(instruction); break;
    case SAMPLE_INFO: SampleInfo(instruction); break;
    case SAMPLE_POS: SamplePosition(instruction); break;
    case EVAL_SNAPPED:
    case EVAL_SAMPLE_INDEX:
    case EVAL_CENTROID: EvaluateAt(instruction); break;
    case RESINFO: ResourceInfo(instruction); break;
    case SAMPLE:
    case SAMPLE_L:
    case SAMPLE_B:
    // All four forms read the same texel: `Sample` stops the run unless the texture has one level
    // and the filter is point, so the level, bias and gradient operands are never looked at.
    case SAMPLE_D: Sample(instruction, std::nullopt); break;
    case SAMPLE_C:
    // Operand 4 holds the reference value, right after the sampler in operand 3.
    case SAMPLE_C_LZ: Sample(instruction, 4); break;
    case GATHER4: Gather(instruction, std::nullopt, std::nullopt); break;
    case GATHER4_C: Gather(instruction, std::nullopt, 4); break;
    // The offsets in operand 2 push the resource and the sampler to operands 3 and 4, which is why
    // the comparing form below finds its reference in operand 5.
    case GATHER4_PO: Gather(instruction, 2, std::nullopt); break;
    case GATHER4_PO_C: Gather(instruction, 2, 5); break;
    // False means that no old value is returned and the memory is operand 0. Outside the surface
    // the function is not called and nothing is stored.
    case ATOMIC_AND: Atomic(instruction, false, [](uint32_t old, uint32_t a, uint32_t) { return old & a; }); break;
    case ATOMIC_OR: Atomic(instruction, false, [](uint32_t old, uint32_t a, uint32_t) { return old | a; }); break;
    case ATOMIC_XOR: Atomic(instruction, false, [](uint32_t old, uint32_t a, uint32_t) { return old ^ a; }); break;
    case ATOMIC_IADD: Atomic(instruction, false, [](uint32_t old, uint32_t a, uint32_t) { return old + a; }); break;
    case ATOMIC_IMAX:
        Atomic(instruction, false, [&](uint32_t old, uint32_t a, uint32_t) { return i32(a) > i32(old) ? a : old; });
        break;
    case ATOMIC_IMIN:
        Atomic(instruction, false, [&](uint32_t old, uint32_t a, uint32_t) { return i32(a) < i32(old) ? a : old; });
        break;
    case ATOMIC_UMAX: Atomic(instruction, false, [](uint32_t old, uint32_t a, uint32_t) { return std::max(old, a); }); break;
    case ATOMIC_UMIN: Atomic(instruction, false, [](uint32_t old, uint32_t a, uint32_t) { return std::min(old, a); }); break;
    // The comparand precedes the new value. A mismatch writes the old word back, which leaves the
    // memory as it was: an old 5 with comparand 5 and value 9 becomes 9, with comparand 4 it stays
    // 5.
    case ATOMIC_CMP_STORE:
        Atomic(instruction, false, [](uint32_t old, uint32_t compare, uint32_t value) { return old == compare ? value : old; });
        break;
    // True moves the memory to operand 1, as operand 0 receives the old word in every written
    // channel, or 0 outside the surface.
    case IMM_ATOMIC_AND: Atomic(instruction, true, [](uint32_t old, uint32_t a, uint32_t) { return old & a; }); break;
    case IMM_ATOMIC_OR: Atomic(instruction, true, [](uint32_t old, uint32_t a, uint32_t) { return old | a; }); break;
    case IMM_ATOMIC_XOR: Atomic(instruction, true, [](uint32_t old, uint32_t a, uint32_t) { return old ^ a; }); break;
    case IMM_ATOMIC_IADD: Atomic(instruction, true, [](uint32_t old, uint32_t a, uint32_t) { return old + a; }); break;
    case IMM_ATOMIC_EXCH: Atomic(instruction, true, [](uint32_t, uint32_t a, uint32_t) { return a; }); break;
    case IMM_ATOMIC_IMAX:
        Atomic(instruction, true, [&](uint32_t old, uint32_t a, uint32_t) { return i32(a) > i32(old) ? a : old; });
        break;
    case IMM_ATOMIC_IMIN:
        Atomic(instruction, true, [&](uint32_t old, uint32_t a, uint32_t) { return i32(a) < i32(old) ? a : old; });
        break;
    case IMM_ATOMIC_UMAX: Atomic(instruction, true, [](uint32_t old, uint32_t a, uint32_t) { return std::max(old, a); }); break;
    case IMM_ATOMIC_UMIN: Atomic(instruction, true, [](uint32_t old, uint32_t a, uint32_t) { return std::min(old, a); }); break;
    // The old word is returned whether or not the exchange happened; the shader learns the outcome
    // by comparing it with its comparand.
    case IMM_ATOMIC_CMP_EXCH:
        Atomic(instruction, true, [](uint32_t old, uint32_t compare, uint32_t value) { return old == compare ? value : old; });
        break;
    // An allocation gives the counter before raising it, a consumption after lowering it, so the
    // two undo each other: from 3, allocating gives 3 and leaves 4, then consuming gives 3 and
    // leaves 3.
    case IMM_ATOMIC_ALLOC: Counter(instruction, true); break;
    case IMM_ATOMIC_CONSUME: Counter(instruction, false); break;
    // Derivatives and level-of-detail queries have no case, as they need the whole quad and are
    // completed through `FinishDerivative` and `FinishLevelOfDetail`. Any opcode that arrives here
    // stops the run with its number instead of being passed over.
    default: m_stop.Stop("opcode " + std::to_string(static_cast<uint32_t>(instruction.opcode))); break;
    }
    return false;
}

} // namespace TARN::Test::D3D10Reference
