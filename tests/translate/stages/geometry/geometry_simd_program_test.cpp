/*
 * Translates short geometry shader programs and compares the whole printed result, character for
 * character, with the listing that a table expects, once for each of two core families. A table
 * row carries the declarations, the layer settings and the input program; the listings for strips
 * counted at run time are joined from shared string pieces whose label numbers have to line up.
 * For each family and row the loop builds a new bench, puts the declarations, the program data
 * flag, the workaround and the settings on it, and only then translates and reads the text.
 * Registers and labels are compared by number, so one more register in a prologue moves the
 * numbers in the rest of that listing.
 */
#include "translate/stages/geometry/geometry_simd_translator.h"

#include "tests/translate/stages/geometry/geometry_simd_bench.h"

namespace TARN
{

namespace
{

// ---- Whole programs

TEST(GeometrySimdProgram, EmitsCutsStreamsAndCountsOnEachGeneration)
{
    // Each shader writes the position o0 from input register 0 of its vertices; the settings say how the vertices are
    // counted and how the inputs arrive.
    struct SCase
    {
        // Goes into the failure trace. It is what tells the two run-time strip rows apart there,
        // as they share primitive, topology, maximum, settings and il.
        const char* name;
        // Has to agree with settings.inputVertexCount, which is given separately: 1 for a point, 3
        // for a triangle, 6 for a triangle with adjacency.
        GSHADER_INPUT_PRIMITIVE_TYPE input;
        // Decides whether requested cut bits cost anything. A strip counted at run time gets the
        // control dword cd0 and starts its vertices at slot 4; a point list with the same request
        // gets no cd0, starts at slot 2, and its CUT leaves no instruction in the listing.
        TOPOLOGY output;
        // The declared limit, not the number emitted: the strip row counted at compile time
        // declares 3 and emits two. In the rows counted at run time it is the operand of the
        // compare that follows an emit, where a lane whose count has reached it halts.
        uint32_t maxVertices;
        // emitCount has to match the emits in il, with EMIT_THEN_CUT counting as one, so "EMIT"
        // followed by "EMIT_THEN_CUT" is 2. Rows that count at run time leave it out. The loop
        // also reads inputMode and isInstanced from here to build the bench and to declare the
        // invocations.
        SGeometryLayerSettings settings;
        // v0{n} reads input 0 of vertex n. With pushed inputs a vertex takes two elements, so
        // v0{1} turns up as v2 in the listing; in the instanced row v0{1} becomes a read through
        // ih0.1, repeated for each of the four channels.
        const char* il;
        // A std::string rather than a literal because the run-time rows are joined from the pieces
        // below. The text has to match to the last newline, including the "end" mark, which sits
        // on the last write of a program: on the vertex where nothing follows it, otherwise on the
        // write of the control data or of the count.
        std::string ir;
        /// LoomD's program where it differs from LoomC's.
        std::string loomD = {};
        /// Outputs beside the position o0, each one register with one usage.
        std::vector<std::tuple<uint32_t, SHADER_USAGE, SHADER_MASK>> outputs = {};
        // Becomes hasClipCullOutput in the program data. The listing then gains eight MOVs that
        // clear clip0 and clip1, which is why the first input copy of that row lands in r11 and
        // not in r3 as in the plain point row, and a message at slot 2 that pushes the outputs
        // back to slot 4.
        bool writesClipDistances = false;
        // Rows are filled by position, so a row that sets this last field has to spell out the
        // ones before it: empty loomD, empty outputs and false for the clip distances. Rows that
        // need none of them stop after ir and take the defaults.
        bool emitsVertexForEmptyThread = false;
    };
    // The run-time rows share a prologue: the instance set-up, the write offset behind the count's two slots and the
    // control data's row (slot 4), both counters and the control dword at 0, the lanes' byte offsets, then the header.
    const std::string runTimePrologue = "MOV (8) r0 = #0\n"
                                        "LANE_ID (8) nomask r1 =\n"
                                        "MUL_WIDE_U32 (8) nomask r2 r3 fix0 = r1 #0x4\n"
                                        "MOV (8) wo = #0x4\n"
                                        "MOV (8) cnt = #0\n"
                                        "MOV (8) cnt2 = #0\n"
                                        "MOV (8) cd0 = #0\n"
                                        "LANE_ID (8) lanes =\n"
                                        "SHL (8) lanes = lanes #0x2\n"
                                        "INSERT_ELEMENT (8) nomask h = h #0x2 #0\n"
                                        "COPY (8) r11 = v0.x\n"
                                        "COPY (8) r13 = v0.y\n"
                                        "COPY (8) r15 = v0.z\n"
                                        "COPY (8) r17 = v0.w\n"
                                        "COPY (8) o0.x = r11\n"
                                        "COPY (8) o0.y = r13\n"
                                        "COPY (8) o0.z = r15\n"
                                        "COPY (8) o0.w = r17\n";
    // A vertex at the run-time write offset, which steps two slots a message, then the count; lanes that have reached the
    // maximum of two wait at the end (label 1).
    const auto runTimeVertex = [](uint32_t firstLabel) {
        // Prints a label the way the listing does, so that one vertex text can serve at different
        // places in the label sequence.
        const auto label = [](uint32_t number) {
            char text[16];
            // The # flag adds 0x to nonzero values only, so 10 gives "#0xa" and 0 gives "#0", the
            // same form that immediates have in the listings. The longest result is "#0xffffffff",
            // eleven characters and the terminator, which fits the buffer.
            std::snprintf(text, sizeof(text), "#%#x", number);
            return std::string(text);
        };
        // Uses up three labels from firstLabel on. With 2, the IF names 3 and 2 and the END_IF
        // names 4, so the text after it must go on at 5, which is where runTimeCut's fixed numbers
        // begin. With the write offset at 4, the header and position go to slot 4 and o0 to slot
        // 6, and the offset ends at 8 for a next vertex. The count is then 1, below the compared
        // 2, so the lane goes on; a second vertex would make it 2 and halt the lane.
        return "MOV (8) pos.x = o0.x\n"
               "MOV (8) pos.y = o0.y\n"
               "MOV (8) pos.z = o0.z\n"
               "MOV (8) pos.w = o0.w\n"
               "OUTPUT_WRITE (8) fix0:x10 = handle wo hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
               "ADD_I32 (8) wo = wo #0x2\n"
               "OUTPUT_WRITE (8) fix0:x6 = handle wo o0.x o0.y o0.z o0.w @0\n"
               "ADD_I32 (8) wo = wo #0x2\n"
               "ADD_I32 (8) cnt = cnt #0x1\n"
               "CMP_U32 (8) flag = cnt #0x2\n"
               "IF (8) = " +
               label(firstLabel + 1) + " " + label(firstLabel) +
               " flag\n"
               "HALT (8) = " +
               label(firstLabel + 1) +
               " #0x1\n"
               "LABEL (0) = " +
               label(firstLabel + 1) +
               "\n"
               "LABEL (0) = " +
               label(firstLabel) +
               "\n"
               "END_IF (8) = " +
               label(firstLabel + 2) +
               "\n"
               "LABEL (0) = " +
               label(firstLabel + 2) + "\n";
    };
    // The cut sets the bit of the vertex emitted last, vertex count - 1, only when a vertex was emitted.
    const std::string runTimeCut = "CMP_U32 (8) flag = cnt #0\n"
                                   "IF (8) = #0x6 #0x5 flag\n"
                                   "ADD_I32 (8) vi = cnt #0xffffffff\n"
                                   "SET_CUT_BIT (8) cd0 fix0 fix1 = cd0 vi lanes #0x1\n"
                                   "LABEL (0) = #0x6\n"
                                   "LABEL (0) = #0x5\n"
                                   "END_IF (8) = #0x7\n"
                                   "LABEL (0) = #0x7\n"
                                   "HALT (8) = #0x1 #0x1\n"
                                   "LABEL (0) = #0x1\n";
    // The end writes the count into dword 0 of slot 0 and the control data's dword from slot 2.
    const std::string runTimeEnd = "OUTPUT_WRITE (8) fix0:x9 = handle cnt @0\n"
                                   "OUTPUT_WRITE (8) fix0:x9 = handle cd0 @2 end\n";
    using INPUT = GSHADER_INPUT_PRIMITIVE_TYPE;
    // A slot holds four values, so a message of eight covers two slots and a vertex with only o0
    // takes four. Behind a control row at slot 0, vertex n starts at 2 + 4n: slots 2 and 6 in the
    // compile-time strip row. A cut takes one bit a vertex, so a cut after vertex 1 gives cd0 = 1
    // << 1 = 0x2; a stream id takes two, so stream 1 on vertex 1 gives 1 << 2 = 0x4. At run time
    // the stream id is set before the test against the maximum, so the vertex that reaches the
    // maximum still gets its id before its lane halts.
    const SCase cases[] = {
        {"one point emitted, counted at compile time",
         INPUT::POINT,
         TOPOLOGY::POINT_LIST,
         1,
         {.inputVertexCount = 1, .emitCount = 1},
         "MOV o0, v0{0}\nEMIT\nEND",
         "MOV (8) r0 = #0\n"
         "INSERT_ELEMENT (8) nomask h = h #0x2 #0\n"
         "COPY (8) r3 = v0.x\n"
         "COPY (8) r5 = v0.y\n"
         "COPY (8) r7 = v0.z\n"
         "COPY (8) r9 = v0.w\n"
         "COPY (8) o0.x = r3\n"
         "COPY (8) o0.y = r5\n"
         "COPY (8) o0.z = r7\n"
         "COPY (8) o0.w = r9\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o0.x o0.y o0.z o0.w @2 end\n"},
        {"a strip cut after its vertices",
         INPUT::TRIANGLE,
         TOPOLOGY::TRIANGLE_STRIP,
         3,
         {.requestsCutBits = true, .inputVertexCount = 3, .emitCount = 2},
         "MOV o0, v0{0}\nEMIT\nMOV o0, v0{1}\nEMIT_THEN_CUT\nEND",
         "MOV (8) r0 = #0\n"
         "INSERT_ELEMENT (8) nomask h = h #0x2 #0\n"
         "COPY (8) r3 = v0.x\n"
         "COPY (8) r5 = v0.y\n"
         "COPY (8) r7 = v0.z\n"
         "COPY (8) r9 = v0.w\n"
         "COPY (8) r10 = r3\n"
         "COPY (8) r11 = r5\n"
         "COPY (8) r12 = r7\n"
         "COPY (8) r13 = r9\n"
         "MOV (8) pos.x = r10\n"
         "MOV (8) pos.y = r11\n"
         "MOV (8) pos.z = r12\n"
         "MOV (8) pos.w = r13\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @2\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle r10 r11 r12 r13 @4\n"
         "COPY (8) r3 = v2.x\n"
         "COPY (8) r5 = v2.y\n"
         "COPY (8) r7 = v2.z\n"
         "COPY (8) r9 = v2.w\n"
         "COPY (8) o0.x = r3\n"
         "COPY (8) o0.y = r5\n"
         "COPY (8) o0.z = r7\n"
         "COPY (8) o0.w = r9\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @6\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o0.x o0.y o0.z o0.w @8\n"
         "MOV (8) cd0 = #0x2\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle cd0 @0 end\n"},
        {"points on two streams",
         INPUT::POINT,
         TOPOLOGY::POINT_LIST,
         2,
         {.requestsStreamIds = true, .inputVertexCount = 1, .emitCount = 2},
         "MOV o0, v0{0}\nEMIT_STREAM stream(0)\nEMIT_STREAM stream(1)\nEND",
         "MOV (8) r0 = #0\n"
         "INSERT_ELEMENT (8) nomask h = h #0x2 #0\n"
         "COPY (8) r3 = v0.x\n"
         "COPY (8) r5 = v0.y\n"
         "COPY (8) r7 = v0.z\n"
         "COPY (8) r9 = v0.w\n"
         "COPY (8) o0.x = r3\n"
         "COPY (8) o0.y = r5\n"
         "COPY (8) o0.z = r7\n"
         "COPY (8) o0.w = r9\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @2\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o0.x o0.y o0.z o0.w @4\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @6\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o0.x o0.y o0.z o0.w @8\n"
         "MOV (8) cd0 = #0x4\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle cd0 @0 end\n"},
        {"a count known only at run time",
         INPUT::POINT,
         TOPOLOGY::POINT_LIST,
         2,
         {.countsVerticesAtRunTime = true, .requestsCutBits = true, .inputVertexCount = 1},
         "MOV o0, v0{0}\nEMIT\nCUT\nEND",
         "MOV (8) r0 = #0\n"
         "MOV (8) wo = #0x2\n"
         "MOV (8) cnt = #0\n"
         "MOV (8) cnt2 = #0\n"
         "INSERT_ELEMENT (8) nomask h = h #0x2 #0\n"
         "COPY (8) r6 = v0.x\n"
         "COPY (8) r8 = v0.y\n"
         "COPY (8) r10 = v0.z\n"
         "COPY (8) r12 = v0.w\n"
         "COPY (8) o0.x = r6\n"
         "COPY (8) o0.y = r8\n"
         "COPY (8) o0.z = r10\n"
         "COPY (8) o0.w = r12\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x10 = handle wo hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "ADD_I32 (8) wo = wo #0x2\n"
         "OUTPUT_WRITE (8) fix0:x6 = handle wo o0.x o0.y o0.z o0.w @0\n"
         "ADD_I32 (8) wo = wo #0x2\n"
         "ADD_I32 (8) cnt = cnt #0x1\n"
         "CMP_U32 (8) flag = cnt #0x2\n"
         "IF (8) = #0x3 #0x2 flag\n"
         "HALT (8) = #0x3 #0x1\n"
         "LABEL (0) = #0x3\n"
         "LABEL (0) = #0x2\n"
         "END_IF (8) = #0x4\n"
         "LABEL (0) = #0x4\n"
         "HALT (8) = #0x1 #0x1\n"
         "LABEL (0) = #0x1\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle cnt @0 end\n"},
        // Vertex 5 of six: each vertex pushes input 0 and its padding, so vertex 5 is element 10.
        {"triangles with adjacency",
         INPUT::TRIANGLE_ADJACENCY,
         TOPOLOGY::TRIANGLE_STRIP,
         3,
         {.inputVertexCount = 6, .emitCount = 1},
         "MOV o0, v0{5}\nEMIT\nEND",
         "MOV (8) r0 = #0\n"
         "INSERT_ELEMENT (8) nomask h = h #0x2 #0\n"
         "COPY (8) r3 = v10.x\n"
         "COPY (8) r5 = v10.y\n"
         "COPY (8) r7 = v10.z\n"
         "COPY (8) r9 = v10.w\n"
         "COPY (8) o0.x = r3\n"
         "COPY (8) o0.y = r5\n"
         "COPY (8) o0.z = r7\n"
         "COPY (8) o0.w = r9\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o0.x o0.y o0.z o0.w @2 end\n"},
        // Stream ids counted at run time: the vertices start behind the count's two slots and the control data's row;
        // each stream id is guarded by the count as a cut bit is, and the end writes the count and then the row.
        {"points on two streams counted at run time",
         INPUT::POINT,
         TOPOLOGY::POINT_LIST,
         2,
         {.countsVerticesAtRunTime = true, .requestsStreamIds = true, .inputVertexCount = 1},
         "MOV o0, v0{0}\nEMIT_STREAM stream(0)\nEMIT_STREAM stream(1)\nEND",
         runTimePrologue + "MOV (8) pos.x = o0.x\n"
                           "MOV (8) pos.y = o0.y\n"
                           "MOV (8) pos.z = o0.z\n"
                           "MOV (8) pos.w = o0.w\n"
                           "OUTPUT_WRITE (8) fix0:x10 = handle wo hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
                           "ADD_I32 (8) wo = wo #0x2\n"
                           "OUTPUT_WRITE (8) fix0:x6 = handle wo o0.x o0.y o0.z o0.w @0\n"
                           "ADD_I32 (8) wo = wo #0x2\n"
                           "ADD_I32 (8) cnt = cnt #0x1\n"
                           "CMP_U32 (8) flag = cnt #0\n"
                           "IF (8) = #0x3 #0x2 flag\n"
                           "ADD_I32 (8) vi = cnt #0xffffffff\n"
                           "SET_STREAM_ID (8) cd0 fix0 fix1 = cd0 vi lanes #0\n"
                           "LABEL (0) = #0x3\n"
                           "LABEL (0) = #0x2\n"
                           "END_IF (8) = #0x4\n"
                           "LABEL (0) = #0x4\n"
                           "CMP_U32 (8) flag = cnt #0x2\n"
                           "IF (8) = #0x6 #0x5 flag\n"
                           "HALT (8) = #0x6 #0x1\n"
                           "LABEL (0) = #0x6\n"
                           "LABEL (0) = #0x5\n"
                           "END_IF (8) = #0x7\n"
                           "LABEL (0) = #0x7\n"
                           "MOV (8) pos.x = o0.x\n"
                           "MOV (8) pos.y = o0.y\n"
                           "MOV (8) pos.z = o0.z\n"
                           "MOV (8) pos.w = o0.w\n"
                           "OUTPUT_WRITE (8) fix0:x10 = handle wo hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
                           "ADD_I32 (8) wo = wo #0x2\n"
                           "OUTPUT_WRITE (8) fix0:x6 = handle wo o0.x o0.y o0.z o0.w @0\n"
                           "ADD_I32 (8) wo = wo #0x2\n"
                           "ADD_I32 (8) cnt = cnt #0x1\n"
                           "CMP_U32 (8) flag = cnt #0\n"
                           "IF (8) = #0x9 #0x8 flag\n"
                           "ADD_I32 (8) vi = cnt #0xffffffff\n"
                           "SET_STREAM_ID (8) cd0 fix0 fix1 = cd0 vi lanes #0x1\n"
                           "LABEL (0) = #0x9\n"
                           "LABEL (0) = #0x8\n"
                           "END_IF (8) = #0xa\n"
                           "LABEL (0) = #0xa\n"
                           "CMP_U32 (8) flag = cnt #0x2\n"
                           "IF (8) = #0xc #0xb flag\n"
                           "HALT (8) = #0xc #0x1\n"
                           "LABEL (0) = #0xc\n"
                           "LABEL (0) = #0xb\n"
                           "END_IF (8) = #0xd\n"
                           "LABEL (0) = #0xd\n"
                           "HALT (8) = #0x1 #0x1\n"
                           "LABEL (0) = #0x1\n"
                           "OUTPUT_WRITE (8) fix0:x9 = handle cnt @0\n"
                           "OUTPUT_WRITE (8) fix0:x9 = handle cd0 @2 end\n"},
        {"an instanced shader reads its vertices through their handles",
         INPUT::TRIANGLE,
         TOPOLOGY::POINT_LIST,
         1,
         {.inputVertexCount = 3, .emitCount = 1, .inputMode = 1, .isInstanced = true},
         "MOV o0, v0{1}\nEMIT\nEND",
         "MOV (8) r0 = #0\n"
         "INSERT_ELEMENT (8) nomask h = h #0x2 #0\n"
         "BROADCAST (8) r3 = ih0.1\n"
         "OUTPUT_READ (8) r2:x4 fix0 = r3\n"
         "SPLIT (8) r2 r3 r5 r6 = r2:x4\n"
         "COPY (8) r7 = r2\n"
         "BROADCAST (8) r3 = ih0.1\n"
         "OUTPUT_READ (8) r2:x4 fix0 = r3\n"
         "SPLIT (8) r2 r3 r5 r6 = r2:x4\n"
         "COPY (8) r8 = r3\n"
         "BROADCAST (8) r3 = ih0.1\n"
         "OUTPUT_READ (8) r2:x4 fix0 = r3\n"
         "SPLIT (8) r2 r3 r5 r6 = r2:x4\n"
         "COPY (8) r9 = r5\n"
         "BROADCAST (8) r3 = ih0.1\n"
         "OUTPUT_READ (8) r2:x4 fix0 = r3\n"
         "SPLIT (8) r2 r3 r5 r6 = r2:x4\n"
         "COPY (8) r10 = r6\n"
         "COPY (8) o0.x = r7\n"
         "COPY (8) o0.y = r8\n"
         "COPY (8) o0.z = r9\n"
         "COPY (8) o0.w = r10\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o0.x o0.y o0.z o0.w @2 end\n"},
        // A strip counted at run time has cut bits: one dword in a row of control data.
        {"a strip cut at run time",
         INPUT::TRIANGLE,
         TOPOLOGY::LINE_STRIP,
         2,
         {.countsVerticesAtRunTime = true, .requestsCutBits = true, .inputVertexCount = 3},
         "MOV o0, v0{0}\nEMIT\nCUT\nEND",
         runTimePrologue + runTimeVertex(2) + runTimeCut + runTimeEnd},
        // Under the workaround a thread whose count is still 0 at its end writes the current vertex once.
        {"a strip cut at run time writes a vertex where none was emitted",
         INPUT::TRIANGLE,
         TOPOLOGY::LINE_STRIP,
         2,
         {.countsVerticesAtRunTime = true, .requestsCutBits = true, .inputVertexCount = 3},
         "MOV o0, v0{0}\nEMIT\nCUT\nEND",
         runTimePrologue + runTimeVertex(2) + runTimeCut +
             "CMP_U32 (8) flag = cnt #0\n"
             "IF (8) = #0x9 #0x8 flag\n"
             "MOV (8) pos.x = o0.x\n"
             "MOV (8) pos.y = o0.y\n"
             "MOV (8) pos.z = o0.z\n"
             "MOV (8) pos.w = o0.w\n"
             "OUTPUT_WRITE (8) fix0:x10 = handle wo hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
             "ADD_I32 (8) wo = wo #0x2\n"
             "OUTPUT_WRITE (8) fix0:x6 = handle wo o0.x o0.y o0.z o0.w @0\n"
             "ADD_I32 (8) wo = wo #0x2\n"
             "ADD_I32 (8) cnt = cnt #0x1\n"
             "LABEL (0) = #0x9\n"
             "LABEL (0) = #0x8\n"
             "END_IF (8) = #0xa\n"
             "LABEL (0) = #0xa\n" +
             runTimeEnd,
         {},
         {},
         false,
         true},
        // The array index is held to 0 .. 2047 on its way into the header's y and the viewport goes to z; the first clip
        // register is copied whole into the first clip group, which the prologue cleared with the second. The vertex then
        // takes eight slots: header, position, the two clip groups and the four outputs.
        {"the header values and clip distances of a point",
         INPUT::POINT,
         TOPOLOGY::POINT_LIST,
         1,
         {.inputVertexCount = 1, .emitCount = 1},
         "MOV o0, v0{0}\nMOV o1.x, l(3)\nMOV o2.x, l(1)\nMOV o3.xy, l(1.0)\nEMIT\nEND",
         "MOV (8) r0 = #0\n"
         "MOV (8) clip0.x = #0\n"
         "MOV (8) clip0.y = #0\n"
         "MOV (8) clip0.z = #0\n"
         "MOV (8) clip0.w = #0\n"
         "MOV (8) clip1.x = #0\n"
         "MOV (8) clip1.y = #0\n"
         "MOV (8) clip1.z = #0\n"
         "MOV (8) clip1.w = #0\n"
         "INSERT_ELEMENT (8) nomask h = h #0x2 #0\n"
         "COPY (8) r11 = v0.x\n"
         "COPY (8) r13 = v0.y\n"
         "COPY (8) r15 = v0.z\n"
         "COPY (8) r17 = v0.w\n"
         "COPY (8) o0.x = r11\n"
         "COPY (8) o0.y = r13\n"
         "COPY (8) o0.z = r15\n"
         "COPY (8) o0.w = r17\n"
         "MOV (8) o1.x = #0x3\n"
         "MOV (8) o2.x = #0x1\n"
         "MOV (8) o3.x = #0x3f800000\n"
         "MOV (8) o3.y = #0x3f800000\n"
         "COPY (8) s.x = o1.x\n"
         "CMP_I32 (8) flag = s.x #0\n"
         "SELECT (8) b.x = s.x #0 flag\n"
         "CMP_I32 (8) flag = b.x #0x7ff\n"
         "SELECT (8) hdr.y = b.x #0x7ff flag\n"
         "MOV (8) hdr.z = o2.x\n"
         "COPY (8) clip0.x = o3.x\n"
         "COPY (8) clip0.y = o3.y\n"
         "COPY (8) clip0.z = o3.z\n"
         "COPY (8) clip0.w = o3.w\n"
         "MOV (8) pos.x = o0.x\n"
         "MOV (8) pos.y = o0.y\n"
         "MOV (8) pos.z = o0.z\n"
         "MOV (8) pos.w = o0.w\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle clip0.x clip0.y clip0.z clip0.w clip1.x clip1.y clip1.z clip1.w @2\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o0.x o0.y o0.z o0.w o1.x o1.y o1.z o1.w @4\n"
         "OUTPUT_WRITE (8) fix0:x9 = handle o2.x o2.y o2.z o2.w o3.x o3.y o3.z o3.w @6 end\n",
         {},
         {{1, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, SHADER_MASK::X},
          {2, SHADER_USAGE::VIEWPORT_INDEX, SHADER_MASK::X},
          {3, SHADER_USAGE::CLIP_DISTANCE, SHADER_MASK::XY}},
         true},
    };
    // Both families run the same table; a row expects a different text of LoomD only by filling
    // loomD.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const SCase& test : cases)
        {
            // The two traces name the row and the family in the message of any failure below,
            // including those from inside the bench. The family is cast to a number because a
            // trace needs a value that can be streamed.
            SCOPED_TRACE(test.name);
            SCOPED_TRACE(static_cast<uint32_t>(family));
            // A new bench for each pass keeps one row's declarations out of the next, and the
            // listings count on that by starting again at r0 and label 1. The second argument is
            // chosen from the row's own settings because the bench gets its settings only further
            // down.
            SGeometryBench bench(CLIENT::D3D10, test.settings.inputMode != 0 ? 3 : 0, family);
            bench.shader->DeclareInputPrimitive(test.input);
            bench.shader->DeclareOutputTopology(test.output);
            // With a maximum of 32 or less the cut bits fit in one dword, so the strip rows expect
            // cd0 alone and no COMBINE to tie several dwords together.
            bench.shader->DeclareMaxOutputVertexCount(test.maxVertices);
            // Covers the next statement only. More than one invocation is declared just for the
            // row whose vertices come through handles.
            if (test.settings.isInstanced)
                bench.shader->DeclareInvocationCount(2);
            // Input 0 is declared whole for each row because each il reads all of v0, and this
            // gives the four COPYs, x to w, at the top of the listings.
            bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
            // Output 0 as position is written twice for each vertex: through pos beside the
            // header, and again as an ordinary output in the message behind it.
            bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
            // The mask does not narrow what a vertex writes: o3 is declared as XY in the clip
            // distance row, yet all four of its channels are copied to clip0 and written out.
            for (const auto& [number, usage, mask] : test.outputs)
                bench.shader->DeclareOutput(number, usage, 0, mask);
            // Has to be in place before the translation, since the prologue already depends on it:
            // it clears the clip registers before any output is written.
            bench.shader->GetProgramData().hasClipCullOutput = test.writesClipDistances;
            // Passed as false as well as true, so the row decides the workaround for either
            // family. The two run-time strip rows differ in input only by this flag. In the
            // listing the block it adds opens with the same compare text as the cut, "cnt #0",
            // although the cut is for a count above 0 and this block for a count of 0: the text
            // does not show a compare's condition.
            bench.target.Set(WORKAROUND::EMIT_VERTEX_FOR_EMPTY_THREAD, test.emitsVertexForEmptyThread);
            // Replaces the bench's settings as a whole, so a member that a row does not name takes
            // its default.
            bench.settings = test.settings;
            // A failed translation ends the whole test here, and the remaining rows and families
            // are not run; a mismatch in the text below is recorded and the loop goes on.
            ASSERT_TRUE(bench.Translate(test.il).Succeeded());
            // The conditional picks loomD only for that family and only if the row fills it; an
            // empty loomD means that ir is expected of both families.
            EXPECT_EQ(bench.Text(), family == RENDER_CORE_FAMILY::LOOM_D && !test.loomD.empty() ? test.loomD : test.ir);
        }
    }
}

} // namespace
} // namespace TARN
