/* Sessions: a primary owns the state record; up to three secondaries share
 * it.  The last session to close, with no device left open, frees it. */
#include "opr_private.h"

namespace opr {

namespace {

// A session word is the address of a Session record inside one State block, so these two casts are
// the whole lookup. Opening a primary allocates and zeroes the block and fills sessions[0].
// Opening a secondary takes the primary's word, claims a free slot and puts that slot's address in
// the word. Closing wipes the record, and the block goes once no item and no session in it is in
// use.
Session* record_of(OPM_HSESSION value) { return reinterpret_cast<Session*>(static_cast<UINT_PTR>(value)); }
OPM_HSESSION value_of(Session* s) { return static_cast<OPM_HSESSION>(reinterpret_cast<UINT_PTR>(s)); }

bool attached_anywhere(const State& state, const Session* s)
{
    for (const DeviceItem& item : state.items)
        if (item.inUse)
            for (const Session* a : item.attached)
                if (a == s)
                    return true;
    return false;
}

bool state_unused(const State& state)
{
    for (const DeviceItem& item : state.items)
        if (item.inUse)
            return false;
    for (const Session& s : state.sessions)
        if (s.kind != KIND_FREE)
            return false;
    return true;
}

} // namespace

OSU_ERROR_WORD op_open_session(Call& c)
{
    const auto& b = block_of<OPM_OPEN_SESSION_BLOCK>(c);
    switch (b.mode) {
    case OPM_SESSION_PRIMARY: {
        if (*c.word != 0)
            return raise(nullptr, R_PRIMARY_ON_WORD, c.functionId);
        void* memory = nullptr;
        if (OSU_AllocateMem(1, sizeof(State), &memory) != 0 || !memory)
            return raise(nullptr, R_NO_STATE_MEMORY, c.functionId);
        auto* state = static_cast<State*>(memory);
        std::memset(state, 0, sizeof *state);
        Session& primary = state->sessions[0];
        primary.kind = KIND_PRIMARY;
        primary.progress = b.progress;
        primary.progressContext = b.progressContext;
        primary.state = state;
        *c.word = value_of(&primary);
        return 0;
    }
    case OPM_SESSION_SECONDARY: {
        Session* primary = record_of(*c.word);
        if (!primary)
            return raise(nullptr, R_NO_SESSION, c.functionId);
        // Holds for a primary because its record lies at the very start of State, so sessions must
        // stay the first member. A secondary's record lies further in, and its word is refused
        // here.
        if (primary->state != reinterpret_cast<State*>(primary))
            return raise(nullptr, R_NOT_PRIMARY, c.functionId);
        State& state = *primary->state;
        // Slot 0 belongs to the primary. When each secondary slot is taken the caller's word is
        // left as it was.
        for (int i = 1; i <= OPM_MAX_SECONDARY; ++i) {
            Session& s = state.sessions[i];
            if (s.kind != KIND_FREE)
                continue;
            s = Session{};
            s.kind = KIND_SECONDARY;
            s.progress = b.progress;
            s.progressContext = b.progressContext;
            s.state = &state;
            *c.word = value_of(&s);
            return 0;
        }
        return raise(primary, R_NO_SECONDARY, c.functionId);
    }
    default:
        return raise(nullptr, R_PARAM, c.functionId);
    }
}

OSU_ERROR_WORD op_close_session(Call& c)
{
    Session* s = record_of(*c.word);
    if (!s)
        return raise(nullptr, R_NO_SESSION, c.functionId);
    if (s->kind == KIND_FREE || !s->state)
        return raise(nullptr, R_SESSION_FREE, c.functionId);
    // Kept in a local because the record holding this pointer is wiped before the unused check,
    // which must already see the closing session as free. A primary closed before its secondaries
    // leaves the block to them.
    State* state = s->state;
    if (attached_anywhere(*state, s))
        return raise(s, R_STILL_ATTACHED, c.functionId);
    *s = Session{};
    if (state_unused(*state))
        OSU_FreeMem(state);
    *c.word = 0;
    return 0;
}

} // namespace opr
