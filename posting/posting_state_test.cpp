// The posting run's states: only the moves of the table, each in turn, and a
// fatal report from any state short of done.
#include "posting/posting_state.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

using S = PostingState;
constexpr S kEvery[] = {S::Idle,  S::Locked,    S::Sorted,  S::Posting,
                        S::Noted, S::Committed, S::Emptied, S::Failed};

TEST(PostingStates, OnlyTheRunsOwnOrderOfMovesIsAllowed) {
    const S road[] = {S::Idle,  S::Locked,    S::Sorted, S::Posting,
                      S::Noted, S::Committed, S::Emptied};
    for (S from : kEvery)
        for (S to : kEvery) {
            bool next_on_road = false;
            for (size_t i = 0; i + 1 < std::size(road); ++i)
                next_on_road |= road[i] == from && road[i + 1] == to;
            bool report = to == S::Failed && from != S::Emptied && from != S::Failed;
            EXPECT_EQ(posting_move_allowed(from, to), next_on_road || report)
                << posting_state_name(from) << " -> " << posting_state_name(to);
        }
}

TEST(PostingStates, AMoveOutOfStepStopsTheRun) {
    PostingStates run;
    run.move_to(S::Locked);
    EXPECT_EQ(run.now(), S::Locked);
    // Skipping the sort, or posting again after the queue was emptied.
    EXPECT_DEATH(run.move_to(S::Posting), "from locked to posting, out of step");
    for (S next : {S::Sorted, S::Posting, S::Noted, S::Committed, S::Emptied}) run.move_to(next);
    EXPECT_DEATH(run.move_to(S::Failed), "from emptied to failed");
    PostingStates failing;
    failing.move_to(S::Failed);
    EXPECT_TRUE(failing.failed());
    EXPECT_DEATH(failing.move_to(S::Locked), "from failed to locked");
}

}  // namespace
}  // namespace orv
