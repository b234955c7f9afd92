/*
 * Keeps the run on one forward path: each state short of the end has a single successor besides
 * failure, and any other move ends the process.
 */
#include "posting/posting_state.h"

#include <cstdio>
#include <cstdlib>

namespace orv {

const char* posting_state_name(PostingState state) {
    switch (state) {
        case PostingState::Idle:
            return "idle";
        case PostingState::Locked:
            return "locked";
        case PostingState::Sorted:
            return "sorted";
        case PostingState::Posting:
            return "posting";
        case PostingState::Noted:
            return "noted";
        case PostingState::Committed:
            return "committed";
        case PostingState::Emptied:
            return "emptied";
        case PostingState::Failed:
            return "failed";
    }
    return "?";
}

// Staying put is refused too: Posting to Posting gives false, so a caller moves once per state,
// not once per record.
bool posting_move_allowed(PostingState from, PostingState to) {
    using S = PostingState;
    // Decided ahead of the switch, so its cases name only the normal successor; Committed may
    // still fail, Emptied may not.
    if (to == S::Failed) return from != S::Emptied && from != S::Failed;
    switch (from) {
        case S::Idle:
            return to == S::Locked;
        case S::Locked:
            return to == S::Sorted;
        case S::Sorted:
            return to == S::Posting;
        case S::Posting:
            return to == S::Noted;
        case S::Noted:
            return to == S::Committed;
        case S::Committed:
            return to == S::Emptied;
        case S::Emptied:
        case S::Failed:
            return false;
    }
    return false;
}

void PostingStates::move_to(PostingState next) {
    if (!posting_move_allowed(now_, next)) {
        // The death tests match this wording and the state names.
        std::fprintf(stderr, "KLV03014: the posting run moved from %s to %s, out of step\n",
                     posting_state_name(now_), posting_state_name(next));
        // Abort unwinds nothing, so no destructors run.
        std::abort();
    }
    now_ = next;
}

}  // namespace orv
