// The states of a posting run and the moves between them, held in one value
// and checked at each move, so that the run cannot skip a step that
// exactly-once rests on (posting.h says what is on disk in each state).
//
//   Idle --begin--> Locked --take, sort--> Sorted --first record--> Posting
//   Posting --seal, note--> Noted --commit the years--> Committed
//   Committed --replace the queue--> Emptied
// and from any state before Emptied, a fatal report: --> Failed.
#pragma once

namespace orv {

enum class PostingState {
    Idle,       // nothing begun
    Locked,     // the posting unit holds the queue
    Sorted,     // the queue taken and counted; its records come back in posting order
    Posting,    // each year's unit takes the run's records
    Noted,      // each year's unit holds its seal, and its note where the unit keeps one
    Committed,  // the years' units committed
    Emptied,    // the queue's head put back in place of what was taken: done
    Failed,     // a fatal report was made: every uncommitted unit rolled back
};

const char* posting_state_name(PostingState state);

// Whether a run may move from one state to the other.
bool posting_move_allowed(PostingState from, PostingState to);

class PostingStates {
  public:
    PostingState now() const { return now_; }
    bool failed() const { return now_ == PostingState::Failed; }
    // Moves on; a move the table above does not allow is a fault of the
    // program, which stops it there rather than let it post out of step.
    void move_to(PostingState next);

  private:
    PostingState now_ = PostingState::Idle;
};

}  // namespace orv
