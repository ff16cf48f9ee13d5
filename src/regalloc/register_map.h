// The register map of a compile: it gives every register that a translator names (an IL register, a payload item, a
// register of the stage's own) a virtual register number the first time it is asked for, and the same number afterwards.
// It also keeps the payload declarations and binds them to the registers that the stage driver lays out. The stage
// classes (vec4_register_map.h, simd_register_map.h and the classes derived from them) add their path's tables and
// their stage's registers.
#pragma once

#include "ir/kinds/markers/payload_usage.h"
#include "ir/register_numbering.h"
#include "regalloc/disjoint_sets.h"
#include "support/containers/array.h"
#include "support/containers/bit_vector.h"
#include "support/containers/hash_map.h"
#include "support/containers/linked_list.h"
#include "support/containers/slot_array.h"
#include "support/ref_counted.h"
#include "support/status.h"

#include <tarn/shader_type.h>

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace TARN
{

class CIRInstruction;
class CIRPayloadDeclarationInstruction;
class CObjectPool;
class CRegisterMap;

/// The payload declarations of a compile, in the order they were made. The optimizer object keeps the list.
using CDeclarationList = CLinkedList<CRefPtr<CIRPayloadDeclarationInstruction>>;

/// What a register map asks of the stage compile driver that made it.
class CRegisterMapOwner
{
public:
    /// Lays the payload registers out again from register 0 and finishes the map's numbering; the allocators ask for it
    /// before they number values.
    virtual ErrorCode AssignPayloadRegisters(CRegisterMap& map, uint32_t& value) = 0;
    /// Whether the shader is configured so that the clamped input getters lower an index beyond the input table.
    virtual bool ClampsInputIndex() const = 0;

protected:
    ~CRegisterMapOwner() = default;
};

/// A value that a payload declaration defines, and the payload register that the stage driver bound to it.
struct SPinnedValue
{
    uint32_t name = 0;
    uint32_t number = 0;
    /// The declaration that defines it; none for a copy that gives a payload register its value back.
    const CIRPayloadDeclarationInstruction* declaration = nullptr;
};

/// Where allocation placed the value that a register of a declaration named before it.
class CPlacedRegisters
{
public:
    [[nodiscard]] virtual ErrorCode FindPlacedRegister(const CIRPayloadDeclarationInstruction& declaration, uint32_t named,
                                                       uint32_t& placed) const = 0;

protected:
    ~CPlacedRegisters() = default;
};

/// Answers for each register as `find` (declaration, named, placed) does.
template <typename Find>
class CPlacedRegistersBy final : public CPlacedRegisters
{
public:
    explicit CPlacedRegistersBy(Find find) : m_find(std::move(find)) {}
    [[nodiscard]] ErrorCode FindPlacedRegister(const CIRPayloadDeclarationInstruction& declaration, uint32_t named,
                                               uint32_t& placed) const override
    {
        return m_find(declaration, named, placed);
    }

private:
    Find m_find;
};

/// The key under which the stage driver binds a block of payload registers: the usage and up to three parameters, the
/// low byte of each.
struct SRegisterBindingKey
{
    PAYLOAD_USAGE usage = PAYLOAD_USAGE::THREAD_HEADER;
    uint32_t parameters[3] = {};

    uint32_t Word() const
    {
        return (static_cast<uint32_t>(usage) & 0xFF) | (parameters[0] & 0xFF) << 8 | (parameters[1] & 0xFF) << 16 |
               (parameters[2] & 0xFF) << 24;
    }
};

/// Where scratch memory ahead of the spill slots goes, counted in slots. The driver sets all but the array area, which
/// grows with every indexed array placed in memory.
struct SMemoryLayout
{
    uint32_t registerBase = 0;
    uint32_t second = 0;
    uint32_t arrayArea = 0;
    uint32_t fourth = 0;

    uint32_t Total() const { return registerBase + second + arrayArea + fourth; }
};

/// The run of constant registers into which immediates are pooled.
struct SPooledConstantRange
{
    uint32_t first = 0;
    uint32_t count = 0;
};

/// The table of three alternative registers of an IL file-7 register.
inline constexpr uint32_t g_cFile7RegisterCount = 96;
inline constexpr uint32_t g_cFile7VersionCount = 3;

/// The registers of a measurement record: its header and the registers of its slots.
inline constexpr uint32_t g_cProbeRegisterCount = 3;

class CRegisterMap : public CRefCounted, public CRegisterNumbering
{
    enum ARRAY_TABLE : uint32_t
    {
        ARRAY_ELEMENT_COUNTS = 0,
        ARRAY_MEMORY_SLOTS = 1,
        ARRAY_TABLES = 2,
    };

public:
    ~CRegisterMap() override;

    /// Allocates the tables. Each class first lets its parent allocate.
    [[nodiscard]] virtual ErrorCode Initialize();
    /// The element tables number each element for every instance; each stage class adds the tables of its own.
    [[nodiscard]] ErrorCode CollectUpperInstanceRegisters(CBitVector& upper) const override;
    /// Whether the register is the first payload register, or the register that stands in for it.
    virtual bool IsFirstPayloadRegister(uint32_t number);
    /// Moves the numbers still to be handed out down by `count`.
    virtual uint32_t LowerBase(uint32_t count);
    /// Notes the bound register of a payload declaration that the map serves itself.
    virtual void BindUsageRegister(PAYLOAD_USAGE usage, uint32_t number);
    /// Whether a payload value declared with `usage` is one that `IsFirstPayloadRegister` counts: the thread header.
    virtual bool IsFirstPayloadUsage(PAYLOAD_USAGE usage) const { return usage == PAYLOAD_USAGE::THREAD_HEADER; }
    /// Whether two registers of the program share a native register, each holding four lanes of it.
    virtual bool HasHalfRegisters() const { return false; }

    uint32_t GetFile1Count() const { return m_file1Count; }
    uint32_t GetFile2Count() const { return m_file2Count; }
    uint32_t GetFile3Count() const { return m_file3Count; }
    uint32_t GetArrayCount() const { return m_arrayCount; }

    // ---- The owner and the compile's pool and declaration list

    CRegisterMapOwner* Owner() const { return m_owner; }
    void SetOwner(CRegisterMapOwner* owner) { m_owner = owner; }
    void SetDeclarationContext(CObjectPool& pool, CDeclarationList& declarations)
    {
        m_pool = &pool;
        m_declarations = &declarations;
    }
    /// Forgets the pool and the declaration list, and the copies recorded by RecordPayloadRestore, when `declarations` is
    /// the list of the context; whoever owns the pool calls it before freeing it, as the map may outlive the program.
    void ClearDeclarationContext(const CDeclarationList& declarations);
    /// The payload declarations of the compile, in the order they were made; null before the context is set.
    const CDeclarationList* Declarations() const { return m_declarations; }
    /// Asks the owner to lay out the payload again; fails without one.
    [[nodiscard]] ErrorCode ForwardToOwner(uint32_t& value);
    /// Before an allocator numbers values: the base goes back to 0 and the owner lays the payload out again from there, so
    /// that the payload lies below the base once more after passes that renumbered every register. A map without an owner
    /// is left as it is.
    [[nodiscard]] ErrorCode LayOutPayloadForAllocation();

    // ---- The compile's output

    /// The highest binding-table index that the kernel may use, which the driver reports; no limit until a pass lowers it.
    uint32_t GetBindingTableLimit() const { return m_bindingTableLimit; }
    /// Never raises the limit.
    void LowerBindingTableLimit(uint32_t limit) { m_bindingTableLimit = std::min(m_bindingTableLimit, limit); }

    // ---- Getters. Each numbers its slot on first use; an index out of range gives 0 and numbers nothing.

    /// The first payload register.
    uint32_t GetCachedRegister1() { return GetOrAssign(m_firstPayloadRegister); }
    uint32_t GetCachedRegister2() { return GetOrAssign(m_secondSpecialRegister); }
    bool IsCachedRegister2Numbered() const { return m_secondSpecialRegister != REGISTER_UNASSIGNED; }
    bool IsCachedRegister1Numbered() const { return m_firstPayloadRegister != REGISTER_UNASSIGNED; }
    /// The register that stands for the first payload register: its alias once that is bound, else the register itself.
    uint32_t GetFirstPayloadRegisterOrAlias()
    {
        return m_firstPayloadAlias != REGISTER_UNASSIGNED ? m_firstPayloadAlias : GetCachedRegister1();
    }
    /// The three registers of a measurement record, which every probe of the program reads or writes; 0 for an index of 3
    /// or more.
    uint32_t GetProbeRegister(uint32_t index) { return index < g_cProbeRegisterCount ? GetOrAssign(m_probeRegisters[index]) : 0; }
    /// The flag that the opening and closing probes select their threads with: its map's own; 0 where the map has none.
    virtual uint32_t GetProbeFlagRegister() { return 0; }
    /// Callers keep the index below 96.
    uint32_t GetFile7Register(uint32_t index);
    /// Version 1, 2 or 3 of a file-7 register when asked for and there is a version table; otherwise the register as it
    /// stands, not numbered. Unassigned for an index of 96 or more.
    uint32_t GetFile7RegisterVersion(uint32_t index, bool useVersion, uint32_t version);
    /// Makes a file-7 entry share another's register, as a payload pair does; callers keep the index below 96.
    void SetFile7Register(uint32_t index, uint32_t number) { m_file7Registers[index] = number; }
    uint32_t GetFile1Register(uint32_t index) { return NumberEntry(m_file1Table, index, index < m_file1Count); }
    uint32_t GetFile2Register(uint32_t index) { return NumberEntry(m_file2Table, index, index < m_file2Count); }
    uint32_t GetThirdTableRegister(uint32_t index) { return NumberEntry(m_file3Table, index, index < m_file3Count); }
    /// Row `row` of component `component` of half `half` of input element `element`, as the SIMD path lays it out.
    uint32_t GetOutputRegister(uint32_t element, uint32_t component, uint32_t half, uint32_t row);
    /// The same of the outputs.
    uint32_t GetThirdTableElementRegister(uint32_t element, uint32_t component, uint32_t half, uint32_t row);
    /// Row `row` of component `component` of instance `instance` of file-1 element `element`.
    uint32_t GetFile1ElementRegister(uint32_t element, uint32_t component, uint32_t instance, uint32_t row = 0);
    /// Points row 0 of a file-1 element at another register, as a write that re-binds the IL register does; ignored out of
    /// range.
    void SetFile1ElementRegister(uint32_t element, uint32_t component, uint32_t instance, uint32_t number);
    /// The same for an output element.
    void SetOutputElementRegister(uint32_t element, uint32_t component, uint32_t half, uint32_t number);
    /// The registers that carry the second and the third constant region of a client register layout: a pixel thread's sample
    /// table and centroid coverage word, which the pixel map reads there in every layout.
    uint32_t GetSecondRegionRegister() { return GetOrAssign(m_secondRegionRegister); }
    uint32_t GetThirdRegionRegister() { return GetOrAssign(m_thirdRegionRegister); }
    uint32_t GetListRegisterA(uint32_t index) { return NumberListEntry(m_listA, index); }
    uint32_t GetListRegister(uint32_t index) { return NumberListEntry(m_listB, index); }
    uint32_t GetListRegisterC(uint32_t index) { return NumberListEntry(m_listC, index); }
    /// As GetFile2Register and GetOutputRegister of half 0, but where the owner clamps inputs an index beyond the table
    /// takes its last element.
    uint32_t GetFile2RegisterClamped(uint32_t index);
    uint32_t GetFile2ElementRegisterClamped(uint32_t element, uint32_t component, uint32_t half, uint32_t row);

    // ---- Tables that the translator sets up

    /// Fails when the table exists already.
    [[nodiscard]] ErrorCode CreateFile7VersionTable();
    /// Stores version 1, 2 or 3 of a file-7 register; ignored otherwise and without a table.
    void SetFile7Version(uint32_t index, uint32_t version, uint32_t number);
    /// Fail when the list has entries already.
    [[nodiscard]] ErrorCode SizeRegisterListA(uint32_t count) { return SizeList(m_listA, count); }
    [[nodiscard]] ErrorCode SizeRegisterListB(uint32_t count) { return SizeList(m_listB, count); }
    [[nodiscard]] ErrorCode SizeRegisterListC(uint32_t count) { return SizeList(m_listC, count); }
    /// Takes `count` consecutive numbers; returns the new count of numbers handed out.
    uint32_t ReserveRegisterRange(uint32_t count);
    uint32_t GetReservedRangeStart() const { return m_reservedRangeStart; }
    /// A block of header registers that the whole program keeps, declared at its entry: asked for by whoever needs it.
    void RequestHeaderBlock() { m_isHeaderBlockRequested = true; }
    bool IsHeaderBlockRequested() const { return m_isHeaderBlockRequested; }
    /// The header block's first register, numbered on first use.
    uint32_t GetHeaderBlockRegister() { return GetOrAssign(m_headerBlockRegister); }
    /// Single registers that the whole program keeps, declared at its entry; a later request replaces the count until the
    /// first of them is numbered.
    void RequestExtraRegisters(uint32_t count) { m_extraRegisterCount = count; }
    uint32_t GetExtraRegisterCount() const { return m_extraRegisterCount; }
    /// The first extra register, the others following it; all are numbered together on first use.
    uint32_t GetFirstExtraRegister();
    /// The first register of the block of constants that the register layout pushes into the payload; unassigned where
    /// nothing is pushed.
    uint32_t GetPushedConstantBase() const { return m_pushedConstantBase; }
    void SetPushedConstantBase(uint32_t base) { m_pushedConstantBase = base; }

    // Two words of each indexed array: unassigned until the array layout writes them.

    /// The element count.
    uint32_t GetArrayElementCount(uint32_t array) const { return m_arrayTables[ARRAY_ELEMENT_COUNTS].GetAt(array); }
    void SetArrayElementCount(uint32_t array, uint32_t count) { SetArrayWord(ARRAY_ELEMENT_COUNTS, array, count); }
    /// The first memory slot of an array placed in memory.
    uint32_t GetArrayMemorySlot(uint32_t array) const { return m_arrayTables[ARRAY_MEMORY_SLOTS].GetAt(array); }
    void SetArrayMemorySlot(uint32_t array, uint32_t slot) { SetArrayWord(ARRAY_MEMORY_SLOTS, array, slot); }

    // ---- Payload binding

    /// Binds the next `count` registers from the base to a key, and raises the base past them.
    [[nodiscard]] ErrorCode AllocateBoundRegisters(uint32_t count, SRegisterBindingKey key);
    /// The first register bound to the key.
    bool FindBoundRegister(SRegisterBindingKey key, uint32_t& number) const;
    /// Makes a new, empty bound-register table sized for the declarations.
    [[nodiscard]] ErrorCode ResetUnionFind();
    /// Forgets every binding and starts the base again at 0.
    void ClearBindings();
    void ResetCounters();

    /// Makes a payload declaration and appends it to the declaration list.
    [[nodiscard]] ErrorCode CreateRegisterDeclaration(PAYLOAD_USAGE usage, uint32_t count, uint32_t number, uint32_t param1,
                                                      uint32_t param2, CRefPtr<CIRPayloadDeclarationInstruction>* made = nullptr);
    /// A pooled constant of a pair of slots, or of one, in the stage's own usage. With `alternate`, the hull stage's
    /// other program.
    [[nodiscard]] ErrorCode DeclarePairedSlotRegister(SHADER_TYPE stage, bool alternate, uint32_t number, uint32_t slot,
                                                      CRefPtr<CIRPayloadDeclarationInstruction>* made = nullptr);
    [[nodiscard]] ErrorCode DeclareSingleSlotRegister(SHADER_TYPE stage, bool alternate, uint32_t number, uint32_t slot,
                                                      CRefPtr<CIRPayloadDeclarationInstruction>* made = nullptr);
    /// The register of the first constant declaration that covers the slot.
    bool FindDeclaredSlotRegister(uint32_t slot, uint32_t& number) const;
    /// The highest slot that a constant declaration covers, with its register; -1 when there is none.
    int32_t FindLastDeclaredSlot(uint32_t& number) const;
    /// Gives every declaration its bound register, and with `sets` the root of its register's set that register as its
    /// value. Fails at the first declaration without a binding, unless its usage may stay unbound.
    [[nodiscard]] ErrorCode BindDeclarations(std::span<CDisjointSetNode> sets = {});
    /// For every declaration that a payload entry binds: the register that names its value in the program and the entry's
    /// first register. The allocators keep the values there, whatever numbers the passes gave them.
    [[nodiscard]] ErrorCode CollectPinnedValues(CArray<SPinnedValue>& pinned) const;
    /// Records a copy that gives the payload register of a usage its first value back, for code after the program that reads
    /// that register: the allocators keep the copy's value there too, as CollectPinnedValues gives it. The copy lives in the
    /// pool of the declaration context, and the record goes with the context.
    [[nodiscard]] ErrorCode RecordPayloadRestore(PAYLOAD_USAGE usage, CIRInstruction& copy);
    /// A copy that gives a payload register its value back, with the usage of the register's declaration.
    struct SPayloadRestore
    {
        PAYLOAD_USAGE usage = {};
        CRefPtr<CIRInstruction> copy;
    };
    std::span<const SPayloadRestore> PayloadRestores() const { return m_payloadRestores.Span(); }
    /// After allocation: each destination of every declaration that is still in the program names the register where
    /// allocation placed its value, as `placed` answers for the register that it named; stops at the first that `placed`
    /// cannot answer.
    [[nodiscard]] ErrorCode RewriteDeclarationRegisters(const CPlacedRegisters& placed);
    /// The same where every declared payload value sits in its bound register, as the general and single-block allocators
    /// keep them; a declaration without a binding keeps the register it names.
    void RewriteDeclarationsToBoundRegisters();
    /// The same with the value of the register's set as the placed register (a register beyond the sets keeps its number).
    void RewriteDeclarationRegisters(std::span<CDisjointSetNode> sets);

    // ---- The payload layout's records

    /// The register and sub-register recorded under a key; both 0 when there is none.
    bool FindMappedRegister(uint32_t key, uint32_t& number, uint32_t& subRegister) const;
    [[nodiscard]] ErrorCode RecordMappedRegister(uint32_t key, uint32_t number, uint32_t subRegister);

    uint32_t GetPayloadSize() const { return m_payloadSize; }
    void SetPayloadSize(uint32_t size) { m_payloadSize = size; }
    /// A block of registers that the stage driver numbers.
    uint32_t GetReservedBlockCount() const { return m_reservedBlockCount; }
    uint32_t GetReservedBlockStart() const { return m_reservedBlockStart; }
    void SetReservedBlock(uint32_t start, uint32_t count)
    {
        m_reservedBlockStart = start;
        m_reservedBlockCount = count;
    }
    SMemoryLayout& MemoryLayout() { return m_memoryLayout; }
    const SMemoryLayout& MemoryLayout() const { return m_memoryLayout; }
    /// Scratch slots that spilled values have taken so far.
    uint32_t GetSpillSlotCount() const { return m_spillSlotCount; }
    void SetSpillSlotCount(uint32_t count) { m_spillSlotCount = count; }
    /// Where the next spill slot starts.
    uint32_t GetNextSpillSlot() const { return m_memoryLayout.Total() + m_spillSlotCount; }
    SPooledConstantRange& PooledConstants() { return m_pooledConstants; }
    /// The inputs that the program reads, one bit each.
    CBitVector& InputReads() { return m_inputReads; }
    /// Whether a geometry program writes its binding record.
    bool HasGeometryBindingRecord() const { return m_hasGeometryBindingRecord; }
    void SetGeometryBindingRecord(bool isOn) { m_hasGeometryBindingRecord = isOn; }

protected:
    /// At most two rows. The counts are one more than the highest declared number of each file.
    CRegisterMap(uint32_t rows, uint32_t instances, uint32_t file1Count, uint32_t file2Count, uint32_t file3Count,
                 uint32_t arrayCount);

    /// Entry `index` of a table, numbered on first use; 0 when `isInRange` is false or the table is short.
    uint32_t NumberEntry(CWordArray& table, uint32_t index, bool isInRange = true)
    {
        return isInRange && index < table.Size() ? GetOrAssign(table[index]) : 0;
    }
    /// Entry `index` of a fixed table of registers, numbered on first use; 0 beyond the table.
    template <size_t N>
    uint32_t NumberEntry(std::array<uint32_t, N>& table, uint32_t index)
    {
        return index < N ? GetOrAssign(table[index]) : 0;
    }
    /// Sets the bit of each numbered entry of a table that `instanceOf` gives the upper instance by its index.
    template <class InstanceOf>
    [[nodiscard]] static ErrorCode MarkUpperInstanceEntries(std::span<const uint32_t> table, InstanceOf instanceOf,
                                                            CBitVector& upper)
    {
        for (uint32_t index = 0; index < table.size(); ++index)
        {
            if (table[index] != REGISTER_UNASSIGNED && instanceOf(index) == 1)
                TARN_TRY_ALLOC(upper.Set(table[index]));
        }
        return ErrorCode::Ok();
    }
    /// `count` unassigned entries.
    [[nodiscard]] static ErrorCode MakeTable(CWordArray& table, uint32_t count)
    {
        return ErrorCode::Allocated(count == 0 || table.Assign(count, REGISTER_UNASSIGNED));
    }
    /// The SIMD layout of an element table: rows within halves within components within elements.
    uint32_t NumberElementEntry(CWordArray& table, uint32_t count, uint32_t element, uint32_t component, uint32_t half,
                                uint32_t row);

    CWordArray m_file1Table;
    CWordArray m_file2Table;
    CWordArray m_file3Table;

private:
    void SetArrayWord(ARRAY_TABLE table, uint32_t array, uint32_t word)
    {
        if (array < m_arrayTables[table].Size())
            m_arrayTables[table][array] = word;
    }
    uint32_t NumberListEntry(CSlotArray<uint32_t>& list, uint32_t index);
    [[nodiscard]] ErrorCode SizeList(CSlotArray<uint32_t>& list, uint32_t count);
    [[nodiscard]] ErrorCode DeclareSlotRegister(PAYLOAD_USAGE usage, uint32_t number, uint32_t slot,
                                                CRefPtr<CIRPayloadDeclarationInstruction>* made);
    uint32_t ClampedInputIndex(uint32_t index) const;

    COwnedPtr<CHashMap<uint32_t, uint32_t>> m_boundRegisters;
    uint32_t m_file1Count;
    uint32_t m_file2Count;
    uint32_t m_file3Count;
    uint32_t m_arrayCount;
    uint32_t m_firstPayloadRegister = REGISTER_UNASSIGNED;
    uint32_t m_firstPayloadAlias = REGISTER_UNASSIGNED;
    uint32_t m_secondSpecialRegister = REGISTER_UNASSIGNED;
    uint32_t m_probeRegisters[g_cProbeRegisterCount] = {REGISTER_UNASSIGNED, REGISTER_UNASSIGNED, REGISTER_UNASSIGNED};
    uint32_t m_secondRegionRegister = REGISTER_UNASSIGNED;
    uint32_t m_thirdRegionRegister = REGISTER_UNASSIGNED;
    uint32_t m_file7Registers[g_cFile7RegisterCount];
    CSlotArray<uint32_t> m_listA;
    CSlotArray<uint32_t> m_listB;
    CSlotArray<uint32_t> m_listC;
    uint32_t m_reservedRangeStart = REGISTER_UNASSIGNED;
    bool m_isHeaderBlockRequested = false;
    uint32_t m_headerBlockRegister = REGISTER_UNASSIGNED;
    uint32_t m_extraRegisterCount = 0;
    uint32_t m_firstExtraRegister = REGISTER_UNASSIGNED;
    uint32_t m_pushedConstantBase = REGISTER_UNASSIGNED;
    CWordArray m_file7Versions;
    uint32_t m_payloadSize = 0;
    uint32_t m_reservedBlockCount = 0;
    uint32_t m_reservedBlockStart = REGISTER_UNASSIGNED;
    SMemoryLayout m_memoryLayout;
    CWordArray m_arrayTables[ARRAY_TABLES];
    CHashMap<uint32_t, uint32_t> m_mappedRegisters;
    CRegisterMapOwner* m_owner = nullptr;
    uint32_t m_spillSlotCount = 0;
    CObjectPool* m_pool = nullptr;
    CDeclarationList* m_declarations = nullptr;
    CArray<SPayloadRestore> m_payloadRestores;
    uint32_t m_bindingTableLimit = UINT32_MAX;
    SPooledConstantRange m_pooledConstants;
    CBitVector m_inputReads;
    bool m_hasGeometryBindingRecord = false;
};

/// Constructs a map, initializes it, and hands it out only when that succeeded.
template <class Map, class... Arguments>
[[nodiscard]] ErrorCode CreateRegisterMap(CRefPtr<Map>& map, const Arguments&... arguments)
{
    map.Reset();
    CRefPtr<Map> made = MakeRef<Map>(arguments...);
    TARN_TRY_ALLOC(made);
    TARN_TRY(made->Initialize());
    map = std::move(made);
    return ErrorCode::Ok();
}

} // namespace TARN
