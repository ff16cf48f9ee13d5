/*
 * Numbers the registers that programs name through element tables, and ties payload declarations
 * to the registers they are bound to. Table entries are numbered lazily: a getter checks its
 * indices, flattens them into one table index and has the numbering of the base class fill the
 * entry. Payload declarations take a longer path: they are created with a number of their own and
 * put on the shared list, AllocateBoundRegisters then records a register for each item key, and
 * BindDeclarations or CollectPinnedValues joins the two by looking up the key. ResetUnionFind has
 * to make the binding table before the first key is allocated. Rewriting the declarations comes
 * last, because it replaces the numbers that the joining step reads.
 */
#include "regalloc/register_map.h"

#include "ir/kinds/markers/register_marker_instruction.h"

#include <algorithm>

namespace TARN
{

namespace
{

using enum PAYLOAD_USAGE;

/// Pooled constants that take two slots, and those that take one.
constexpr PAYLOAD_USAGE g_cPairedSlotUsages[] = {PIXEL_CONSTANT_PAIR,  VERTEX_CONSTANT_PAIR, GEOMETRY_CONSTANT_PAIR,
                                                 DOMAIN_CONSTANT_PAIR, HULL_CONSTANT_PAIR,   HULL_ALTERNATE_CONSTANT_PAIR,
                                                 COMPUTE_CONSTANT_PAIR};
// Pixel and compute have no entry here because PooledConstantUsage gives them THREAD_HEADER for a
// single constant. A declaration made that way is therefore not matched by the slot searches
// below.
constexpr PAYLOAD_USAGE g_cSingleSlotUsages[] = {VERTEX_CONSTANT, GEOMETRY_CONSTANT, DOMAIN_CONSTANT, HULL_CONSTANT,
                                                 HULL_ALTERNATE_CONSTANT};

/// Items that always take the first group of eight lanes.
constexpr PAYLOAD_USAGE g_cFirstGroupUsages[] = {VERTEX_INPUT,
                                                 VERTEX_INPUT_CHANNEL,
                                                 GEOMETRY_VEC4_PRIMITIVE_ID,
                                                 GEOMETRY_VEC4_INPUT,
                                                 GEOMETRY_PRIMITIVE_ID,
                                                 GEOMETRY_INPUT_HANDLE,
                                                 GEOMETRY_INPUT_VERTEX,
                                                 DOMAIN_CONTROL_POINT,
                                                 HULL_CONSTANT,
                                                 HULL_VEC4_PATCH_INPUT,
                                                 HULL_ALTERNATE_CONSTANT,
                                                 HULL_PUSHED_INPUT,
                                                 HULL_PATCH_PUSHED_INPUT,
                                                 FLAT_THREAD_ID,
                                                 LOCAL_THREAD_ID};

// Taking the array by reference lets N be deduced from the list itself, so a usage can be added to
// a list without a count to keep in step.
template <size_t N>
bool IsListed(const PAYLOAD_USAGE (&usages)[N], PAYLOAD_USAGE usage)
{
    return std::find(std::begin(usages), std::end(usages), usage) != std::end(usages);
}

/// One past the last slot that a pooled-constant declaration covers; 0 for any other declaration.
uint32_t SlotEnd(const SPayloadItem& item)
{
    // The result is the number of the last slot itself: a pair at slot 4 covers 4 and 5 and gives
    // 5, while a single constant at slot 4 gives 4. A single constant at slot 0 gives 0, the same
    // as an item that is no constant, so a caller has to test the usage as well.
    if (IsListed(g_cPairedSlotUsages, item.usage))
        return item.parameters[0] + 1;
    return IsListed(g_cSingleSlotUsages, item.usage) ? item.parameters[0] : 0;
}

bool CoversSlot(const SPayloadItem& item, uint32_t slot)
{
    // A pair is declared under its lower slot, so one declared at slot 4 answers for slots 4 and
    // 5.
    if (IsListed(g_cPairedSlotUsages, item.usage))
        return item.parameters[0] == slot || item.parameters[0] + 1 == slot;
    return IsListed(g_cSingleSlotUsages, item.usage) && item.parameters[0] == slot;
}

/// The key under which the stage driver binds the registers of a payload item.
SRegisterBindingKey BindingKeyOf(const SPayloadItem& item)
{
    // The key holds the usage and all three parameters, so a binding is found only when it was
    // allocated with exactly the values that the declaration carries. Two declarations of the same
    // item share one key and thus one bound register.
    return {item.usage, {item.parameters[0], item.parameters[1], item.parameters[2]}};
}

/// Payload items whose registers grow with the execution width and may belong to either half of a 32-lane thread.
void MarkScaling(CIRInstruction& declaration, uint32_t half)
{
    declaration.SetLaneUse(LANE_USE::SCALING);
    // A declaration of up to 16 lanes for half 1 starts at group 2, past the sixteen lanes of the
    // first half. At width 32 it covers both halves, so it starts at group 0 whatever the half.
    declaration.SetChannelGroup(half == 1 && declaration.Width() <= 16 ? 2 : 0);
}

/// How a declaration of the usage lies in the lanes.
void ApplyUsageRules(CIRPayloadDeclarationInstruction& declaration)
{
    // The item must be set before this runs, since each rule is chosen by its usage. The tests go
    // from the special cases to the general one and each match returns, so the last two statements
    // reach just the usages that nothing above has claimed.
    const SPayloadItem& item = declaration.Item();
    SIROperand& destination = declaration.Destination(0);
    // The range test relies on the barycentric usages being consecutive in the enumeration. For
    // these items and for the pixel depth, the first parameter is the half of the thread, not a
    // slot.
    if (item.usage >= FIRST_BARYCENTRICS && item.usage <= LAST_BARYCENTRICS)
        return MarkScaling(declaration, item.parameters[0]);
    switch (item.usage)
    {
    case PIXEL_DEPTH: destination.SetDataType(IR_TYPE::F32); return MarkScaling(declaration, item.parameters[0]);
    case PIXEL_POSITION_W:
    case PIXEL_COVERAGE_MASK: destination.SetDataType(IR_TYPE::F32); return MarkScaling(declaration, 0);
    case PIXEL_POSITION_OFFSET: return destination.SetDataType(IR_TYPE::U8);
    default: break;
    }
    // HULL_CONSTANT and HULL_ALTERNATE_CONSTANT are in this list, so they keep their lane use and
    // mask. The other pooled constants fall through and lose both.
    if (IsListed(g_cFirstGroupUsages, item.usage))
        return declaration.SetChannelGroup(0);
    declaration.SetLaneUse(LANE_USE::NONE);
    declaration.SetNoMask();
}

/// The usage of a pooled constant of the stage, of a pair of slots or of one; with `alternate`, the hull stage's other
/// program's. Pixel and compute programs pool their constants in pairs only: a single one takes the thread header's usage.
PAYLOAD_USAGE PooledConstantUsage(SHADER_TYPE stage, bool alternate, bool isPair)
{
    switch (stage)
    {
    case SHADER_TYPE::VERTEX: return isPair ? VERTEX_CONSTANT_PAIR : VERTEX_CONSTANT;
    case SHADER_TYPE::GEOMETRY: return isPair ? GEOMETRY_CONSTANT_PAIR : GEOMETRY_CONSTANT;
    case SHADER_TYPE::PIXEL: return isPair ? PIXEL_CONSTANT_PAIR : THREAD_HEADER;
    case SHADER_TYPE::HULL:
        if (alternate)
            return isPair ? HULL_ALTERNATE_CONSTANT_PAIR : HULL_ALTERNATE_CONSTANT;
        return isPair ? HULL_CONSTANT_PAIR : HULL_CONSTANT;
    case SHADER_TYPE::DOMAIN_SHADER: return isPair ? DOMAIN_CONSTANT_PAIR : DOMAIN_CONSTANT;
    case SHADER_TYPE::COMPUTE: return isPair ? COMPUTE_CONSTANT_PAIR : THREAD_HEADER;
    }
    // Reached by a stage value outside the cases above; it gets the same usage as a single pixel
    // or compute constant.
    return THREAD_HEADER;
}

} // namespace

CRegisterMap::CRegisterMap(uint32_t rows, uint32_t instances, uint32_t file1Count, uint32_t file2Count, uint32_t file3Count,
                           uint32_t arrayCount)
    : CRegisterNumbering(rows, instances), m_file1Count(file1Count), m_file2Count(file2Count), m_file3Count(file3Count),
      m_arrayCount(arrayCount), m_mappedRegisters(53)
{
    // REGISTER_UNASSIGNED marks an entry without a number yet; a zero fill would read as register
    // 0.
    std::fill(std::begin(m_file7Registers), std::end(m_file7Registers), REGISTER_UNASSIGNED);
}

CRegisterMap::~CRegisterMap() = default;

ErrorCode CRegisterMap::Initialize()
{
    // Just the array tables are made here. The table of file 7 versions has its own call,
    // CreateFile7VersionTable, and until that is made the version lookups fall back to the plain
    // registers.
    for (CWordArray& table : m_arrayTables)
        TARN_TRY(MakeTable(table, m_arrayCount));
    return ErrorCode::Ok();
}

bool CRegisterMap::IsFirstPayloadRegister(uint32_t number)
{
    if (number == GetCachedRegister1())
        return true;
    // An alias, once set, replaces the first payload register in this test instead of adding to
    // it. BindUsageRegister sets both to the same number, so after it either one gives the same
    // answer.
    return number == (m_firstPayloadAlias == REGISTER_UNASSIGNED ? m_firstPayloadRegister : m_firstPayloadAlias);
}

uint32_t CRegisterMap::LowerBase(uint32_t count)
{
    // The base is unsigned, so `count` must not exceed it. The result is the count passed in, not
    // the new base.
    m_base -= count;
    return count;
}

void CRegisterMap::BindUsageRegister(PAYLOAD_USAGE usage, uint32_t number)
{
    // The thread header is the one usage whose register the map remembers by itself; bindings of
    // other usages are found through their keys.
    if (usage != THREAD_HEADER)
        return;
    m_firstPayloadRegister = number;
    m_firstPayloadAlias = number;
}

ErrorCode CRegisterMap::ForwardToOwner(uint32_t& value)
{
    TARN_REQUIRE(m_owner);
    return m_owner->AssignPayloadRegisters(*this, value);
}

ErrorCode CRegisterMap::LayOutPayloadForAllocation()
{
    // Having no owner is a success here, while ForwardToOwner treats it as an error, so the test
    // has to come first.
    if (!m_owner)
        return ErrorCode::Ok();
    // Bound registers are handed out from the base upwards, so the layout starts from 0. The value
    // that the owner writes is not passed on.
    SetBase(0);
    uint32_t value = 0;
    return ForwardToOwner(value);
}

uint32_t CRegisterMap::GetFile7Register(uint32_t index)
{
    return index < g_cFile7RegisterCount ? GetOrAssign(m_file7Registers[index]) : 0;
}

uint32_t CRegisterMap::GetFile7RegisterVersion(uint32_t index, bool useVersion, uint32_t version)
{
    // An index out of range gives REGISTER_UNASSIGNED here but 0 in GetFile7Register.
    if (index >= g_cFile7RegisterCount)
        return REGISTER_UNASSIGNED;
    // Without a usable version the plain register is returned as it stands: unlike
    // GetFile7Register this assigns nothing, so the result may be REGISTER_UNASSIGNED.
    if (!useVersion || m_file7Versions.IsEmpty() || version < 1 || version > g_cFile7VersionCount)
        return m_file7Registers[index];
    // Versions count from 1 and columns from 0: index 2, version 3 lies at 2 *
    // g_cFile7VersionCount + 2.
    return GetOrAssign(m_file7Versions[index * g_cFile7VersionCount + version - 1]);
}

uint32_t CRegisterMap::NumberElementEntry(CWordArray& table, uint32_t count, uint32_t element, uint32_t component, uint32_t half,
                                          uint32_t row)
{
    // Each index is checked on its own because a flattened index can be inside the table and still
    // belong to another element: component 4 of element 0 would land on component 0 of element 1.
    if (element >= count || component >= 4 || half >= 2 || row >= m_rows)
        return 0;
    // The row varies fastest, then the half, the component and the element. With two rows, element
    // 1, component 2, half 1, row 0 gives ((1 * 4 + 2) * 2 + 1) * 2 + 0 = 26.
    // CollectUpperInstanceRegisters undoes this layout, so the two must change together.
    return NumberEntry(table, ((element * 4 + component) * 2 + half) * m_rows + row);
}

uint32_t CRegisterMap::GetOutputRegister(uint32_t element, uint32_t component, uint32_t half, uint32_t row)
{
    return NumberElementEntry(m_file2Table, m_file2Count, element, component, half, row);
}

uint32_t CRegisterMap::GetThirdTableElementRegister(uint32_t element, uint32_t component, uint32_t half, uint32_t row)
{
    return NumberElementEntry(m_file3Table, m_file3Count, element, component, half, row);
}

ErrorCode CRegisterMap::CollectUpperInstanceRegisters(CBitVector& upper) const
{
    // A map of one instance, or one whose instances all answer with the registers of one, has no upper instance.
    if (m_instances != 2 || m_rows == 0)
        return ErrorCode::Ok();
    // Dividing by the rows drops the row, and the remainder leaves the instance: with two rows and
    // two instances, index 26 gives 13 and then 1, an upper entry, while index 24 gives 12 and
    // then 0. The early return above also keeps a row count of 0 out of this division.
    TARN_TRY(MarkUpperInstanceEntries(
        m_file1Table.Span(), [&](uint32_t index) { return index / m_rows % m_instances; }, upper));
    // In the SIMD layout of the other element tables the half of an element is its instance.
    for (const CWordArray* table : {&m_file2Table, &m_file3Table})
        TARN_TRY(MarkUpperInstanceEntries(
            table->Span(), [&](uint32_t index) { return index / m_rows % 2; }, upper));
    return ErrorCode::Ok();
}

uint32_t CRegisterMap::GetFile1ElementRegister(uint32_t element, uint32_t component, uint32_t instance, uint32_t row)
{
    if (element >= m_file1Count || component >= 4 || instance >= m_instances || row >= m_rows)
        return 0;
    // The layout matches that of the other element tables except that the instance count takes the
    // place of the fixed two halves. With one instance the entries of a component are therefore
    // just its rows.
    return NumberEntry(m_file1Table, ((element * 4 + component) * m_instances + instance) * m_rows + row);
}

void CRegisterMap::SetFile1ElementRegister(uint32_t element, uint32_t component, uint32_t instance, uint32_t number)
{
    // Only the entry of row 0 is set; further rows keep what they have. Indices out of range, or a
    // table too small for the index, make the call do nothing.
    const uint32_t index = ((element * 4 + component) * m_instances + instance) * m_rows;
    if (element < m_file1Count && component < 4 && instance < m_instances && m_rows > 0 && index < m_file1Table.Size())
        m_file1Table[index] = number;
}

void CRegisterMap::SetOutputElementRegister(uint32_t element, uint32_t component, uint32_t half, uint32_t number)
{
    // The number goes to row 0 of the table that GetThirdTableElementRegister reads;
    // GetOutputRegister reads another one.
    const uint32_t index = ((element * 4 + component) * 2 + half) * m_rows;
    if (element < m_file3Count && component < 4 && half < 2 && m_rows > 0 && index < m_file3Table.Size())
        m_file3Table[index] = number;
}

uint32_t CRegisterMap::ClampedInputIndex(uint32_t index) const
{
    // The test for a count above 0 keeps `m_file2Count - 1` from wrapping. With four elements,
    // index 9 becomes 3 when the owner clamps; otherwise it stays 9, and the element lookup
    // answers 0 for it.
    const bool clamps = m_owner && m_owner->ClampsInputIndex() && m_file2Count > 0;
    return clamps && index >= m_file2Count ? m_file2Count - 1 : index;
}

uint32_t CRegisterMap::GetFile2RegisterClamped(uint32_t index)
{
    return GetFile2Register(ClampedInputIndex(index));
}

uint32_t CRegisterMap::GetFile2ElementRegisterClamped(uint32_t element, uint32_t component, uint32_t /*half*/, uint32_t row)
{
    // The half is ignored: both halves get the register of half 0.
    return GetOutputRegister(ClampedInputIndex(element), component, 0, row);
}

uint32_t CRegisterMap::NumberListEntry(CSlotArray<uint32_t>& list, uint32_t index)
{
    if (index >= list.Size())
        return 0;
    const uint32_t number = GetOrAssign(list[index]);
    // Within the size the slot is there, so this cannot fail.
    [[maybe_unused]] const bool stored = list.Set(index, number);
    return number;
}

ErrorCode CRegisterMap::SizeList(CSlotArray<uint32_t>& list, uint32_t count)
{
    // The list must be untouched: sizing one in use would overwrite the numbers already given.
    TARN_REQUIRE(list.Size() == 0 && list.HighWaterMark() == 0);
    TARN_TRY_ALLOC(list.Resize(count));
    for (uint32_t index = 0; index < count; ++index)
        list[index] = REGISTER_UNASSIGNED;
    // The test keeps `count - 1` from wrapping for an empty list.
    if (count > 0)
        TARN_TRY_ALLOC(list.Set(count - 1, REGISTER_UNASSIGNED));
    return ErrorCode::Ok();
}

ErrorCode CRegisterMap::CreateFile7VersionTable()
{
    TARN_REQUIRE(m_file7Versions.IsEmpty());
    return MakeTable(m_file7Versions, g_cFile7RegisterCount * g_cFile7VersionCount);
}

void CRegisterMap::SetFile7Version(uint32_t index, uint32_t version, uint32_t number)
{
    // The same 1-based index as in GetFile7RegisterVersion; a call before the version table exists
    // has no effect.
    if (index < g_cFile7RegisterCount && !m_file7Versions.IsEmpty() && version >= 1 && version <= g_cFile7VersionCount)
        m_file7Versions[index * g_cFile7VersionCount + version - 1] = number;
}

uint32_t CRegisterMap::GetFirstExtraRegister()
{
    // Each of them is a register of its own: the numbering moves past all of them at once.
    if (m_firstExtraRegister == REGISTER_UNASSIGNED && m_extraRegisterCount != 0)
        m_firstExtraRegister = NewRegisters(m_extraRegisterCount);
    return m_firstExtraRegister;
}

uint32_t CRegisterMap::ReserveRegisterRange(uint32_t count)
{
    // The recorded start includes the base, while the returned value is the advanced counter
    // without it. With base 10, counter 4 and count 3, the start is 14 and the result 7.
    m_reservedRangeStart = m_base + m_next;
    return m_next += count;
}

ErrorCode CRegisterMap::AllocateBoundRegisters(uint32_t count, SRegisterBindingKey key)
{
    TARN_REQUIRE(m_boundRegisters);
    // The key gets the first register of its run, and the base then moves past the run: with base
    // 2 and count 2 the key maps to 2 and the next key to 4. A failed insertion returns before
    // either counter moves, so no registers are lost.
    TARN_TRY_ALLOC(m_boundRegisters->Insert(key.Word(), m_base));
    m_boundCount += count;
    m_base += count;
    return ErrorCode::Ok();
}

bool CRegisterMap::FindBoundRegister(SRegisterBindingKey key, uint32_t& number) const
{
    return m_boundRegisters && m_boundRegisters->Find(key.Word(), number);
}

ErrorCode CRegisterMap::ResetUnionFind()
{
    const uint32_t declarationCount = m_declarations ? m_declarations->Size() : 0;
    // The old table is replaced, so earlier bindings are gone. The base and the bound count stay
    // as they are; ClearBindings is what sets them to 0.
    m_boundRegisters = MakeOwned<CHashMap<uint32_t, uint32_t>>(2 * declarationCount);
    return ErrorCode::Allocated(m_boundRegisters != nullptr);
}

void CRegisterMap::ClearBindings()
{
    m_boundCount = 0;
    m_base = 0;
    // Without the table every lookup reports the key as not bound, and AllocateBoundRegisters
    // fails until ResetUnionFind makes a new one.
    m_boundRegisters.Reset();
}

void CRegisterMap::ResetCounters()
{
    m_addedCount = 0;
    m_boundCount = 0;
}

ErrorCode CRegisterMap::CreateRegisterDeclaration(PAYLOAD_USAGE usage, uint32_t count, uint32_t number, uint32_t param1,
                                                  uint32_t param2, CRefPtr<CIRPayloadDeclarationInstruction>* made)
{
    TARN_REQUIRE(m_pool && m_declarations);
    CRefPtr<CIRRegisterMarkerInstruction> marker;
    TARN_TRY(CreateRegisterMarkerInstruction(marker, *m_pool, IR_OPCODE::DECLARE_PAYLOAD, count));
    CRefPtr<CIRPayloadDeclarationInstruction> declaration(marker->AsPayloadDeclaration());
    TARN_REQUIRE(declaration);

    declaration->SetDestinationRegister(0, number);
    declaration->SetItem({usage, {param1, param2, 0}});
    declaration->SetStamp(g_cStampVarying);
    // The usage rules read the item and change the first destination, so both have to be set by
    // now.
    ApplyUsageRules(*declaration);
    declaration->SetOrigin(g_cOriginPrologue);

    // A declaration that is not on the list would never be bound: without a node the declaration goes.
    TARN_TRY_ALLOC(m_declarations->PushBack(declaration));
    // The list holds its own reference by now, so the caller's can be moved out. On a failure
    // `made` is left untouched.
    if (made)
        *made = std::move(declaration);
    return ErrorCode::Ok();
}

ErrorCode CRegisterMap::DeclareSlotRegister(PAYLOAD_USAGE usage, uint32_t number, uint32_t slot,
                                            CRefPtr<CIRPayloadDeclarationInstruction>* made)
{
    // The slot becomes the item's first parameter, the one that CoversSlot and SlotEnd read.
    return CreateRegisterDeclaration(usage, 1, number, slot, 0, made);
}

ErrorCode CRegisterMap::DeclarePairedSlotRegister(SHADER_TYPE stage, bool alternate, uint32_t number, uint32_t slot,
                                                  CRefPtr<CIRPayloadDeclarationInstruction>* made)
{
    return DeclareSlotRegister(PooledConstantUsage(stage, alternate, true), number, slot, made);
}

ErrorCode CRegisterMap::DeclareSingleSlotRegister(SHADER_TYPE stage, bool alternate, uint32_t number, uint32_t slot,
                                                  CRefPtr<CIRPayloadDeclarationInstruction>* made)
{
    return DeclareSlotRegister(PooledConstantUsage(stage, alternate, false), number, slot, made);
}

bool CRegisterMap::FindDeclaredSlotRegister(uint32_t slot, uint32_t& number) const
{
    if (!m_declarations)
        return false;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *m_declarations)
    {
        if (CoversSlot(declaration->Item(), slot))
        {
            // The first declaration on the list that covers the slot wins. This is the
            // declaration's own register number, the bound one only after a rewrite.
            number = declaration->Destination(0).Register();
            return true;
        }
    }
    return false;
}

int32_t CRegisterMap::FindLastDeclaredSlot(uint32_t& number) const
{
    // Starting at -1 lets a single constant at slot 0 count, and tells "no slot declared" apart
    // from "last slot is 0". In the first case `number` is not written.
    int32_t lastEnd = -1;
    if (!m_declarations)
        return lastEnd;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *m_declarations)
    {
        const auto end = static_cast<int32_t>(SlotEnd(declaration->Item()));
        const bool isSlot =
            IsListed(g_cPairedSlotUsages, declaration->Item().usage) || IsListed(g_cSingleSlotUsages, declaration->Item().usage);
        // On a tie the earlier declaration stays: a pair at slot 4 followed by a single constant
        // at slot 5 both end at 5, and the pair's register is given.
        if (isSlot && end > lastEnd)
        {
            lastEnd = end;
            number = declaration->Destination(0).Register();
        }
    }
    return lastEnd;
}

ErrorCode CRegisterMap::BindDeclarations(std::span<CDisjointSetNode> sets)
{
    if (!m_declarations)
        return ErrorCode::Ok();
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *m_declarations)
    {
        const SPayloadItem& item = declaration->Item();
        uint32_t bound = 0;
        if (!FindBoundRegister(BindingKeyOf(item), bound))
        {
            // Every other usage must have been bound by the payload layout; a missing binding
            // stops the walk with an error, leaving the sets of earlier declarations already
            // written.
            TARN_REQUIRE(item.usage == UNBOUND_ALLOWED);
            continue;
        }
        BindUsageRegister(item.usage, bound);
        // With no sets the call still serves to record the thread header's register, which is why
        // this test follows BindUsageRegister.
        if (sets.empty())
            continue;
        const uint32_t number = declaration->Destination(0).Register();
        TARN_REQUIRE(number < sets.size());
        // The bound register is written as the value of the whole set, so registers joined with
        // the declared one get it too. The rewrite that takes the sets reads it back from there.
        FindDisjointSetValue(sets, number) = bound;
    }
    return ErrorCode::Ok();
}

ErrorCode CRegisterMap::CollectPinnedValues(CArray<SPinnedValue>& pinned) const
{
    pinned.Clear();
    if (!m_declarations)
        return ErrorCode::Ok();
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *m_declarations)
    {
        const SPayloadItem& item = declaration->Item();
        uint32_t bound = 0;
        // An item without a binding is left out whatever its usage, where BindDeclarations would
        // fail for most of them.
        if (!FindBoundRegister(BindingKeyOf(item), bound))
            continue;
        TARN_TRY_ALLOC(pinned.Append({declaration->Destination(0).Register(), bound, declaration.Get()}));
    }
    // A copy that the passes left gives its value to the register of the first declaration of its usage.
    for (const SPayloadRestore& restore : m_payloadRestores)
    {
        // A removed copy defines nothing to pin, and one without destinations has no register to
        // name.
        if (restore.copy->IsRemoved() || restore.copy->GetDestinationSlotCount() == 0)
            continue;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *m_declarations)
        {
            uint32_t bound = 0;
            if (declaration->Item().usage != restore.usage)
                continue;
            if (FindBoundRegister(BindingKeyOf(declaration->Item()), bound))
                TARN_TRY_ALLOC(pinned.Append({restore.copy->Destination(0).Register(), bound}));
            // The search ends at the first declaration of the usage even when that one is not
            // bound, so a later declaration of the same usage is not tried.
            break;
        }
    }
    return ErrorCode::Ok();
}

void CRegisterMap::ClearDeclarationContext(const CDeclarationList& declarations)
{
    // A list that is no longer the current one must not detach the map from the list that replaced
    // it. The bindings survive this call; ClearBindings drops those.
    if (m_declarations != &declarations)
        return;
    m_payloadRestores.Clear();
    m_declarations = nullptr;
    m_pool = nullptr;
}

ErrorCode CRegisterMap::RecordPayloadRestore(PAYLOAD_USAGE usage, CIRInstruction& copy)
{
    // The reference keeps the copy alive after a pass removes it, so that CollectPinnedValues can
    // still ask whether it was removed.
    TARN_TRY_ALLOC(m_payloadRestores.Append({usage, CRefPtr<CIRInstruction>(&copy)}));
    return ErrorCode::Ok();
}

ErrorCode CRegisterMap::RewriteDeclarationRegisters(const CPlacedRegisters& placed)
{
    if (!m_declarations)
        return ErrorCode::Ok();
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *m_declarations)
    {
        // A declaration that a pass or an allocator took out of the program declares nothing any more.
        if (!declaration || declaration->IsRemoved())
            continue;
        for (uint32_t slot = 0; slot < declaration->GetDestinationSlotCount(); ++slot)
        {
            const SIROperand& destination = declaration->Destination(slot);
            if (!destination.IsPresent())
                continue;
            uint32_t number = 0;
            // Each number is replaced in place, so a second rewrite would look up numbers that are
            // already placed. When a lookup fails, the declarations before it keep their new
            // registers.
            TARN_TRY(placed.FindPlacedRegister(*declaration, destination.Register(), number));
            declaration->SetDestinationRegister(slot, number);
        }
    }
    return ErrorCode::Ok();
}

void CRegisterMap::RewriteDeclarationsToBoundRegisters()
{
    // The lookup passed in always succeeds, and it is the one source of errors in the shared
    // rewrite, so the status can be dropped.
    static_cast<void>(RewriteDeclarationRegisters(
        CPlacedRegistersBy([this](const CIRPayloadDeclarationInstruction& declaration, uint32_t named, uint32_t& placed) {
            if (!FindBoundRegister(BindingKeyOf(declaration.Item()), placed))
                placed = named;
            return ErrorCode::Ok();
        })));
}

void CRegisterMap::RewriteDeclarationRegisters(std::span<CDisjointSetNode> sets)
{
    static_cast<void>(RewriteDeclarationRegisters(
        CPlacedRegistersBy([sets](const CIRPayloadDeclarationInstruction&, uint32_t named, uint32_t& placed) {
            // A number beyond the sets belongs to no set and keeps its name; the test also keeps
            // the lookup within the span.
            placed = named < sets.size() ? FindDisjointSetValue(sets, named) : named;
            return ErrorCode::Ok();
        })));
}

bool CRegisterMap::FindMappedRegister(uint32_t key, uint32_t& number, uint32_t& subRegister) const
{
    uint32_t packed = 0;
    const bool found = m_mappedRegisters.Find(key, packed);
    // The low three bits hold the subregister and the rest the register: 43 unpacks to register 5,
    // subregister 3. Both outputs are written even when the key is absent, so the result has to be
    // tested before they are used.
    number = packed >> 3;
    subRegister = packed & 7;
    return found;
}

ErrorCode CRegisterMap::RecordMappedRegister(uint32_t key, uint32_t number, uint32_t subRegister)
{
    // Register 5 with subregister 3 packs to 5 * 8 + 3 = 43. The mask keeps a large subregister
    // from spilling into the register bits, and the register must stay below 2^29 to fit the word.
    return ErrorCode::Allocated(m_mappedRegisters.Insert(key, number * 8 + (subRegister & 7)));
}

} // namespace TARN
